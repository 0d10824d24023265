// Whole runs that move tickets: rename and copy, the probe, unsafe names, and
// the checks made before anything moves.
#include <filesystem>

#include "testing/scenario.h"

namespace vostrel {
namespace {

using MoveTest = Scenario;

TEST_F(MoveTest, RenameKeepsBytesAndStamps) {
  Pair("x.tic", "X.ZIP", 50000);
  ASSERT_TRUE(SetStamp(In("X.ZIP"), 1700000000, 123456700));  // 100 ns steps on Win32
  const std::string bytes = dir_.Read("in/X.ZIP");
  const FileId id = FileStat(In("X.ZIP")).id;
  ProgramResult r = RunRename();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/X.ZIP"), bytes);
  EXPECT_EQ(FileStat(Out("X.ZIP")).id, id);
  EXPECT_EQ(FileStat(Out("X.ZIP")).mtime_nsec, 123456700);
  EXPECT_EQ(r.out.find("Moving "), std::string::npos);  // no copy, no progress line
}

TEST_F(MoveTest, CopyKeepsBytesStampsAndModeAndDeletesTheSources) {
  Pair("x.tic", "X.ZIP", 3 * 12288 + 5);
  ASSERT_TRUE(SetStamp(In("X.ZIP"), 1700000000, 987654300));
  ASSERT_TRUE(SetMode(In("X.ZIP"), 0640));
  const uint32_t permissions = FileStat(In("X.ZIP")).permissions;
  const std::string bytes = dir_.Read("in/X.ZIP");
  const std::string ticket = dir_.Read("in/x.tic");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/X.ZIP"), bytes);
  EXPECT_EQ(dir_.Read("out/x.tic"), ticket);
  HostStat st = FileStat(Out("X.ZIP"));
  EXPECT_EQ(st.mtime_sec, 1700000000);
  EXPECT_EQ(st.mtime_nsec, 987654300);
  EXPECT_EQ(st.permissions, permissions);  // 0640 on POSIX
  EXPECT_FALSE(dir_.Exists("in/X.ZIP"));
  EXPECT_FALSE(dir_.Exists("in/x.tic"));
  EXPECT_NE(r.out.find("Moving IN\\X.ZIP to OUT\\X.ZIP"), std::string::npos);
  EXPECT_EQ(r.out.find("Renaming "), std::string::npos);
}

TEST_F(MoveTest, TheDataFileIsFoundInAnyCaseAndWithTrailingBlanks) {
  dir_.Make("in/a.tic", "File readme.txt   \r\n");
  dir_.Make("in/README.TXT", "data");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/README.TXT"), "data");  // the copy keeps its source's spelling
  EXPECT_TRUE(dir_.Exists("out/a.tic"));
}

TEST_F(MoveTest, UnsafeOrUnusableDataFileNamesArePassedOver) {
  dir_.MakeDir("in/sub");
  dir_.Make("in/sub/x", "inside");
  dir_.Make("secret", "outside");
  dir_.MakeDir("in/ADIR");
  const std::vector<std::string> names = {"../secret", "..\\secret", "/etc/passwd", "C:x", "sub/x", ".", "..",
                                          "ADIR", "*.*", "T9.TIC"};  // the last names itself
  for (std::size_t k = 0; k < names.size(); ++k)
    dir_.Make("in/t" + std::to_string(k) + ".tic", "File " + names[k] + "\r\n");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ExpectTicketsStayedWithAWord(r, names);
  EXPECT_EQ(dir_.Read("secret"), "outside");
  EXPECT_EQ(dir_.Read("in/sub/x"), "inside");
  EXPECT_FALSE(dir_.Exists("out/secret"));
  EXPECT_FALSE(dir_.Exists("out/x"));
}

// "*.TI?" lists a data file PIC.TIF as a ticket too. Listed before its
// ticket, it is scanned and passed over (no "File " line, and no text, so
// no warning either); listed after, it
// has already gone to TODIR with its ticket. Either way the run goes on.
TEST_F(MoveTest, ADataFileTheListingTakesForATicketIsMovedOnceAndTheRunGoesOn) {
  for (bool ticket_first : {true, false}) {
    SCOPED_TRACE(ticket_first ? "ticket listed first" : "data file listed first");
    Pair("a.tic", "PIC.TIF");
    Pair("b.tic", "B.ZIP");
    ASSERT_TRUE(SetStamp(In("a.tic"), ticket_first ? 1600000000 : 1600000002, 0));
    ASSERT_TRUE(SetStamp(In("PIC.TIF"), 1600000001, 0));
    ASSERT_TRUE(SetStamp(In("b.tic"), 1600000003, 0));
    for (bool copy : {false, true}) {
      SCOPED_TRACE(copy ? "copy" : "rename");
      const std::string image = dir_.Read("in/PIC.TIF");
      ProgramResult r = copy ? RunCopy() : RunRename();
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(dir_.Read("out/PIC.TIF"), image);
      for (const char* name : {"a.tic", "b.tic", "B.ZIP"}) EXPECT_TRUE(dir_.Exists(std::string("out/") + name)) << name;
      EXPECT_TRUE(Names("in").empty());
      // Listed first, the image is no ticket to warn about.
      if (ticket_first)
        EXPECT_NE(r.err.find("as the data file of a.tic"), std::string::npos) << r.err;
      else
        EXPECT_EQ(r.err.find("PIC.TIF"), std::string::npos) << r.err;
      if (copy) break;
      // Back to FROMDIR for the copy, with the same times.
      for (const char* name : {"a.tic", "PIC.TIF", "b.tic", "B.ZIP"})
        std::filesystem::rename(Out(name), In(name));
    }
    for (const char* name : {"a.tic", "PIC.TIF", "b.tic", "B.ZIP"}) std::filesystem::remove(Out(name));
  }
}

// A ticket that names another ticket as its data file: the other ticket
// moves with its own data file, the first stays, with a warning.
TEST_F(MoveTest, ATicketNamingAnotherTicketLeavesThatTicketItsPair) {
  for (bool naming_first : {true, false}) {
    SCOPED_TRACE(naming_first ? "the naming ticket first" : "the named ticket first");
    dir_.Make("in/a.tic", TicketText("b.tic"));
    Pair("b.tic", "B.ZIP");
    ASSERT_TRUE(SetStamp(In("a.tic"), naming_first ? 1600000000 : 1600000002, 0));
    ASSERT_TRUE(SetStamp(In("b.tic"), 1600000001, 0));
    ProgramResult r = RunRename();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(dir_.Exists("out/b.tic"));
    EXPECT_TRUE(dir_.Exists("out/B.ZIP"));
    EXPECT_TRUE(dir_.Exists("in/a.tic"));
    EXPECT_FALSE(dir_.Exists("out/a.tic"));
    if (naming_first) {
      EXPECT_NE(r.err.find("a.tic: names \"b.tic\", which is another ticket"), std::string::npos) << r.err;
    }
    for (const char* name : {"in/a.tic", "out/b.tic", "out/B.ZIP"}) std::filesystem::remove(dir_.At(name));
  }
}

TEST_F(MoveTest, ATakenRenameDestinationEndsTheRunWithThePairTogether) {
  for (const char* taken : {"x.tic", "X.TIC", "X.ZIP", "x.zip"}) {
    SCOPED_TRACE(taken);
    Pair("x.tic", "X.ZIP");
    dir_.Make(std::string("out/") + taken, "older");
    ProgramResult r = RunRename();
    EXPECT_EQ(r.exit_status, 58) << r.err;
    EXPECT_TRUE(dir_.Exists("in/x.tic"));
    EXPECT_TRUE(dir_.Exists("in/X.ZIP"));
    EXPECT_EQ(dir_.Read(std::string("out/") + taken), "older");
    std::filesystem::remove(Out(taken));
  }
}

TEST_F(MoveTest, AnExistingCopyDestinationIsReplaced) {
  Pair("x.tic", "X.ZIP", 20000);
  dir_.Make("out/X.ZIP", "older");
  const std::string bytes = dir_.Read("in/X.ZIP");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/X.ZIP"), bytes);
}

TEST_F(MoveTest, ReadOnlyFilesEndTheRunBeforeAnythingIsCopied) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"read-only data file", "in/X.ZIP"},
                        {"read-only ticket", "in/x.tic"},
                        {"read-only destination", "out/X.ZIP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair("x.tic", "X.ZIP");
    if (!dir_.Exists(c.path)) dir_.Make(c.path, "older");
    ASSERT_TRUE(SetMode(dir_.At(c.path), 0444));
    ProgramResult r = RunCopy();
    EXPECT_EQ(r.exit_status, 70) << r.err;
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_TRUE(dir_.Exists("in/x.tic"));
    EXPECT_TRUE(dir_.Exists("in/X.ZIP"));
    EXPECT_FALSE(dir_.Exists("out/x.tic"));
    ASSERT_TRUE(SetMode(dir_.At(c.path), 0644));
    std::filesystem::remove(Out("X.ZIP"));
  }
}

// A rename run moves read-only files as DOS renames them, and they stay
// read-only in TODIR.
TEST_F(MoveTest, ARenameRunMovesReadOnlyFilesAndTheyStayReadOnly) {
  const struct {
    const char* name;
    bool data_read_only, ticket_read_only;
  } cases[] = {{"read-only data file", true, false}, {"read-only ticket", false, true}, {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair("x.tic", "X.ZIP", 20000);
    ASSERT_TRUE(SetStamp(In("X.ZIP"), 1700000000, 0));
    const std::string data = dir_.Read("in/X.ZIP"), ticket = dir_.Read("in/x.tic");
    if (c.data_read_only) {
      ASSERT_TRUE(SetMode(In("X.ZIP"), 0444));
    }
    if (c.ticket_read_only) {
      ASSERT_TRUE(SetMode(In("x.tic"), 0444));
    }
    ProgramResult r = RunRename();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(Names("in"), std::vector<std::string>{});
    EXPECT_EQ(Names("out"), (std::vector<std::string>{"X.ZIP", "x.tic"}));
    EXPECT_EQ(dir_.Read("out/X.ZIP"), data);
    EXPECT_EQ(dir_.Read("out/x.tic"), ticket);
    EXPECT_EQ(FileStat(Out("X.ZIP")).read_only, c.data_read_only);
    EXPECT_EQ(FileStat(Out("x.tic")).read_only, c.ticket_read_only);
    EXPECT_EQ(FileStat(Out("X.ZIP")).mtime_sec, 1700000000);
    for (const char* name : {"X.ZIP", "x.tic"}) {
      ASSERT_TRUE(SetMode(Out(name), 0644));
      std::filesystem::remove(Out(name));
    }
  }
}

TEST_F(MoveTest, AOneCharacterSourceDirectoryStillCopies) {
  // "X" against "X\OUT": their first two characters differ, yet every path
  // begins with "X\": the pair is still copied and deleted.
  dir_.MakeDir("X/OUT");
  dir_.Make("X/x.tic", TicketText("X.ZIP"));
  dir_.Make("X/X.ZIP", "data");
  ProgramResult r = Run({"X", "X\\OUT"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("X/OUT/x.tic"));
  EXPECT_EQ(dir_.Read("X/OUT/X.ZIP"), "data");
  EXPECT_FALSE(dir_.Exists("X/x.tic"));
  EXPECT_FALSE(dir_.Exists("X/X.ZIP"));
}

// A rename run moves a pair by second names (hard links) and removes the old
// names last; a kill can leave any of these states, which the next run
// finishes.
TEST_F(MoveTest, TheNextRunFinishesAPairAKillLeftUnderTwoNames) {
  struct Case {
    const char* name;
    bool data_linked, ticket_linked, data_old_name_removed;
  };
  const Case cases[] = {{"data file under both names", true, false, false},
                        {"both files under both names", true, true, false},
                        {"ticket under both names, data file moved", true, true, true}};
  // Read-only files too: a Windows run before this one stopped at the
  // removal of a read-only file's old name, with the pair under both names.
  for (bool read_only : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (read_only ? ", read-only" : ""));
      Pair("x.tic", "X.ZIP", 7000);
      const std::string data = dir_.Read("in/X.ZIP"), ticket = dir_.Read("in/x.tic");
      if (c.data_linked) {
        ASSERT_TRUE(MakeHardLink(In("X.ZIP"), Out("X.ZIP")));
      }
      if (c.ticket_linked) {
        ASSERT_TRUE(MakeHardLink(In("x.tic"), Out("x.tic")));
      }
      if (c.data_old_name_removed) {
        ASSERT_TRUE(std::filesystem::remove(In("X.ZIP")));
      }
      if (read_only) {
        ASSERT_TRUE(SetMode(Out("X.ZIP"), 0444));
        ASSERT_TRUE(SetMode(dir_.At(c.ticket_linked ? "out/x.tic" : "in/x.tic"), 0444));
      }
      ProgramResult r = RunRename();
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_FALSE(dir_.Exists("in/x.tic"));
      EXPECT_FALSE(dir_.Exists("in/X.ZIP"));
      EXPECT_EQ(dir_.Read("out/X.ZIP"), data);
      EXPECT_EQ(dir_.Read("out/x.tic"), ticket);
      EXPECT_EQ(std::filesystem::hard_link_count(Out("X.ZIP")), 1u);
      for (const char* name : {"X.ZIP", "x.tic"}) {
        EXPECT_EQ(FileStat(Out(name)).read_only, read_only) << name;
        ASSERT_TRUE(SetMode(Out(name), 0644));
        std::filesystem::remove(Out(name));
      }
    }
}

}  // namespace
}  // namespace vostrel
