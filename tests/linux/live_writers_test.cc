// Files that change while the program moves them, as an uploader, a mailer
// and a careless script change them: a data file or a ticket replaced by
// rename during its copy, a data file rewritten in place, a data file still
// being appended to when its ticket arrives, a data file's name swapped for a
// symbolic link during rename runs, and names that differ only in case.
// After every run, by content: nothing lost, nothing mixed, no ticket in
// TODIR without its whole data file, nothing in TODIR that is not a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <atomic>

#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/linux/live_run.h"
#include "tests/linux/live_tree.h"

namespace vostrel {
namespace {

constexpr int64_t kBig = 32 << 20;

// How long a test may go on making trials, in seconds.
long Budget(long fallback) { return EnvNumber("VOSTREL_LIVE_SECONDS", fallback); }

class LiveWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    from_ = root_.MakeDir("in");
    to_ = root_.MakeDir("out");
    logs_ = root_.MakeDir("logs");
  }

  void Empty() {
    EmptyDir(from_);
    EmptyDir(to_);
    versions_.Clear();
  }

  // One run from the directory above both: "in" and "out" copy, the absolute
  // paths rename. A run that hangs is killed after a minute.
  ChildEnd Run(bool rename) {
    StartedRun run(rename ? std::vector<std::string>{from_, to_} : std::vector<std::string>{"in", "out"},
                   root_.Path(), logs_, "run");
    return run.Wait();
  }

  LiveCheck Check() { return CheckLive(versions_, from_, to_, cache_); }

  TempDir root_;
  std::string from_, to_, logs_;
  Versions versions_;
  HashCache cache_;
};

// TODIR renamed away (by the sysop, a tosser) while a copy is written into
// it: the run fails at the copy's rename, and its temporary copy goes with
// it, out of the directory as it is now named too; the pair stays whole in
// FROMDIR.
TEST_F(LiveWritersTest, ATodirRenamedAwayDuringACopyKeepsNoTemporaryCopy) {
  const std::string data = DataBytes(kBig, 3), moved = root_.At("out-moved");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Budget(10));
  int trials = 0, hits = 0;
  std::string faults;
  while (hits < 3 && trials < 12 && std::chrono::steady_clock::now() < deadline) {
    ++trials;
    std::filesystem::remove_all(moved);
    std::filesystem::create_directory(to_);
    Empty();
    WriteFile(from_ + "/T.TIC", LiveTicket("BIG.ZIP", kBig));
    WriteFile(from_ + "/BIG.ZIP", data);
    std::atomic<bool> hit{false};
    Writer sysop([&](const std::atomic<bool>& stop) {
      if (!AwaitTempCopy(to_, 10'000'000, stop)) return;
      hit = std::rename(to_.c_str(), moved.c_str()) == 0;
    });
    ChildEnd end = Run(false);
    sysop.Stop();
    if (!hit) continue;
    ++hits;
    const std::string trial = " trial " + std::to_string(trials) + ":";
    if (end.exit_status == 0) faults += trial + " the run ended 0;";
    if (!TempCopyIn(moved).empty()) faults += trial + " " + TempCopyIn(moved) + " left in the renamed TODIR;";
    if (ReadFile(from_ + "/BIG.ZIP") != data || !PathExists(from_ + "/T.TIC")) faults += trial + " the pair is not whole in FROMDIR;";
  }
  std::printf("[live todir renamed] %d trials, %d renamed TODIR during the copy\n", trials, hits);
  std::fflush(stdout);
  EXPECT_GE(hits, 1) << "TODIR was never renamed during a copy";
  EXPECT_EQ(faults, "");
}

// ---------------------------------------------------------------------------
// A file replaced, rewritten or taken back while its copy is being written,
// or just as the copies take their names, before the sources are deleted.

enum class Change { DataByRename, TicketByRename, DataInPlace, TicketTakenBack };

struct ChangeCase {
  const char* name;
  Change change;
  bool as_named;  // when the data file's copy has its name in TODIR, else during its copy
};

const ChangeCase kChanges[] = {
    {"data_replaced_by_rename", Change::DataByRename, false},
    {"ticket_replaced_by_rename", Change::TicketByRename, false},
    {"data_rewritten_in_place", Change::DataInPlace, false},
    {"ticket_taken_back", Change::TicketTakenBack, false},
    {"data_replaced_as_the_copy_takes_its_name", Change::DataByRename, true},
    {"ticket_replaced_as_the_copies_take_their_names", Change::TicketByRename, true},
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangeDuringCopyTest : public LiveWritersTest, public ::testing::WithParamInterface<ChangeCase> {};

// Writes `bytes` over the open file from its end backwards, a MiB at a
// time, as a program that patches a file in place would: the length never
// changes.
void RewriteInPlace(int fd, const std::string& bytes) {
  const size_t chunk = 1 << 20;
  for (size_t end = bytes.size(); end > 0;) {
    const size_t start = end > chunk ? end - chunk : 0;
    ASSERT_EQ(pwrite(fd, bytes.data() + start, end - start, static_cast<off_t>(start)),
              static_cast<ssize_t>(end - start));
    end = start;
  }
}

TEST_P(ChangeDuringCopyTest, TheChangedPairStaysWholeAndTheNewVersionIsKept) {
  const Change change = GetParam().change;
  const std::string old_data = DataBytes(kBig, 1), new_data = DataBytes(kBig, 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Budget(10));
  int trials = 0, hits = 0, broken = 0, failed = 0, unmoved = 0;
  std::string first_broken, first_failed, warnings;

  // The moment just before the deletes is short: more tries to meet it.
  const int wanted = GetParam().as_named ? 6 : 3;
  while (hits < wanted && trials < 12 && std::chrono::steady_clock::now() < deadline) {
    ++trials;
    Empty();
    versions_.Plant(from_, "BIG.ZIP", old_data);
    versions_.PlantTicket(from_, "T.TIC", LiveTicket("BIG.ZIP", kBig));
    std::string replacement;
    if (change == Change::TicketByRename) {
      versions_.Plant(from_, "OTHER.ZIP", "another data file");
      replacement = LiveTicket("OTHER.ZIP", 17);
    } else {
      replacement = new_data;
    }
    // The uploader writes its new version under a hidden name beforehand,
    // so that the change itself is one rename at the moment chosen.
    if (change == Change::DataByRename || change == Change::TicketByRename)
      WriteFile(from_ + "/.up.tmp", replacement);

    std::atomic<bool> hit{false};
    Writer uploader([&](const std::atomic<bool>& stop) {
      if (GetParam().as_named ? !AwaitPath(to_ + "/BIG.ZIP", 10'000'000, stop)
                              : !AwaitTempCopy(to_, 10'000'000, stop))
        return;
      hit = true;  // the change begins at the moment wanted
      const std::string ticket = from_ + "/T.TIC", data = from_ + "/BIG.ZIP";
      switch (change) {
        case Change::DataByRename:
          versions_.Add("BIG.ZIP", replacement);
          rename((from_ + "/.up.tmp").c_str(), data.c_str());
          break;
        case Change::TicketByRename:
          versions_.AddTicket("T.TIC", replacement);
          rename((from_ + "/.up.tmp").c_str(), ticket.c_str());
          break;
        case Change::DataInPlace: {
          // A run quick enough may have taken the file already: then there is
          // nothing to rewrite, and no new version to look for.
          const int fd = open(data.c_str(), O_WRONLY);
          if (fd < 0) {
            hit = false;
            break;
          }
          versions_.Add("BIG.ZIP", replacement);
          RewriteInPlace(fd, replacement);
          close(fd);
          break;
        }
        case Change::TicketTakenBack:  // out of FROMDIR altogether
          versions_.Withdraw("T.TIC");
          rename(ticket.c_str(), root_.At("taken-back.tic").c_str());
          break;
      }
    });
    ChildEnd end = Run(false);
    uploader.Stop();
    hits += hit;
    if (end.exit_status != 0 && failed++ == 0)
      first_failed = "trial " + std::to_string(trials) + ": exit " + std::to_string(end.exit_status) +
                     ", signal " + std::to_string(end.signal) + ": " + end.err;
    if (warnings.empty()) warnings = end.err;
    LiveCheck after = Check();
    // The next run, with nothing changing, moves what the first left.
    ChildEnd next = Run(false);
    LiveCheck done = Check();
    if (!(after.faults.empty() && done.faults.empty()) && broken++ == 0)
      first_broken = "trial " + std::to_string(trials) + (hit ? " (changed at the moment wanted)" : "") +
                     ", after the run:" + Faults(after) + "\nafter the next run:" + Faults(done);
    if (next.exit_status != 0 || done.tickets_in_from != 0) ++unmoved;
  }
  std::printf("[live changes] %s: %d trials, %d began their change at the moment wanted, %d broke the "
              "promise, %d runs failed, %d left the ticket after a quiet run; stderr of one: %s\n",
              GetParam().name, trials, hits, broken, failed, unmoved,
              warnings.empty() ? "(none)\n" : warnings.c_str());
  std::fflush(stdout);
  EXPECT_GE(hits, 1) << "no change came at the moment wanted";
  EXPECT_EQ(broken, 0) << first_broken;
  EXPECT_EQ(failed, 0) << first_failed;
  EXPECT_EQ(unmoved, 0) << "a quiet run after the change did not move the pair";
}

INSTANTIATE_TEST_SUITE_P(Live, ChangeDuringCopyTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& test_info) {
                           return std::string(test_info.param.name);
                         });

// ---------------------------------------------------------------------------
// A data file still being written when its ticket arrives.

struct AppendCase {
  const char* name;
  bool one_descriptor;  // else the writer opens the file again for each append
  bool size_line;       // the ticket tells the data file's length
  bool rename;
  // A writer that closes the file between appends, with no length in the
  // ticket, cannot be told from one that is done: the program may move what
  // stands. What it still promises: what moved is what the writer wrote so
  // far, whole, and nothing is lost or mixed: by copy, once the pair has
  // gone across, the writer's later bytes stay in FROMDIR (the ticket is
  // never delivered a second time).
  bool safe() const { return one_descriptor || size_line; }
};

const AppendCase kAppends[] = {
    {"one_descriptor_size_line_copy", true, true, false},
    {"one_descriptor_size_line_rename", true, true, true},
    {"one_descriptor_no_size_copy", true, false, false},
    {"one_descriptor_no_size_rename", true, false, true},
    {"reopened_size_line_copy", false, true, false},
    {"reopened_size_line_rename", false, true, true},
    {"reopened_no_size_copy", false, false, false},
    {"reopened_no_size_rename", false, false, true},
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

class AppendTest : public LiveWritersTest, public ::testing::WithParamInterface<AppendCase> {};

// True when this file system gives a read lease on a file in `dir`; without
// one, a writer holding the file open cannot be seen.
bool LeasesIn(const std::string& dir) {
  const std::string path = WriteFile(dir + "/.lease-probe", "x");
  const int fd = open(path.c_str(), O_RDONLY);
  const bool leased = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0) close(fd);
  unlink(path.c_str());
  return leased;
}

constexpr int kChunks = 24;
constexpr size_t kChunk = 128 << 10;

TEST_P(AppendTest, APartlyWrittenDataFileNeverStandsBesideItsTicketInTodir) {
  const AppendCase& c = GetParam();
  if (c.one_descriptor && !c.size_line && !LeasesIn(from_))
    GTEST_SKIP() << "no read lease on this file system: nothing tells a writer that holds the file "
                    "open, and the README calls this writer safe only where a lease can be had";
  const std::string stream = DataBytes(kChunks * kChunk, 3);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Budget(8));
  int trials = 0, runs = 0, early = 0, cut = 0, broken = 0, failed = 0;
  std::string first_fault;
  bool trial_broken = false;
  auto fault = [&](const std::string& text) {
    if (first_fault.empty()) first_fault = "trial " + std::to_string(trials) + ": " + text;
    trial_broken = true;
  };

  while (trials < 4 && std::chrono::steady_clock::now() < deadline) {
    ++trials;
    trial_broken = false;
    Empty();
    const std::string data = from_ + "/D.BIN";
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};  // chunks the writer wrote
    std::atomic<bool> lost_file{false};
    Writer writer([&](const std::atomic<bool>& stop) {
      int fd = open(data.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      for (int i = 0; i < kChunks && !stop; ++i) {
        if (i > 0 && !c.one_descriptor) {
          fd = open(data.c_str(), O_WRONLY | O_APPEND);
          if (fd < 0) {  // the file was taken away between two appends
            lost_file = true;
            break;
          }
        }
        if (fd < 0) break;
        // For a writer that cannot be told from one that is done, each
        // length written is a file the program may take whole; the last one
        // must still survive.
        versions_.Add("D.BIN", stream.substr(0, (i + 1) * kChunk), i + 1 == kChunks || !c.safe());
        if (write(fd, stream.data() + i * kChunk, kChunk) != static_cast<ssize_t>(kChunk)) break;
        written = i + 1;
        if (i == 0)  // the ticket arrives before its data file is finished
          versions_.PlantTicket(from_, "T.TIC", LiveTicket("D.BIN", c.size_line ? kChunks * kChunk : -1));
        if (!c.one_descriptor || i + 1 == kChunks) {
          close(fd);
          fd = -1;
        }
        Pause(1000);
      }
      if (fd >= 0) close(fd);
      writing = false;
    });
    while (!PathExists(from_ + "/T.TIC") && writing) Pause(100);
    for (int round = 0; writing && round < 200; ++round) {
      ChildEnd end = Run(c.rename);
      ++runs;
      if (end.exit_status != 0) {
        ++failed;
        fault("a run ended " + std::to_string(end.exit_status) + ": " + end.err);
      }
      struct stat st {};
      if (PathExists(to_ + "/T.TIC") && writing) {
        ++early;
        const bool whole = stat((to_ + "/D.BIN").c_str(), &st) == 0 &&
                           st.st_size == static_cast<off_t>(stream.size());
        if (c.safe() && !whole)
          fault("the ticket stood in TODIR while its data file was still being written (" +
                std::to_string(written) + " of " + std::to_string(kChunks) + " chunks)");
      }
    }
    writer.Stop();
    if (lost_file) ++cut;
    if (lost_file && c.safe())
      fault("the file was taken from its writer after " + std::to_string(written) + " chunks");
    // What the writer wrote before its file went is all there is of it.
    versions_.MarkLastWhole("D.BIN");
    ChildEnd last = Run(c.rename);
    ++runs;
    if (last.exit_status != 0) {
      ++failed;
      fault("the run after the writer ended " + std::to_string(last.exit_status) + ": " + last.err);
    }
    LiveCheck check = Check();
    if (!check.faults.empty()) fault(Faults(check));
    if (check.tickets_in_from != 0) fault("the ticket was not moved once the writer had done");
    broken += trial_broken;
  }
  std::printf("[live appends] %s: %d trials, %d runs, %d of them ended with the ticket in TODIR "
              "while the writer went on; the writer lost its file in %d trials; %d trials broke the "
              "promise, %d runs failed\n",
              c.name, trials, runs, early, cut, broken, failed);
  std::fflush(stdout);
  EXPECT_EQ(broken, 0) << first_fault;
  EXPECT_EQ(failed, 0) << first_fault;
}

INSTANTIATE_TEST_SUITE_P(Live, AppendTest, ::testing::ValuesIn(kAppends),
                         [](const ::testing::TestParamInfo<AppendCase>& test_info) {
                           return std::string(test_info.param.name);
                         });

// ---------------------------------------------------------------------------
// The data file's name swapped for a symbolic link and back, in a loop,
// while rename runs look at it and move it.

// ---------------------------------------------------------------------------
// A writer that opens the data file at any moment of a move, by rename and by
// copy: at a delay that walks across the run, it opens the file by its name
// in FROMDIR (an open that waits while the program holds the file's lease),
// and, once the run has ended, looks at what it holds before it writes. The
// file it holds must still have a name (else all it writes is lost), and must
// not be the data file delivered beside its ticket in TODIR.
TEST_F(LiveWritersTest, AWriterOpeningTheDataFileAtAnyMomentNeitherLosesItsWritesNorWritesADeliveredPair) {
  const std::string data = DataBytes(2 << 20, 5);
  for (bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "by rename" : "by copy");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Budget(6));
    int trials = 0, opened = 0, stayed = 0, failed = 0;
    while (trials < 200 && std::chrono::steady_clock::now() < deadline && !HasFailure()) {
      Empty();
      WriteFile(from_ + "/D.BIN", data);
      WriteFile(from_ + "/T.TIC", LiveTicket("D.BIN", static_cast<int64_t>(data.size())));
      const long delay = (trials * 211) % 12000;  // microseconds, across the run
      ++trials;
      std::atomic<bool> run_over{false};
      struct stat held {};
      int fd = -1;
      std::thread writer([&] {
        Pause(delay);
        fd = open((from_ + "/D.BIN").c_str(), O_WRONLY);
        if (fd < 0) return;
        while (!run_over) Pause(200);
        fstat(fd, &held);
        if (pwrite(fd, "WRITTEN", 7, 0) != 7) ADD_FAILURE() << "the writer could not write";
        close(fd);
      });
      const ChildEnd end = Run(rename);
      run_over = true;
      writer.join();
      if (end.exit_status != 0) {
        ++failed;
        ADD_FAILURE() << "a run ended " << end.exit_status << ": " << end.err;
      }
      const bool delivered = PathExists(to_ + "/T.TIC");
      struct stat there {};
      if (delivered) {
        ASSERT_EQ(stat((to_ + "/D.BIN").c_str(), &there), 0) << "the ticket delivered without its data file";
      }
      if (fd < 0) continue;
      ++opened;
      EXPECT_GT(held.st_nlink, 0u) << "trial " << trials << ": the writer holds a data file whose every name "
                                      "went, so all it writes is lost";
      if (delivered) {
        EXPECT_FALSE(held.st_ino == there.st_ino && held.st_dev == there.st_dev)
            << "trial " << trials << ": the writer writes into the data file delivered beside its ticket";
      }
      if (!delivered) ++stayed;
    }
    std::printf("[live writer] %s: %d runs, the writer got the file in %d, the pair stayed in FROMDIR in %d of "
                "those; %d runs failed\n",
                rename ? "by rename" : "by copy", trials, opened, stayed, failed);
  }
}

TEST_F(LiveWritersTest, ASymbolicLinkSwappedInNeverReachesTodir) {
  const std::string outside = root_.Make("outside/SECRET", "a file outside both directories");
  const uint64_t outside_hash = HashBytes(ReadFile(outside));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Budget(10));
  std::map<int, int> statuses;
  int runs = 0, moved = 0, broken = 0;
  long swaps = 0;
  std::string first_broken;

  for (; runs < 200 && std::chrono::steady_clock::now() < deadline; ++runs) {
    Empty();
    versions_.Plant(from_, "D.BIN", DataBytes(4096, 4));
    versions_.PlantTicket(from_, "T.TIC", LiveTicket("D.BIN", 4096));
    const std::string data = from_ + "/D.BIN", real = from_ + "/.real";
    ASSERT_EQ(link(data.c_str(), real.c_str()), 0);
    // Each round puts the link in the name, then the file again, by renames.
    Writer swapper([&](const std::atomic<bool>& stop) {
      const std::string lnk = from_ + "/.lnk", reg = from_ + "/.reg";
      for (long round = 0; round < 1'000'000 && !stop; ++round, ++swaps) {
        symlink(outside.c_str(), lnk.c_str());
        rename(lnk.c_str(), data.c_str());
        link(real.c_str(), reg.c_str());
        rename(reg.c_str(), data.c_str());
      }
    });
    ChildEnd end = Run(true);
    swapper.Stop();
    ++statuses[end.exit_status >= 0 ? end.exit_status : -end.signal];
    // The file back under its name, in case the link was last.
    const std::string reg = from_ + "/.reg";
    link(real.c_str(), reg.c_str());
    rename(reg.c_str(), data.c_str());
    unlink(real.c_str());
    std::filesystem::remove(from_ + "/.lnk");
    LiveCheck check = Check();
    moved += check.tickets_in_to;
    if (HashBytes(ReadFile(outside)) != outside_hash) check.faults.push_back("the file outside changed");
    if (end.signal != 0) check.faults.push_back("the run was killed by signal " + std::to_string(end.signal));
    if (!check.faults.empty() && broken++ == 0)
      first_broken = "run " + std::to_string(runs) + " (exit " + std::to_string(end.exit_status) + ": " +
                     end.err + "):" + Faults(check);
  }
  std::string told;
  for (const auto& [status, count] : statuses)
    told += " " + std::to_string(count) + " ended " + std::to_string(status) + ";";
  std::printf("[live links] %d rename runs against %ld swaps:%s the pair moved in %d, %d broke the "
              "promise\n", runs, swaps, told.c_str(), moved, broken);
  std::fflush(stdout);
  EXPECT_GE(runs, 20);
  EXPECT_EQ(broken, 0) << first_broken;
}

// ---------------------------------------------------------------------------
// Two files whose names differ only in case, each with its ticket, by copy:
// the second must not replace what the run itself put into TODIR.

struct CaseNames {
  const char* name;
  const char* first_ticket;
  const char* first_data;
  const char* second_ticket;
  const char* second_data;
};

const CaseNames kCaseNames[] = {
    {"data_files", "one.tic", "a.zip", "two.tic", "A.ZIP"},
    {"tickets", "a.tic", "x.zip", "A.TIC", "y.zip"},
};

void PrintTo(const CaseNames& c, std::ostream* out) { *out << c.name; }

class CaseNamesTest : public LiveWritersTest, public ::testing::WithParamInterface<CaseNames> {};

TEST_P(CaseNamesTest, ACopyNeverReplacesWhatTheRunPutInTodir) {
  const CaseNames& c = GetParam();
  versions_.Plant(from_, c.first_data, DataBytes(5000, 5));
  versions_.PlantTicket(from_, c.first_ticket, LiveTicket(c.first_data, 5000));
  versions_.Plant(from_, c.second_data, DataBytes(6000, 6));
  versions_.PlantTicket(from_, c.second_ticket, LiveTicket(c.second_data, 6000));
  // The first pair is the older, so it goes first.
  for (const char* name : {c.first_ticket, c.first_data})
    ASSERT_TRUE(SetStamp(from_ + "/" + name, 1600000000, 0));
  ChildEnd end = Run(false);
  EXPECT_EQ(end.exit_status, 0) << end.err;
  LiveCheck check = Check();
  EXPECT_TRUE(check.faults.empty()) << Faults(check);
  EXPECT_EQ(check.tickets_in_to, 1);
  // The pair left behind is told, with both tickets named.
  EXPECT_NE(end.err.find(c.first_ticket), std::string::npos) << end.err;
  EXPECT_NE(end.err.find(c.second_ticket), std::string::npos) << end.err;
  std::printf("[live case] %s: exit %d, %d ticket moved; stderr: %s\n", c.name, end.exit_status,
              check.tickets_in_to, end.err.empty() ? "(none)\n" : end.err.c_str());
  std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Live, CaseNamesTest, ::testing::ValuesIn(kCaseNames),
                         [](const ::testing::TestParamInfo<CaseNames>& test_info) {
                           return std::string(test_info.param.name);
                         });

}  // namespace
}  // namespace vostrel
