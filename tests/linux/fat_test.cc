// Runs on a real FAT file system, which keeps no hard links, no permission
// bits and time stamps in two-second steps: a FAT image made by mkfs.vfat
// and mounted through FUSE by fusefat (the kernel here may have no vfat
// module). Skips with a message where it cannot be mounted.
//
// VOSTREL_FAT_KILLS sets the SIGKILLs of the kill loop (40), VOSTREL_FAT_SEED
// repeats one (printed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/linux/reliability_child.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

class FatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_ = work_.MakeDir("fat");
    logs_ = work_.MakeDir("logs");
    const std::string image = work_.At("fat.img");
    // Clusters of 32 KiB, so that no directory here outgrows its first
    // cluster: fusefat cannot remove a name whose long-name entries run
    // across the end of a directory cluster. It leaves the entry standing
    // over clusters it has freed, and the next file given those clusters
    // shares them with it, so a file moved whole is overwritten later. A
    // script of creates and unlinks shows this without this program, and
    // no FAT driver of a system does it.
    const std::string make = "PATH=$PATH:/usr/sbin:/sbin; truncate -s 256M '" + image + "' && mkfs.vfat -s 64 '" +
                             image + "' >/dev/null 2>&1";
    if (access("/dev/fuse", R_OK | W_OK) != 0 || std::system(make.c_str()) != 0)
      GTEST_SKIP() << "cannot make a FAT image for FUSE here (needs /dev/fuse and dosfstools, as "
                      ".ci/run installs): not tested on FAT";
    // In the foreground, single-threaded (fusefat's directory code is not
    // safe against itself), and ended by this test.
    fusefat_ = fork();
    if (fusefat_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("fusefat", "fusefat", "-f", "-s", "-o", "rw+", image.c_str(), mount_.c_str(), nullptr);
      _exit(127);
    }
    struct stat top {}, below {};
    for (int tries = 0; tries < 500 && !mounted_; ++tries) {
      mounted_ = stat(work_.Path().c_str(), &top) == 0 && stat(mount_.c_str(), &below) == 0 &&
                 top.st_dev != below.st_dev;
      if (!mounted_) usleep(10000);
      if (waitpid(fusefat_, nullptr, WNOHANG) == fusefat_) {
        fusefat_ = -1;
        break;
      }
    }
    if (!mounted_) GTEST_SKIP() << "fusefat could not mount the image here: not tested on FAT";
  }

  void TearDown() override {
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    if (fusefat_ > 0) {
      kill(fusefat_, SIGTERM);
      for (int tries = 0; tries < 200 && waitpid(fusefat_, nullptr, WNOHANG) == 0; ++tries) usleep(10000);
      if (kill(fusefat_, SIGKILL) == 0) waitpid(fusefat_, nullptr, 0);
    }
  }

  ChildEnd Run(const std::vector<std::string>& args, const std::string& cwd, int signal = 0,
               long delay_us = 0) {
    ChildPlan plan;
    plan.cwd = cwd;
    plan.logs = logs_;
    plan.signal = signal;
    plan.delay_us = delay_us;
    return RunChild(args, plan);
  }

  TempDir work_;
  std::string mount_, logs_;
  bool mounted_ = false;
  pid_t fusefat_ = -1;
};

// FROMDIR and TODIR both on the FAT: every pair goes by two plain renames,
// and no kill may leave a ticket behind its data file for good.
TEST_F(FatTest, KilledRenameRunsStrandNoTicket) {
  const uint64_t seed = static_cast<uint64_t>(EnvNumber("VOSTREL_FAT_SEED", std::random_device{}()));
  const long budget = EnvNumber("VOSTREL_FAT_KILLS", kSanitized ? 20 : 40);
  std::mt19937_64 rng(seed);
  // Each episode in directories of its own, walked whole: the listing lies
  // on the FAT too.
  Layout layout;
  int episode = 0;
  auto plant = [&] {
    const std::string root = mount_ + "/e" + std::to_string(episode++);
    layout = {root, root + "/in", root + "/out", root, logs_};
    MakeDirs(layout.from);
    MakeDirs(layout.to);
    PlantedSet set;
    for (int i = 0; i < 40; ++i) {
      char ticket[16], data[16];
      std::snprintf(ticket, sizeof ticket, "T%04d.TIC", i);
      std::snprintf(data, sizeof data, "D%04d.BIN", i);
      const int64_t size = std::uniform_int_distribution<int64_t>(1, i % 8 == 0 ? 256 << 10 : 16 << 10)(rng);
      set.AddPair(layout.from, ticket, data, size, static_cast<unsigned>(rng()));
    }
    return set;
  };
  auto args = [&] { return std::vector<std::string>{layout.from, layout.to}; };

  int kills = 0, episodes = 0, stranded = 0, parted_between = 0, records_seen = 0;
  auto started = std::chrono::steady_clock::now();
  PlantedSet set = plant();
  ChildEnd first = Run(args(), layout.cwd);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  const long full_run_us = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - started).count();
  while (kills < budget && !HasFailure()) {
    set = plant();
    ++episodes;
    // As the crash test does: a quarter of a whole run at first, longer
    // each time a kill came before anything moved.
    double range_us = std::max(200.0, full_run_us / 4.0);
    std::string where = CheckTree(set, layout, *std::make_unique<HashCache>()).where;
    for (int runs = 0;; ++runs) {
      ASSERT_LT(runs, 300) << "the runs make no progress";
      const long delay = std::uniform_int_distribution<long>(0, static_cast<long>(range_us))(rng);
      ChildEnd end = Run(args(), layout.cwd, SIGKILL, delay);
      HashCache fresh;  // FAT gives new inode numbers: nothing is taken from an earlier look
      TreeReport now = CheckTree(set, layout, fresh);
      ASSERT_TRUE(now.faults.empty()) << "seed " << seed << ", after kill " << kills << ":" << Faults(now);
      if (end.exit_status == 0) {
        EXPECT_EQ(now.pairs_pending, 0);
        EXPECT_EQ(now.records_in_to, 0) << "a record outlived a finished run";
        EXPECT_EQ(now.duplicate_tickets + now.duplicate_data, 0);
        stranded += now.orphaned_tickets;
        EXPECT_EQ(now.pairs_moved, 40) << "seed " << seed;
        break;
      }
      ASSERT_TRUE(end.Signalled(SIGKILL)) << "exit " << end.exit_status << ": " << end.err;
      ++kills;
      parted_between += now.orphaned_tickets > 0;
      if (now.where == where) range_us *= 1.5;
      where = now.where;
      records_seen += now.records_in_to > 0;
    }
  }
  EXPECT_EQ(stranded, 0) << "tickets left in FROMDIR with their data files in TODIR, seed " << seed;
  std::printf("[fat] seed %llu: %d SIGKILLs of rename runs on a FAT through FUSE in %d episodes of 40 "
              "pairs; a pair stood parted after %d kills and a record of a pair under way after %d; "
              "tickets stranded once the runs finished: %d\n",
              static_cast<unsigned long long>(seed), kills, episodes, parted_between, records_seen, stranded);
}

// A copy onto the FAT from elsewhere: the file system refuses the mode, and
// keeps the time stamp in two-second steps; the copy still goes, and a run
// after it finds nothing left to do.
TEST_F(FatTest, ACopyOntoItTakesTheModeItGives) {
  const std::string in = work_.MakeDir("in");
  const std::string out = mount_ + "/out";
  MakeDirs(out);
  const std::string bytes = DataBytes(3 * 12288 + 17, 9);
  WriteFile(in + "/x.tic", TicketText("X.ZIP"));
  WriteFile(in + "/X.ZIP", bytes);
  ASSERT_TRUE(SetMode(in + "/X.ZIP", 0640));
  ASSERT_TRUE(SetStamp(in + "/X.ZIP", 1700000001, 123456789));

  ChildEnd end = Run({"in", out}, work_.Path());  // "IN" against "/T": a copy
  ASSERT_EQ(end.exit_status, 0) << end.err;
  EXPECT_EQ(ReadFile(out + "/X.ZIP"), bytes);
  EXPECT_EQ(ReadFile(out + "/x.tic"), TicketText("X.ZIP"));
  EXPECT_FALSE(PathExists(in + "/X.ZIP"));
  EXPECT_FALSE(PathExists(in + "/x.tic"));
  struct stat st {};
  ASSERT_EQ(stat((out + "/X.ZIP").c_str(), &st), 0);
  EXPECT_LE(std::llabs(static_cast<long long>(st.st_mtim.tv_sec) - 1700000001), 2);
  for (const std::string& name : Entries(out)) EXPECT_FALSE(name.front() == '.') << name;

  ChildEnd again = Run({"in", out}, work_.Path());
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(ReadFile(out + "/X.ZIP"), bytes);
}

}  // namespace
}  // namespace vostrel
