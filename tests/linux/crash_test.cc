// Runs the program over a few hundred ticket pairs and stops it at random
// moments, again and again, until a run finishes with nothing left to move.
// After every stop the disk must keep the program's promise (reliability_tree.h).
// SIGKILL may strike anywhere; SIGINT and SIGTERM must also end the run by
// that signal, after "*Break*", with no temporary file left, no pair parted
// and the listing kept.
//
// Sizes come from the environment: VOSTREL_CRASH_KILLS (SIGKILL stops per
// mode, 30), VOSTREL_CRASH_STOPS (SIGINT or SIGTERM stops per mode, 12),
// VOSTREL_CRASH_PAIRS (300), VOSTREL_CRASH_SEED (printed, to repeat a run).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <set>

#include "testing/linux/tmpfs.h"
#include "testing/test_files.h"
#include "tests/linux/reliability_child.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

struct Mode {
  const char* name;
  const char* mounted;  // "in" or "out" on a tmpfs of its own, "" for one file system
  bool rename;          // both directories share their first two characters
};

const Mode kModes[] = {
    {"rename_one_fs", "", true},
    {"rename_to_other_fs", "out", true},  // rename refused across file systems: copies instead
    {"rename_from_other_fs", "in", true},
    {"copy_to_other_fs", "out", false},
    {"copy_from_other_fs", "in", false},
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

// What one test saw, printed at its end.
struct Tally {
  int episodes = 0;
  int stops = 0;               // runs the signal ended
  int finished_first = 0;      // runs that ended before the signal came
  int no_progress = 0;         // stops after which nothing had moved
  int duplicate_tickets = 0;   // stops after which a ticket stood in both directories
  int duplicate_data = 0;      // the same for a data file
  int orphaned_tickets = 0;    // tickets left in FROMDIR with their data file in TODIR, at the end
  int temps_passed_on = 0;     // left temporary copies a further run from TODIR passed over
};

class CrashTest : public ::testing::TestWithParam<std::tuple<Mode, int>> {
 protected:
  void SetUp() override {
    layout_ = {root_.Path(), root_.MakeDir("in"), root_.MakeDir("out"), root_.Path(),
               root_.MakeDir("logs")};
    const Mode& mode = std::get<0>(GetParam());
    if (*mode.mounted && !tmpfs_.emplace(root_.At(mode.mounted), "size=512m").mounted())
      GTEST_SKIP() << "cannot mount a tmpfs here (not root?): two file systems are needed";
    seed_ = static_cast<uint64_t>(EnvNumber("VOSTREL_CRASH_SEED", std::random_device{}()));
    rng_.seed(seed_);
    shape_.pairs = static_cast<int>(EnvNumber("VOSTREL_CRASH_PAIRS", 300));
  }

  std::vector<std::string> Args() const {
    if (std::get<0>(GetParam()).rename) return {layout_.from, layout_.to};
    return {"in", "out"};  // "in" and "ou": the pair is copied
  }

  int Signal() const { return std::get<1>(GetParam()); }

  void NewEpisode() {
    EmptyDir(layout_.from);
    EmptyDir(layout_.to);
    for (const std::string& name : Entries(layout_.root))
      if (name == "TICINFO.DAT" || IsTempName(name) || name == "x") std::filesystem::remove(root_.At(name));
    set_ = PlantedSet::Build(layout_, shape_, rng_);
    ++tally_.episodes;
  }

  ChildPlan Plan() const {
    ChildPlan plan;
    plan.cwd = layout_.cwd;
    plan.logs = layout_.logs;
    return plan;
  }

  ChildEnd Run(int signal = 0, long delay_us = 0) {
    ChildPlan plan = Plan();
    plan.signal = signal;
    plan.delay_us = delay_us;
    if (signal != SIGKILL && signal != 0) {
      // A stop must find the program running its own logic: wait for the
      // listing, which it writes after the handlers are in place.
      plan.wait_for = root_.At("TICINFO.DAT");
      std::filesystem::remove(plan.wait_for);
    }
    return RunChild(Args(), plan);
  }

  // The run that ended by itself: everything movable is in TODIR, what was
  // left double is resolved, and one more run finds nothing to move.
  void FinishEpisode(const ChildEnd& end) {
    ASSERT_EQ(end.exit_status, 0) << end.err;
    TreeReport done = CheckTree(set_, layout_, cache_);
    ASSERT_TRUE(done.faults.empty()) << "after the last run:" << Faults(done);
    EXPECT_EQ(done.pairs_pending, 0);
    EXPECT_EQ(done.duplicate_data, 0) << "a data file still stands in both directories";
    EXPECT_EQ(done.duplicate_tickets, 0) << "a ticket still stands in both directories";
    EXPECT_EQ(done.pairs_moved + done.orphaned_tickets + done.duplicate_tickets, set_.movable_pairs());
    // Renames go by second names and copies are committed together, so not
    // even a kill leaves a ticket behind its data file.
    EXPECT_EQ(done.orphaned_tickets, 0) << "a ticket was left in FROMDIR with its data file moved";
    EXPECT_FALSE(done.listing);
    EXPECT_EQ(done.records_in_to, 0) << "a record of a pair under way outlived a finished run";
    tally_.orphaned_tickets += done.orphaned_tickets;

    ChildEnd again = Run();
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(CheckTree(set_, layout_, cache_).where, done.where) << "a further run still moved files";
  }

  // After a stop: the promise holds, and for SIGINT and SIGTERM the stop was
  // orderly. Returns false when the stop moved nothing.
  bool CheckStop(const ChildEnd& end, std::string& where) {
    TreeReport now = CheckTree(set_, layout_, cache_);
    EXPECT_TRUE(now.faults.empty()) << "after stop " << tally_.stops << ":" << Faults(now);
    if (Signal() != SIGKILL) {
      EXPECT_NE(end.out.find("*Break*"), std::string::npos) << "stop " << tally_.stops;
      EXPECT_TRUE(now.listing) << "TICINFO.DAT is kept after a stop";
      EXPECT_EQ(now.temps_in_to + now.temps_in_cwd, 0) << "a temporary file outlived an orderly stop";
      EXPECT_EQ(now.set_aside, 0) << "a name set aside outlived an orderly stop";
      // An orderly stop never parts a pair nor leaves a file in both places.
      EXPECT_EQ(now.orphaned_tickets, 0) << "a ticket was left behind by an orderly stop";
      EXPECT_EQ(now.duplicate_tickets + now.duplicate_data, 0) << "a file stands in both directories";
    }
    tally_.duplicate_tickets += now.duplicate_tickets > 0;
    tally_.duplicate_data += now.duplicate_data > 0;
    for (const std::string* dir : {&layout_.to, &layout_.cwd})
      for (const std::string& name : Entries(*dir))
        if (IsTempName(name)) left_temps_.insert(*dir + "/" + name);
    bool moved = now.where != where;
    where = now.where;
    return moved;
  }

  // A further hop from TODIR, as the next program in the chain would make:
  // the temporary copies a kill left there are no tickets and stay as they are.
  void PassOnFromTodir() {
    std::map<std::string, uint64_t> temps;
    for (const std::string& name : Entries(layout_.to))
      if (IsTempName(name)) temps[name] = HashBytes(ReadFile(layout_.to + "/" + name));
    if (temps.empty()) return;
    const std::string next = root_.MakeDir("next");
    ChildEnd end = RunChild({layout_.to, next}, Plan());
    ASSERT_EQ(end.exit_status, 0) << end.err;
    EXPECT_EQ(end.out.find(".vostrel-"), std::string::npos) << "a temporary copy was listed";
    for (const auto& [name, hash] : temps) {
      ASSERT_TRUE(PathExists(layout_.to + "/" + name)) << name;
      EXPECT_EQ(HashBytes(ReadFile(layout_.to + "/" + name)), hash) << name;
    }
    for (const std::string& name : Entries(next)) EXPECT_FALSE(IsTempName(name)) << name;
    tally_.temps_passed_on += static_cast<int>(temps.size());
    std::filesystem::remove_all(next);
  }

  void Print(const char* mode) {
    std::printf(
        "[crash] %s %s seed %llu: survived %d stops in %d episodes (%d runs ended first, %d stops "
        "moved nothing); ticket in both directories after %d stops, data file after %d; tickets "
        "left behind with their data file moved (known limit): %d; hidden temporary files left: "
        "%d, of which %d passed over by a run from TODIR\n",
        mode, strsignal(Signal()), static_cast<unsigned long long>(seed_), tally_.stops,
        tally_.episodes, tally_.finished_first, tally_.no_progress, tally_.duplicate_tickets,
        tally_.duplicate_data, tally_.orphaned_tickets, static_cast<int>(left_temps_.size()),
        tally_.temps_passed_on);
    std::fflush(stdout);
  }

  TempDir root_;
  Layout layout_;
  std::optional<Tmpfs> tmpfs_;  // on a directory of root_
  uint64_t seed_ = 0;
  std::mt19937_64 rng_;
  SetShape shape_;
  PlantedSet set_;
  HashCache cache_;
  Tally tally_;
  std::set<std::string> left_temps_;  // by path, over all episodes
};

TEST_P(CrashTest, EveryStopKeepsEveryFileWholeInOneOfTheTwoDirectories) {
  const Mode& mode = std::get<0>(GetParam());
  // An instrumented build runs several times slower and is there to find
  // memory faults, so it makes a third of the stops.
  const long scale = kSanitized ? 3 : 1;
  const long budget = Signal() == SIGKILL ? EnvNumber("VOSTREL_CRASH_KILLS", 30 / scale)
                                          : EnvNumber("VOSTREL_CRASH_STOPS", 12 / scale);

  // The first episode runs undisturbed and sets the scale of the delays.
  NewEpisode();
  auto started = std::chrono::steady_clock::now();
  ChildEnd first = Run();
  const long full_run_us = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - started).count();
  FinishEpisode(first);
  if (HasFatalFailure()) return;

  while (tally_.stops < budget) {
    NewEpisode();
    std::string where = CheckTree(set_, layout_, cache_).where;
    double range_us = std::max(200.0, full_run_us / 4.0);
    for (int runs = 0;; ++runs) {
      ASSERT_LT(runs, 500) << "the runs make no progress";
      const long delay = std::uniform_int_distribution<long>(0, static_cast<long>(range_us))(rng_);
      ChildEnd end = Run(Signal(), delay);
      if (end.exit_status == 0) {
        ++tally_.finished_first;
        FinishEpisode(end);
        break;
      }
      ASSERT_TRUE(end.Signalled(Signal())) << "a run after a stop failed (exit " << end.exit_status
                                           << ", signal " << end.signal << "): " << end.err;
      ++tally_.stops;
      bool moved = CheckStop(end, where);
      if (HasFailure()) {
        Print(mode.name);
        return;
      }
      if (!moved) {
        ++tally_.no_progress;
        range_us *= 1.5;
      }
    }
    if (HasFailure()) break;
    if (tally_.stops >= budget) PassOnFromTodir();
  }
  Print(mode.name);
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Mode, int>>& info) {
  const int s = std::get<1>(info.param);
  return std::string(std::get<0>(info.param).name) + "_" +
         (s == SIGKILL ? "SIGKILL" : s == SIGINT ? "SIGINT" : "SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(Stops, CrashTest,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::Values(SIGKILL, SIGINT, SIGTERM)),
                         Name);

}  // namespace
}  // namespace vostrel
