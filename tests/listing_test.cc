// Whole runs about the listing: where it may stand, under which name it is
// written and deleted, and how a burst of tickets past one run's share drains.
#include <algorithm>
#include <filesystem>
#include <set>

#include "testing/scenario.h"

namespace vostrel {
namespace {

class ListingTest : public Scenario {
 protected:
  void EmptyDirs() {
    for (const char* dir : {"in", "out"}) {
      std::filesystem::remove_all(dir_.At(dir));
      dir_.MakeDir(dir);
    }
  }
};

// Run from inside FROMDIR or TODIR, however either is spelled, the listing
// stands among the moved files: it is kept under a hidden name of its own,
// so a data file named TICINFO.DAT moves with its ticket from FROMDIR, one
// in TODIR stays as it was, and nothing of the listing is left behind.
TEST_F(ListingTest, ARunFromInsideFromdirOrTodirLeavesAFileNamedLikeTheListingAlone) {
  // Where links to directories cannot be followed (Wine makes ones that do
  // not resolve), the two spellings through a link are left out.
  const bool links = MakeSymlink(dir_.At("in"), dir_.At("in-link")) &&
                     MakeSymlink(dir_.At("out"), dir_.At("out-link")) &&
                     std::filesystem::is_directory(dir_.At("in-link"));
  struct Case {
    const char* cwd;
    std::string from, to;
  };
  std::vector<Case> cases = {
      {"in", ".", Out()},       {"in", "./", Out()},         {"in", In(), Out()},
      {"in", "../IN", Out()},   {"in", dir_.At("IN/"), Out()}, {"out", In(), "."},
      {"out", In(), "./."},     {"out", "../in", "..\\OUT"},  {"out", In(), Out()},
  };
  if (links) {
    cases.push_back({"in", dir_.At("in-link"), Out()});
    cases.push_back({"out", In(), dir_.At("out-link")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + ": " + c.from + " " + c.to);
    EmptyDirs();
    const bool from_inside = std::string(c.cwd) == "in";
    Pair("b.tic", "B.ZIP");
    if (from_inside) {
      Pair("a.tic", "TICINFO.DAT");
    } else {
      dir_.Make("out/TICINFO.DAT", "moved here by an earlier run");
    }
    const std::string b_zip = dir_.Read("in/B.ZIP");
    const std::string data = from_inside ? dir_.Read("in/TICINFO.DAT") : "moved here by an earlier run";
    ProgramOptions options;
    options.cwd = dir_.At(c.cwd);
    ProgramResult r = RunVostrel({c.from, c.to}, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Names("in"), std::vector<std::string>{});
    const std::vector<std::string> moved =
        from_inside ? std::vector<std::string>{"B.ZIP", "TICINFO.DAT", "a.tic", "b.tic"}
                    : std::vector<std::string>{"B.ZIP", "TICINFO.DAT", "b.tic"};
    EXPECT_EQ(Names("out"), moved);
    EXPECT_EQ(dir_.Read("out/TICINFO.DAT"), data);
    EXPECT_EQ(dir_.Read("out/B.ZIP"), b_zip);
    EXPECT_FALSE(Listed());
  }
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
