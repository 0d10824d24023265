// Another process changes a file of a pair at the worst moment of its move:
// the fake host runs that process's doing just before one chosen call of the
// run. Whatever it does, the pair in TODIR is whole or absent, what the other
// process wrote is not lost, and nothing is created in FROMDIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "testing/fake_host.h"
#include "testing/in_process_run.h"
#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

class ChangedUnderMoveTest : public InProcessRun<> {
 protected:
  std::string In(const std::string& name) const { return root_.At("in/" + name); }

  Outcome Run(FakeHost& host, bool rename) { return RunInProcess(host, Args(rename)); }
  Outcome Run(bool rename) {
    FakeHost host;
    return Run(host, rename);
  }

  // Nothing of the pair stands in TODIR, and the run said why.
  void ExpectPairStayed(const Outcome& end, const std::string& why) {
    EXPECT_EQ(end.end, Outcome::End::Normal) << end.error_message;
    // Counted as staying, never as moved: the run's summary tells the sysop.
    EXPECT_EQ(end.moved, 0);
    EXPECT_EQ(end.left_waiting, 1);
    EXPECT_TRUE(root_.Exists("in/x.tic"));
    for (const std::string& name : Entries(root_.At("out")))
      ADD_FAILURE() << "in TODIR: " << name;
    const std::string warnings = WarningsText(end);
    if (why.empty()) {
      EXPECT_EQ(warnings, "");
    } else {
      EXPECT_NE(warnings.find(why), std::string::npos) << warnings;
    }
  }
};

const std::string kOld = DataBytes(5 * 12288 + 7, 1);
const std::string kNew = DataBytes(5 * 12288 + 7, 2);  // the same length

// Replaces in/X.ZIP by renaming another file onto it, as an uploader does.
void ReplaceByRename(const TempDir& root, const std::string& name, const std::string& bytes) {
  WriteFile(root.At("in/.up.tmp"), bytes);
  ASSERT_EQ(std::rename(root.At("in/.up.tmp").c_str(), root.At("in/" + name).c_str()), 0);
}

TEST_F(ChangedUnderMoveTest, ADataFileReplacedOrRewrittenDuringItsCopyStaysWithWhatWasWritten) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> act;
    const char* why;
  };
  const Case cases[] = {
      {"replaced by rename", [](const TempDir& r) { ReplaceByRename(r, "X.ZIP", kNew); },
       "changed since it was looked at"},
      {"rewritten in place, same length",
       [](const TempDir& r) {
         int fd = open(r.At("in/X.ZIP").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, kNew.data(), kNew.size(), 0), static_cast<ssize_t>(kNew.size()));
         close(fd);
       },
       "changed since it was looked at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Make("in/x.tic", TicketText("X.ZIP"));
    root_.Make("in/X.ZIP", kOld);
    FakeHost host;
    // The lease would tell of the rewrite too; here the stamps must.
    host.FailCall(HostCall::Lease, kInvalid);
    host.BeforeNext(HostCall::CopyRange, [&] { c.act(root_); }, "X.ZIP");
    ExpectPairStayed(Run(host, /*rename=*/false), c.why);
    EXPECT_EQ(root_.Read("in/X.ZIP"), kNew);
    std::filesystem::remove(In("X.ZIP"));
  }
}

TEST_F(ChangedUnderMoveTest, ATicketReplacedDuringTheDataFilesCopyStaysWithItsOwnDataFile) {
  root_.Make("in/x.tic", TicketText("X.ZIP"));
  root_.Make("in/X.ZIP", kOld);
  root_.Make("in/Y.ZIP", kNew);
  FakeHost host;
  host.BeforeNext(HostCall::CopyRange, [&] { ReplaceByRename(root_, "x.tic", TicketText("Y.ZIP")); },
                  "X.ZIP");
  ExpectPairStayed(Run(host, /*rename=*/false), "x.tic is another file than the one looked at");
  EXPECT_EQ(root_.Read("in/x.tic"), TicketText("Y.ZIP"));
  EXPECT_EQ(root_.Read("in/X.ZIP"), kOld);
  // The next run moves the new ticket with the file it names.
  ASSERT_EQ(Run(false).end, Outcome::End::Normal);
  EXPECT_EQ(root_.Read("out/x.tic"), TicketText("Y.ZIP"));
  EXPECT_EQ(root_.Read("out/Y.ZIP"), kNew);
  EXPECT_EQ(root_.Read("in/X.ZIP"), kOld);
}

// A source that has gone since it was looked at is never made anew, empty,
// by the move's opening it; its ticket stays.
TEST_F(ChangedUnderMoveTest, ASourceThatWentAfterTheLookIsNeverCreated) {
  struct Moment {
    const char* name;
    HostCall call;
    const char* path_part;
  };
  const Moment moments[] = {{"before it is held", HostCall::Open, "X.ZIP"},
                            {"before the move begins", HostCall::Access, ""}};
  for (bool rename : {true, false}) {
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(m.name) + (rename ? ", rename" : ", copy"));
      root_.Make("in/x.tic", TicketText("X.ZIP"));
      root_.Make("in/X.ZIP", kOld);
      FakeHost host;
      host.BeforeNext(m.call, [&] {
        ASSERT_EQ(std::rename(In("X.ZIP").c_str(), root_.At("X.ZIP").c_str()), 0);
      }, m.path_part);
      ExpectPairStayed(Run(host, rename), "X.ZIP has gone since it was looked at");
      EXPECT_FALSE(root_.Exists("in/X.ZIP"));
      EXPECT_EQ(root_.Read("X.ZIP"), kOld);
      std::filesystem::remove(root_.At("X.ZIP"));
    }
  }
}

// A writer that shares a file of the pair with no reader (as Win32 writers
// may) is still writing it: the pair waits for the next run, without a
// warning, and the run moves the pair after it. The ticket, the data file,
// and a data file that the listing takes for a ticket too (read as one).
TEST_F(ChangedUnderMoveTest, AFileOfAPairAWriterSharesWithNoReaderWaits) {
  struct Case {
    const char* held;
    const char* data_file;
  };
  const Case cases[] = {{"X.ZIP", "X.ZIP"}, {"x.tic", "X.ZIP"}, {"X.TIF", "X.TIF"}};
  for (const Case& c : cases) {
    for (bool rename : {true, false}) {
      SCOPED_TRACE(std::string(c.held) + (rename ? " by rename" : " by copy"));
      root_.Make("in/x.tic", TicketText(c.data_file));
      root_.Make(std::string("in/") + c.data_file, kOld);
      root_.Make("in/y.tic", TicketText("Y.ZIP"));
      root_.Make("in/Y.ZIP", kNew);
      FakeHost host;
      host.FailCall(HostCall::Open, kWouldBlock, c.held);
      Outcome end = Run(host, rename);
      EXPECT_EQ(end.end, Outcome::End::Normal) << end.error_message;
      EXPECT_EQ(end.warnings, std::vector<std::string>{});
      EXPECT_EQ(root_.Read("in/x.tic"), TicketText(c.data_file));
      EXPECT_EQ(root_.Read(std::string("in/") + c.data_file), kOld);
      EXPECT_EQ(SortedNames(root_.At("out")), (std::vector<std::string>{"Y.ZIP", "y.tic"}));  // in any order of the directory
      std::filesystem::remove_all(root_.At("out"));
      std::filesystem::remove_all(root_.At("in"));
      root_.MakeDir("in");
      root_.MakeDir("out");
    }
  }
}

// The data file's name given to a symbolic link between the look and the
// move: TODIR never gets the link, nor what it points at, and the pair stays.
// With second names, and with plain renames (where the file system refuses
// second names), the link put there just before the rename's own look, or
// just after it.
TEST_F(ChangedUnderMoveTest, ADataFileSwappedForASymbolicLinkNeverMoves) {
  struct Case {
    const char* name;
    bool second_names;
    HostCall call;
    bool no_proc = false;  // the link of the file held open refused: linked by name
    const char* on = "X.ZIP";  // the path of the call the link comes before
  };
  const Case cases[] = {{"before its second name", true, HostCall::Link},
                        {"before its second name, by name", true, HostCall::Link, true},
                        {"before its old name goes", true, HostCall::RenameNoReplace, false, "X.ZIP"},
                        {"before its old name goes, linked by name", true, HostCall::RenameNoReplace, true, "X.ZIP"},
                        {"before the renames are planned", false, HostCall::Link},
                        {"right before its rename", false, HostCall::RenameNoReplace}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Make("secret", "outside");
    root_.Make("in/x.tic", TicketText("X.ZIP"));
    root_.Make("in/X.ZIP", kOld);
    FakeHost host;
    if (!c.second_names) host.FailCall(HostCall::Link, kNotPermitted);
    if (c.no_proc) host.FailCall(HostCall::Link, kNoEntry, "X.ZIP", 0, 1);
    host.BeforeNext(c.call, [&] {
      ASSERT_EQ(std::rename(In("X.ZIP").c_str(), In(".kept").c_str()), 0);
      ASSERT_EQ(symlink(root_.At("secret").c_str(), In("X.ZIP").c_str()), 0);
    }, c.on);
    ExpectPairStayed(Run(host, /*rename=*/true), "X.ZIP is another file than the one looked at");
    EXPECT_EQ(root_.Read("in/.kept"), kOld);
    EXPECT_EQ(root_.Read("secret"), "outside");
    std::filesystem::remove(In(".kept"));
    std::filesystem::remove(In("X.ZIP"));
  }
}

// A new ticket renamed onto the ticket's name after it was read is never the
// one delivered: the ticket goes on only from a hidden name of its own where
// it is looked at, so the new one stays in FROMDIR, and so does the pair,
// with a word.
TEST_F(ChangedUnderMoveTest, ATicketReplacedAfterItsReadIsNeverTheOneDelivered) {
  for (bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "by rename" : "by copy");
    root_.Make("in/x.tic", TicketText("X.ZIP"));
    root_.Make("in/X.ZIP", kOld);
    FakeHost host;
    host.BeforeNext(HostCall::RenameNoReplace, [&] { ReplaceByRename(root_, "x.tic", TicketText("Y.ZIP")); },
                    "x.tic");
    ExpectPairStayed(Run(host, rename), "x.tic is another file than the one looked at");
    EXPECT_EQ(root_.Read("in/x.tic"), TicketText("Y.ZIP"));
    EXPECT_EQ(root_.Read("in/X.ZIP"), kOld);
    std::filesystem::remove_all(root_.At("in"));
    root_.MakeDir("in");
  }
}

// A writer that opens the data file while it moves takes the move back,
// silently: the file is still arriving, and the next run moves it. Once the
// ticket's copy stands in TODIR beside the data file's, the pair stays
// there, and the data file's source, which the writer has, stays too, with
// a word.
TEST_F(ChangedUnderMoveTest, AWriterOpeningTheDataFileDuringTheMoveTakesItBack) {
  struct Case {
    const char* name;
    bool rename;
    bool second_names;
    HostCall call;
    const char* path_part;
    bool copies_stay;
  };
  const Case cases[] = {
      {"during the copy", false, true, HostCall::CopyRange, "X.ZIP", false},
      {"before the data file's copy takes its name", false, true, HostCall::RenameReplace, "X.ZIP", false},
      {"before the ticket goes aside", false, true, HostCall::RenameNoReplace, "x.tic", true},
      {"before the ticket's copy takes its name", false, true, HostCall::RenameReplace, "x.tic", true},
      {"before the data file's source goes", false, true, HostCall::RenameNoReplace, "X.ZIP", true},
      {"before the data file's old name goes", true, true, HostCall::RenameNoReplace, "X.ZIP", false},
      {"before the data file's plain rename", true, false, HostCall::RenameNoReplace, "X.ZIP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Make("in/x.tic", TicketText("X.ZIP"));
    root_.Make("in/X.ZIP", kOld);
    FakeHost host;
    if (!c.second_names) host.FailCall(HostCall::Link, kNotPermitted);
    int writer = -1;
    // O_NONBLOCK: the open is refused at once, and the lease breaks all the same.
    host.BeforeNext(c.call, [&] { writer = open(In("X.ZIP").c_str(), O_WRONLY | O_NONBLOCK); },
                    c.path_part);
    const Outcome end = Run(host, c.rename);
    if (c.copies_stay) {
      ASSERT_EQ(end.warnings.size(), 1u);
      EXPECT_NE(end.warnings[0].find("was opened for writing as it moved, so it stays"),
                std::string::npos) << end.warnings[0];
      EXPECT_EQ(root_.Read("out/X.ZIP"), kOld);
      EXPECT_EQ(root_.Read("out/x.tic"), TicketText("X.ZIP"));
      EXPECT_FALSE(root_.Exists("in/x.tic")) << "the ticket reaches TODIR once";
    } else {
      ExpectPairStayed(end, "");
    }
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(root_.Read("in/X.ZIP"), kOld);
    ASSERT_EQ(Run(c.rename).end, Outcome::End::Normal);
    EXPECT_EQ(root_.Read("out/X.ZIP"), kOld);
    EXPECT_TRUE(root_.Exists("out/x.tic"));
    // The writer's file stays in FROMDIR where the pair had gone already.
    EXPECT_EQ(root_.Exists("in/X.ZIP"), c.copies_stay);
    std::filesystem::remove(root_.At("in/X.ZIP"));
    for (const char* name : {"x.tic", "X.ZIP"}) std::filesystem::remove(root_.At(std::string("out/") + name));
  }
}

// A data file still being written stays, and so does its ticket, silently:
// shorter than the ticket's Size line, or open for writing in another process.
TEST_F(ChangedUnderMoveTest, ADataFileStillArrivingStaysSilently) {
  struct Case {
    const char* name;
    long long size_line;  // -1: none
    bool open_for_writing;
    bool moves;
  };
  const Case cases[] = {
      {"shorter than its Size", 100, false, false},
      {"as long as its Size", 40, false, true},
      {"longer than its Size", 10, false, true},
      {"open for writing elsewhere", -1, true, false},
      {"open for writing, and of its Size", 40, true, false},
  };
  for (bool rename : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (rename ? ", rename" : ", copy"));
      root_.Make("in/x.tic", TicketText("X.ZIP", "\r\n", c.size_line));
      root_.Make("in/X.ZIP", std::string(40, 'd'));
      int writer = c.open_for_writing ? open(In("X.ZIP").c_str(), O_WRONLY | O_APPEND) : -1;
      const Outcome end = Run(rename);
      if (writer >= 0) close(writer);
      EXPECT_EQ(end.end, Outcome::End::Normal) << end.error_message;
      EXPECT_TRUE(end.warnings.empty());
      EXPECT_EQ(root_.Exists("out/X.ZIP"), c.moves);
      EXPECT_EQ(root_.Exists("out/x.tic"), c.moves);
      EXPECT_EQ(root_.Exists("in/x.tic"), !c.moves);
      for (const char* dir : {"in/", "out/"})
        for (const char* name : {"x.tic", "X.ZIP"}) std::filesystem::remove(root_.At(std::string(dir) + name));
    }
  }
}

// Two names of one run that differ only in case never meet in TODIR: the
// second pair stays, with a warning naming both tickets.
TEST_F(ChangedUnderMoveTest, ACopyNeverReplacesWhatThisRunPutIntoTodir) {
  struct Case {
    const char* name;
    const char* first_ticket;
    const char* first_data;
    const char* second_ticket;
    const char* second_data;
  };
  const Case cases[] = {
      {"data files a.zip and A.ZIP", "a.tic", "a.zip", "b.tic", "A.ZIP"},
      {"tickets a.tic and A.TIC", "a.tic", "A1.ZIP", "A.TIC", "A2.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string dir : {"in", "out"}) std::filesystem::remove_all(root_.At(dir));
    root_.MakeDir("out");
    const std::string first = DataBytes(3000, 1), second = DataBytes(3000, 2);
    root_.Make(std::string("in/") + c.first_ticket, TicketText(c.first_data));
    root_.Make(std::string("in/") + c.first_data, first);
    root_.Make(std::string("in/") + c.second_ticket, TicketText(c.second_data));
    root_.Make(std::string("in/") + c.second_data, second);
    // The first pair is the older, so it is listed and moved first.
    ASSERT_TRUE(SetStamp(In(c.first_ticket), 1600000000, 0));
    const Outcome end = Run(/*rename=*/false);
    ASSERT_EQ(end.end, Outcome::End::Normal) << end.error_message;
    EXPECT_EQ(root_.Read(std::string("out/") + c.first_data), first);
    EXPECT_EQ(root_.Read(std::string("out/") + c.first_ticket), TicketText(c.first_data));
    EXPECT_EQ(root_.Read(std::string("in/") + c.second_data), second);
    EXPECT_EQ(root_.Read(std::string("in/") + c.second_ticket), TicketText(c.second_data));
    ASSERT_EQ(end.warnings.size(), 1u);
    EXPECT_NE(end.warnings[0].find(std::string("in/") + c.second_ticket + ": "), std::string::npos)
        << end.warnings[0];
    EXPECT_NE(end.warnings[0].find(std::string("which in/") + c.first_ticket + " brought there"),
              std::string::npos)
        << end.warnings[0];
  }
}

// A rename never replaces. The same file sent again under another ticket,
// bytes and stamp alike, while the first pair still stands in TODIR is no
// killed run's copy on one file system: error 58, and nothing is deleted.
TEST_F(ChangedUnderMoveTest, TheSameFileSentAgainIsNoKilledMoveOnOneFileSystem) {
  root_.Make("out/a.tic", TicketText("FILE.ZIP"));
  root_.Make("out/FILE.ZIP", kOld);
  root_.Make("in/b.tic", TicketText("FILE.ZIP"));
  root_.Make("in/FILE.ZIP", kOld);
  ASSERT_TRUE(SetStamp(root_.At("out/FILE.ZIP"), 1600000000, 0));
  ASSERT_TRUE(SetStamp(In("FILE.ZIP"), 1600000000, 0));
  const Outcome end = Run(/*rename=*/true);
  EXPECT_EQ(end.exit_status, 58) << end.error_message;
  EXPECT_EQ(root_.Read("in/FILE.ZIP"), kOld);
  EXPECT_TRUE(root_.Exists("in/b.tic"));
  EXPECT_FALSE(root_.Exists("out/b.tic"));
  EXPECT_EQ(root_.Read("out/a.tic"), TicketText("FILE.ZIP"));
}

// Copies that stand in for renames across file systems never replace
// either: a name another process puts in TODIR during the copy ends the run
// with error 58 when the copy would take it, and that file stays as it was.
TEST_F(ChangedUnderMoveTest, CopiesStandingInForRenamesNeverReplaceANameThatCameMeanwhile) {
  for (const char* taken : {"X.ZIP", "x.tic"}) {
    SCOPED_TRACE(taken);
    root_.Make("in/x.tic", TicketText("X.ZIP"));
    root_.Make("in/X.ZIP", kOld);
    FakeHost host;
    host.SeparateFileSystems(root_.At("in/"), root_.At("out/"));
    // The data file's copy takes its name first, then the ticket's.
    const bool ticket = std::string(taken) == "x.tic";
    int commits = 0;
    std::function<void()> take = [&] {
      if (ticket && commits++ == 0) {
        host.BeforeNext(HostCall::RenameNoReplace, take, ".vostrel-");
        return;
      }
      root_.Make(std::string("out/") + taken, "another's");
    };
    host.BeforeNext(HostCall::RenameNoReplace, take, ".vostrel-");
    const Outcome end = Run(host, /*rename=*/true);
    EXPECT_EQ(end.exit_status, 58) << end.error_message;
    EXPECT_EQ(root_.Read(std::string("out/") + taken), "another's");
    EXPECT_EQ(root_.Read("in/X.ZIP"), kOld);
    EXPECT_TRUE(root_.Exists("in/x.tic"));
    for (const std::string& name : Entries(root_.At("out")))
      EXPECT_EQ(name, taken) << "in TODIR besides the other's file";
    std::filesystem::remove(root_.At(std::string("out/") + taken));
  }
}

// A run killed after its copy of the data file took its name, across file
// systems, is finished by the next; an uploader that puts a new file under
// the data file's old name just as that name goes keeps it, and the pair,
// whole in TODIR, still loses its ticket's old name, so no later run finds
// the move half done.
TEST_F(ChangedUnderMoveTest, AKilledCopyFinishedLeavesANewDataFileOfTheSameNameAndMovesTheTicket) {
  root_.Make("in/x.tic", TicketText("X.ZIP"));
  root_.Make("in/X.ZIP", kOld);
  root_.Make("out/X.ZIP", kOld);  // the killed run's copy, its stamp kept
  ASSERT_TRUE(SetStamp(In("X.ZIP"), 1700000000, 0));
  ASSERT_TRUE(SetStamp(root_.At("out/X.ZIP"), 1700000000, 0));
  FakeHost host;
  host.SeparateFileSystems(root_.At("in/"), root_.At("out/"));
  // The old name is set aside to be removed: the new file comes just before.
  host.BeforeNext(HostCall::RenameNoReplace, [&] { ReplaceByRename(root_, "X.ZIP", kNew); }, ".X.ZIP.aside");
  const Outcome end = Run(host, /*rename=*/true);
  EXPECT_EQ(end.exit_status, 0) << end.error_message;
  EXPECT_EQ(root_.Read("out/X.ZIP"), kOld);
  EXPECT_EQ(root_.Read("out/x.tic"), TicketText("X.ZIP"));
  EXPECT_EQ(root_.Read("in/X.ZIP"), kNew);
  EXPECT_FALSE(root_.Exists("in/x.tic"));
  const std::string warnings = WarningsText(end);
  EXPECT_NE(warnings.find("moved with its data file, but"), std::string::npos) << warnings;

  const Outcome next = Run(/*rename=*/true);
  EXPECT_EQ(next.exit_status, 0) << next.error_message;
  EXPECT_EQ(root_.Read("in/X.ZIP"), kNew);
}

}  // namespace
}  // namespace vostrel
