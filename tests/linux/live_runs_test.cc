// Two and three runs started together on one inbound, from different current
// directories, as a cron job and a mailer's hook start them: by copy, by
// rename, and by a rename that goes by copies across file systems (TODIR a
// tmpfs of its own). After every trial, by content: nothing lost, nothing
// mixed, no ticket in TODIR without its whole data file, every pair moved,
// and every run ended with status 0.
//
// Trials are bounded by count and by time: VOSTREL_LIVE_TRIALS (per test),
// VOSTREL_LIVE_SECONDS (per test, 8), VOSTREL_LIVE_SEED (printed, to repeat).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <algorithm>
#include <random>

#include "testing/linux/tmpfs.h"
#include "testing/scenario.h"
#include "testing/test_files.h"
#include "tests/linux/live_run.h"
#include "tests/linux/live_tree.h"
#include "testing/tickets.h"

namespace vostrel {
namespace {

struct Way {
  const char* name;
  bool rename;         // both directories share their first two characters
  bool todir_mounted;  // TODIR on a tmpfs of its own: the rename goes by copies
};

const Way kWays[] = {
    {"copy", false, false},
    {"rename", true, false},
    {"rename_across", true, true},
};

struct Load {
  const char* name;
  int pairs;
  int64_t max_size;  // data files of 1 byte up to this, the one large pair exactly this
  int trials;
  long stagger_us;   // the runs start up to this far apart
};

const Load kLoads[] = {
    {"one_large_pair", 1, 32 << 20, 30, 20000},
    {"many_small_pairs", 50, 16 << 10, 20, 5000},
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }
void PrintTo(const Load& load, std::ostream* out) { *out << load.name; }

using Param = std::tuple<Way, Load, int>;

class LiveRunsTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    from_ = root_.MakeDir("in");
    to_ = root_.MakeDir("out");
    logs_ = root_.MakeDir("logs");
    for (int i = 1; i <= 3; ++i) cwds_.push_back(root_.MakeDir("c" + std::to_string(i)));
    if (way().todir_mounted && !tmpfs_.emplace(to_, "size=256m").mounted())
      GTEST_SKIP() << "cannot mount a tmpfs as TODIR here (not root?): two file systems are needed";
    seed_ = static_cast<unsigned>(EnvNumber("VOSTREL_LIVE_SEED", std::random_device{}()));
    rng_.seed(seed_);
  }

  const Way& way() const { return std::get<0>(GetParam()); }
  const Load& load() const { return std::get<1>(GetParam()); }
  int runs() const { return std::get<2>(GetParam()); }

  // Each run from a current directory of its own; relative names that differ
  // in their first two characters copy, absolute ones rename.
  std::vector<std::string> Args() const {
    if (way().rename) return {from_, to_};
    return {"../in", "./../out"};
  }

  void NewTrial() {
    EmptyDir(from_);
    EmptyDir(to_);
    for (const std::string& cwd : cwds_) std::filesystem::remove(cwd + "/TICINFO.DAT");
    versions_.Clear();
    char name[16];
    for (int i = 0; i < load().pairs; ++i) {
      int64_t size = load().max_size;
      if (load().pairs > 1) size = std::uniform_int_distribution<int64_t>(1, load().max_size)(rng_);
      std::snprintf(name, sizeof name, "P%03d", i);
      const std::string data = std::string(name) + ".ZIP";
      if (large_.empty() && load().pairs == 1) large_ = DataBytes(static_cast<size_t>(size), seed_);
      versions_.Plant(from_, data, load().pairs == 1 ? large_ : DataBytes(static_cast<size_t>(size), rng_()));
      versions_.PlantTicket(from_, std::string(name) + ".TIC", LiveTicket(data, size));
    }
  }

  TempDir root_;
  std::string from_, to_, logs_;
  std::vector<std::string> cwds_;
  std::optional<Tmpfs> tmpfs_;  // on to_
  unsigned seed_ = 0;
  std::mt19937_64 rng_;
  std::string large_;
  Versions versions_;
  HashCache cache_;
};

TEST_P(LiveRunsTest, RunsStartedTogetherLoseNothingAndMoveEveryPair) {
  const long trials = EnvNumber("VOSTREL_LIVE_TRIALS", load().trials);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(EnvNumber("VOSTREL_LIVE_SECONDS", 8));
  std::map<int, int> statuses;  // exit status (-signal) -> runs
  int done = 0, broken = 0, failed = 0, unmoved = 0;
  int told_on_stderr = 0;  // runs that ended 0 with a line on standard error (one already waited)
  std::string first_broken, first_failed;

  for (; done < trials && std::chrono::steady_clock::now() < deadline; ++done) {
    NewTrial();
    std::vector<std::unique_ptr<StartedRun>> started;
    for (int r = 0; r < runs(); ++r) {
      if (r > 0) Pause(std::uniform_int_distribution<long>(0, load().stagger_us)(rng_));
      started.push_back(std::make_unique<StartedRun>(Args(), cwds_[r], logs_, "run" + std::to_string(r)));
    }
    bool run_failed = false;
    for (auto& run : started) {
      ChildEnd end = run->Wait();
      const int status = end.exit_status >= 0 ? end.exit_status : -end.signal;
      ++statuses[status];
      if (status == 0) {
        told_on_stderr += !end.err.empty();
        continue;
      }
      run_failed = true;
      if (first_failed.empty())
        first_failed = "trial " + std::to_string(done) + ": a run ended " + std::to_string(status) +
                       ": " + end.err;
    }
    failed += run_failed;
    LiveCheck check = CheckLive(versions_, from_, to_, cache_);
    if (!check.faults.empty() && ++broken == 1)
      first_broken = "trial " + std::to_string(done) + ":" + Faults(check);
    if (check.tickets_in_from != 0 || check.tickets_in_to != load().pairs) ++unmoved;
  }

  std::string told;
  for (const auto& [status, count] : statuses)
    told += " " + std::to_string(count) + " ended " + std::to_string(status) + ";";
  std::printf("[live runs] %s, %s, %d runs, seed %u: %d trials, %d runs:%s %d of them with a line "
              "on stderr; %d trials broke the promise, %d had a run fail, %d left pairs unmoved\n",
              way().name, load().name, runs(), seed_, done, done * runs(), told.c_str(),
              told_on_stderr, broken, failed, unmoved);
  std::fflush(stdout);
  EXPECT_GE(done, 3) << "too few trials in the time given";
  EXPECT_EQ(broken, 0) << first_broken;
  EXPECT_EQ(failed, 0) << first_failed;
  EXPECT_EQ(unmoved, 0) << "pairs were left in FROMDIR after every run had ended";
}

std::string Name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
         std::to_string(std::get<2>(info.param)) + "_runs";
}

INSTANTIATE_TEST_SUITE_P(Overlapping, LiveRunsTest,
                         ::testing::Combine(::testing::ValuesIn(kWays), ::testing::ValuesIn(kLoads),
                                            ::testing::Values(2, 3)),
                         Name);

// Four runs on four pairs of directories, started together from one current
// directory (a hook and cron on two inbounds, a mailer with several), where
// each writes its listing under the one name TICINFO.DAT: each must move its
// own pairs, whatever the others do to that name, end with status 0 and no
// word, and leave nothing in the current directory.
TEST(OneCurrentDirectoryTest, RunsOnDifferentPairsEachTakeTheirOwnListing) {
  constexpr int kRuns = 4, kPairs = 6;
  TempDir root;
  const std::string cwd = root.MakeDir("c"), logs = root.MakeDir("logs");
  const long trials = EnvNumber("VOSTREL_LIVE_TRIALS", 60);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(EnvNumber("VOSTREL_LIVE_SECONDS", 8));
  std::mt19937_64 rng(EnvNumber("VOSTREL_LIVE_SEED", 1));
  int done = 0, faulty = 0;
  std::string first_fault;
  for (; done < trials && std::chrono::steady_clock::now() < deadline; ++done) {
    const bool copy = done % 2 == 1;
    std::vector<std::map<std::string, std::string>> expected(kRuns);
    for (int r = 0; r < kRuns; ++r) {
      const std::string k = std::to_string(r);
      EmptyDir(root.MakeDir("in" + k));
      EmptyDir(root.MakeDir("out" + k));
      for (int p = 0; p < kPairs; ++p) {
        // Ticket names alike across the inbounds, so a run that reads
        // another's listing finds names it can open.
        const std::string ticket = "t" + std::to_string(p) + ".tic", data = "D" + k + "_" + std::to_string(p) + ".ZIP";
        expected[r][ticket] = TicketText(data);
        expected[r][data] = DataBytes(64 + 32 * p, static_cast<unsigned>(rng()));
        for (const std::string* name : {&ticket, &data}) root.Make("in" + k + "/" + *name, expected[r][*name]);
      }
    }
    std::vector<std::unique_ptr<StartedRun>> started;
    for (int r = 0; r < kRuns; ++r) {
      const std::string k = std::to_string(r);
      // Relative names that differ in their first two characters copy,
      // absolute ones rename.
      std::vector<std::string> args = copy ? std::vector<std::string>{"../in" + k, "./../out" + k}
                                           : std::vector<std::string>{root.At("in" + k), root.At("out" + k)};
      started.push_back(std::make_unique<StartedRun>(args, cwd, logs, "run" + k));
      Pause(std::uniform_int_distribution<long>(0, 2000)(rng));
    }
    std::string fault;
    for (int r = 0; r < kRuns; ++r) {
      const std::string k = std::to_string(r);
      ChildEnd end = started[r]->Wait();
      if (end.exit_status != 0 || !end.err.empty())
        fault += " run " + k + " ended " + std::to_string(end.exit_status) + ": " + end.err;
    }
    for (int r = 0; r < kRuns; ++r) {
      const std::string k = std::to_string(r);
      if (!NamesIn(root.At("in" + k)).empty()) fault += " in" + k + " is not empty;";
      std::vector<std::string> want;
      for (const auto& [name, bytes] : expected[r]) want.push_back(name);
      std::sort(want.begin(), want.end());
      if (NamesIn(root.At("out" + k)) != want) {
        fault += " out" + k + " holds other names;";
        continue;
      }
      for (const auto& [name, bytes] : expected[r])
        if (ReadFile(root.At("out" + k + "/" + name)) != bytes) fault += " out" + k + "/" + name + " differs;";
    }
    for (const std::string& name : SortedNames(cwd)) fault += " left in the current directory: " + name + ";";
    if (!fault.empty() && ++faulty == 1) first_fault = "trial " + std::to_string(done) + (copy ? " (copy):" : " (rename):") + fault;
    for (const std::string& name : SortedNames(cwd)) std::filesystem::remove(cwd + "/" + name);
  }
  std::printf("[one current directory] %d trials of %d runs, by rename and by copy: %d with a fault\n", done, kRuns,
              faulty);
  std::fflush(stdout);
  EXPECT_GE(done, 3) << "too few trials in the time given";
  EXPECT_EQ(faulty, 0) << first_fault;
}

}  // namespace
}  // namespace vostrel
