// Whole runs about the listing: where it may stand, under which name it is
// written and deleted, and how a burst of tickets past one run's share drains.
#include <algorithm>
#include <filesystem>
#include <set>

#include "testing/scenario.h"

namespace vostrel {
namespace {

using ListingTest = Scenario;

// Run from inside FROMDIR or TODIR, however either is spelled, the listing
// would stand among the moved files (here with a data file named
// TICINFO.DAT). The run must end before anything is drawn or touched.
TEST_F(ListingTest, ARunFromInsideFromdirOrTodirEndsBeforeAnything) {
  dir_.MakeDir("Inbox");
  // Where links to directories cannot be followed (Wine makes ones that do
  // not resolve), the two spellings through a link are left out.
  const bool links = MakeSymlink(dir_.At("in"), dir_.At("in-link")) &&
                     MakeSymlink(dir_.At("out"), dir_.At("out-link")) &&
                     std::filesystem::is_directory(dir_.At("in-link"));
  Pair("a.tic", "TICINFO.DAT");
  dir_.Make("out/TICINFO.DAT", "moved here by an earlier run");
  struct Case {
    const char* cwd;
    std::string from, to;
    const char* which;
  };
  std::vector<Case> cases = {
      {"in", ".", Out(), "FROMDIR"},
      {"in", "./", Out(), "FROMDIR"},
      {"in", In(), Out(), "FROMDIR"},
      {"in", "../IN", Out(), "FROMDIR"},
      {"in", dir_.At("IN/"), Out(), "FROMDIR"},
      {"Inbox", "../inbox", Out(), "FROMDIR"},
      {"out", In(), ".", "TODIR"},
      {"out", In(), "./.", "TODIR"},
      {"out", In(), "..\\OUT", "TODIR"},
      {"in", In(), In(), "FROMDIR"},
  };
  if (links) {
    cases.push_back({"in", dir_.At("in-link"), Out(), "FROMDIR"});
    cases.push_back({"out", In(), dir_.At("out-link"), "TODIR"});
  }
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
  ASSERT_TRUE(std::filesystem::remove(Out("TICINFO.DAT")));
  ProgramResult r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("out/TICINFO.DAT"), before_in);
  EXPECT_TRUE(dir_.Exists("out/a.tic"));
  EXPECT_FALSE(Listed());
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
    ASSERT_TRUE(SetStamp(In(ticket), 1700000000 + age, 0));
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
  const std::vector<std::string> entries = Names("in");
  EXPECT_TRUE(entries.empty()) << entries.size() << " left, first " << entries.front();
}

// A thousand tickets whose data files never came, older than everything
// else, hold nothing back: they do not count toward a run's thousand pairs.
TEST_F(ListingTest, TicketsThatStayDoNotHoldBackTheOnesAfterThem) {
  for (int i = 0; i < 1000; ++i) {
    Pair("o" + std::to_string(i) + ".tic", "O" + std::to_string(i) + ".BIN", -1);
    ASSERT_TRUE(SetStamp(In("o" + std::to_string(i) + ".tic"), 1600000000 + i, 0));
  }
  Pair("late.tic", "LATE.BIN", 16);
  ASSERT_TRUE(SetStamp(In("late.tic"), 1700000000, 0));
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

}  // namespace
}  // namespace vostrel
