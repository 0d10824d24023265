// Whole runs about the listing: where it may stand, under which name it is
// written and deleted, and how a burst of tickets past one run's share drains.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "testing/scenario.h"

namespace vostrel {
namespace {

using ListingTest = Scenario;

void SetWriteTime(const std::string& path, time_t sec) {
  struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// Run from inside FROMDIR or TODIR, however either is spelled, the listing
// would stand among the moved files (here with a data file named
// TICINFO.DAT). The run must end before anything is drawn or touched.
TEST_F(ListingTest, ARunFromInsideFromdirOrTodirEndsBeforeAnything) {
  dir_.MakeDir("Inbox");
  ASSERT_EQ(0, symlink(dir_.At("in").c_str(), dir_.At("in-link").c_str()));
  ASSERT_EQ(0, symlink(dir_.At("out").c_str(), dir_.At("out-link").c_str()));
  Pair("a.tic", "TICINFO.DAT");
  dir_.Make("out/TICINFO.DAT", "moved here by an earlier run");
  struct Case {
    const char* cwd;
    std::string from, to;
    const char* which;
  };
  const Case cases[] = {
      {"in", ".", Out(), "FROMDIR"},
      {"in", "./", Out(), "FROMDIR"},
      {"in", In(), Out(), "FROMDIR"},
      {"in", "../IN", Out(), "FROMDIR"},
      {"in", dir_.At("in-link"), Out(), "FROMDIR"},
      {"in", dir_.At("IN/"), Out(), "FROMDIR"},
      {"Inbox", "../inbox", Out(), "FROMDIR"},
      {"out", In(), ".", "TODIR"},
      {"out", In(), "./.", "TODIR"},
      {"out", In(), "..\\OUT", "TODIR"},
      {"out", In(), dir_.At("out-link"), "TODIR"},
      {"in", In(), In(), "FROMDIR"},
  };
  const std::string before_in = dir_.Read("in/TICINFO.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + ": " + c.from + " " + c.to);
    ProgramOptions options;
    options.cwd = dir_.At(c.cwd);
    ProgramResult r = RunVostrel({c.from, c.to}, options);
    EXPECT_EQ(r.exit_status, 75) << r.err;
    EXPECT_EQ(r.out, "");  // nothing drawn
    EXPECT_NE(r.err.find(std::string("cannot write the listing TICINFO.DAT in the current directory: it is ") +
                         c.which),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("run vostrel from another directory (error 75, Path/File access error)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir_.Read("in/TICINFO.DAT"), before_in);
    EXPECT_TRUE(dir_.Exists("in/a.tic"));
    EXPECT_EQ(dir_.Read("out/TICINFO.DAT"), "moved here by an earlier run");
    EXPECT_FALSE(dir_.Exists("out/a.tic"));
  }
  // From a third directory the same pair moves, TICINFO.DAT as a data file.
  dir_.Make("out/TICINFO.DAT", "");
  ASSERT_EQ(0, unlink(Out("TICINFO.DAT").c_str()));
  ProgramResult r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/TICINFO.DAT"), before_in);
  EXPECT_TRUE(dir_.Exists("out/a.tic"));
  EXPECT_FALSE(Listed());
}

// The listing is TICINFO.DAT exactly; a ticinfo.dat beside it is another's
// file, neither written nor deleted.
TEST_F(ListingTest, AnotherCaseOfTheListingsNameIsLeftAlone) {
  Pair("a.tic", "A.ZIP");
  dir_.Make("ticinfo.dat", "someone's own file");
  ProgramResult r = RunCopy();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("ticinfo.dat"), "someone's own file");
  EXPECT_FALSE(Listed());
  EXPECT_TRUE(dir_.Exists("out/a.tic"));

  Pair("b.tic", "B.ZIP");
  dir_.Make("TICINFO.DAT", "a listing an earlier run left");
  r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("ticinfo.dat"), "someone's own file");
  EXPECT_FALSE(Listed());
  EXPECT_TRUE(dir_.Exists("out/b.tic"));
}

// 2,500 tickets: each run takes the 1,000 oldest, says how many wait, and
// ends as usual; the next run takes the next 1,000.
TEST_F(ListingTest, ABurstPastOneRunsShareDrainsOldestFirst) {
  constexpr int kTickets = 2500;
  std::vector<std::string> by_age;  // ticket names, oldest first
  for (int age = 0; age < kTickets; ++age) {
    // Names in another order than ages, so the listing's order shows.
    const std::string n = std::to_string((age * 7919) % kTickets);
    const std::string ticket = "t" + n + ".tic", data = "D" + n + ".BIN";
    Pair(ticket, data, 16);
    SetWriteTime(In(ticket), 1700000000 + age);
    by_age.push_back(ticket);
  }
  const char* waits[] = {"1500 more tickets wait in ", "500 more tickets wait in ", nullptr};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ProgramResult r = RunRename();
    ASSERT_EQ(r.exit_status, 0) << r.err.substr(0, 500);
    if (waits[run] != nullptr) {
      EXPECT_NE(r.err.find(std::string("vostrel: ") + waits[run]), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(Listed());
    const int moved = std::min(kTickets, (run + 1) * 1000);
    for (int age = 0; age < kTickets; ++age) {
      if (age == moved - 1 || age == moved || age % 97 == 0) {
        SCOPED_TRACE(by_age[age]);
        EXPECT_EQ(age < moved, dir_.Exists("out/" + by_age[age]));
        EXPECT_EQ(age >= moved, dir_.Exists("in/" + by_age[age]));
      }
    }
  }
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(In())) entries.push_back(e.path().filename());
  EXPECT_TRUE(entries.empty()) << entries.size() << " left, first " << entries.front();
}

// A thousand tickets whose data files never came, older than everything
// else, hold nothing back: they do not count toward a run's thousand pairs.
TEST_F(ListingTest, TicketsThatStayDoNotHoldBackTheOnesAfterThem) {
  for (int i = 0; i < 1000; ++i) {
    Pair("o" + std::to_string(i) + ".tic", "O" + std::to_string(i) + ".BIN", -1);
    SetWriteTime(In("o" + std::to_string(i) + ".tic"), 1600000000 + i);
  }
  Pair("late.tic", "LATE.BIN", 16);
  SetWriteTime(In("late.tic"), 1700000000);
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "rename");
    ProgramResult r = copy ? RunCopy() : RunRename();
    ASSERT_EQ(r.exit_status, 0) << r.err.substr(0, 500);
    EXPECT_EQ(r.err.find("more tickets wait"), std::string::npos) << r.err.substr(0, 500);
    EXPECT_TRUE(dir_.Exists("out/late.tic"));
    EXPECT_TRUE(dir_.Exists("out/LATE.BIN"));
    EXPECT_TRUE(dir_.Exists("in/o999.tic"));
    std::filesystem::rename(Out("late.tic"), In("late.tic"));
    std::filesystem::rename(Out("LATE.BIN"), In("LATE.BIN"));
  }
}

// A file-size limit (ulimit -f) below the data file's size: the copy's write
// past it fails as a full disk, the temporary copy goes, and the pair stays.
TEST_F(ListingTest, AFileSizeLimitIsAFullDiskWithTheCopyRemoved) {
  Pair("a.tic", "BIG.ZIP", 1 << 20);
  const std::string data = dir_.Read("in/BIG.ZIP");
  ProgramOptions options;
  options.file_size_limit = 256 * 1024;
  ProgramResult r = Run({"in", "out"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 61) << r.err;
  EXPECT_NE(r.err.find("File too large (error 61, Disk full)"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.Read("in/BIG.ZIP"), data);
  EXPECT_TRUE(dir_.Exists("in/a.tic"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(Out())) left.push_back(e.path().filename());
  EXPECT_TRUE(left.empty()) << left.front();  // no temporary copy, nothing under a final name

  ProgramResult again = RunCopy();  // without the limit
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(dir_.Read("out/BIG.ZIP"), data);
}

}  // namespace
}  // namespace vostrel
