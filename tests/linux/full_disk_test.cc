// A TODIR that fills up: on a small tmpfs, the copy of the data file or of
// the ticket fails at its first block or a later one. The run must end with
// error 61 and its message, leave no partial file and no temporary copy, keep
// every file whole in one of the two directories, and a run after the disk
// has room again must move what is left.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <optional>

#include "testing/linux/tmpfs.h"
#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/linux/reliability_child.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

constexpr int64_t kPage = 4096;
constexpr int64_t kDataBytes = 200 * 1024;  // sixteen and a bit copy blocks

struct DiskCase {
  const char* name;
  bool rename;        // a run by rename: the rename is refused across file systems, so it copies
  bool ticket_fails;  // else the data file's copy fails
  bool later_block;   // else the first block finds no room
  int64_t inodes;     // when not 0: no room for another file, though bytes are free
};

const DiskCase kDiskCases[] = {
    {"data_first_block_copy", false, false, false, 0},
    {"data_later_block_copy", false, false, true, 0},
    {"ticket_first_block_copy", false, true, false, 0},
    {"ticket_later_block_copy", false, true, true, 0},
    {"data_first_block_rename", true, false, false, 0},
    {"data_later_block_rename", true, false, true, 0},
    {"ticket_first_block_rename", true, true, false, 0},
    {"ticket_later_block_rename", true, true, true, 0},
    // The root directory, the first pair's two files and the run's record
    // of moves take four.
    {"no_file_left_for_the_copy", false, false, false, 4},
};

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

// A ticket of several copy blocks, so its copy can fail past the first.
std::string LongTicket(const std::string& data) {
  std::string text = TicketText(data);
  while (text.size() < 40 * 1024) text += "Desc a long description of the file's content\r\n";
  return text;
}

class FullDiskTest : public ::testing::TestWithParam<DiskCase> {
 protected:
  void SetUp() override {
    layout_ = {root_.Path(), root_.MakeDir("in"), root_.MakeDir("out"), root_.Path(),
               root_.MakeDir("logs")};
    const DiskCase& c = GetParam();
    std::string options = "size=1m";
    if (c.inodes) options += ",nr_inodes=" + std::to_string(c.inodes);
    if (!tmpfs_.emplace(layout_.to, options).mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs as TODIR here (not root?)";
  }

  int64_t FreeBytes() const {
    struct statvfs vfs {};
    statvfs(layout_.to.c_str(), &vfs);
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  }

  // Fills TODIR, below a directory of its own, until `room` bytes are left.
  void LeaveRoom(int64_t room) {
    const int64_t fill = FreeBytes() - room;
    ASSERT_GE(fill, 0);
    set_.AddDecoy(layout_.to + "/fill/filler", std::string(static_cast<size_t>(fill), 'f'));
    ASSERT_EQ(FreeBytes(), room);
  }

  ChildEnd Run() {
    ChildPlan plan;
    plan.cwd = layout_.cwd;
    plan.logs = layout_.logs;
    return RunChild(GetParam().rename ? std::vector<std::string>{layout_.from, layout_.to}
                                      : std::vector<std::string>{"in", "out"},
                    plan);
  }

  TempDir root_;
  Layout layout_;
  std::optional<Tmpfs> tmpfs_;  // on layout_.to
  PlantedSet set_;
  HashCache cache_;
};

TEST_P(FullDiskTest, EndsWithDiskFullAndNothingPartialOrLost) {
  const DiskCase& c = GetParam();
  // A small pair that fits goes first; the second pair meets the full disk.
  set_.AddPair(layout_.from, "A.TIC", "A.BIN", 1000, 1);
  const std::string ticket = c.later_block ? LongTicket("B.BIN") : TicketText("B.BIN");
  set_.AddPair(layout_.from, "B.TIC", "B.BIN", kDataBytes, 2, ticket);
  ASSERT_TRUE(SetStamp(layout_.from + "/A.TIC", 1600000000, 0));

  // Its two files, and the page of the run's record of moves.
  const int64_t first_pair = 3 * kPage;
  if (!c.inodes) {
    int64_t room = first_pair;
    if (c.ticket_fails) room += kDataBytes;
    if (c.later_block) room += c.ticket_fails ? 4 * kPage : 16 * kPage;
    LeaveRoom(room);
    if (HasFatalFailure()) return;
  }

  ChildEnd end = Run();
  EXPECT_TRUE(EndedWithError(end, Err::DiskFull));
  TreeReport after = CheckTree(set_, layout_, cache_);
  EXPECT_TRUE(after.faults.empty()) << Faults(after);
  EXPECT_EQ(after.temps_in_to + after.temps_in_cwd, 0) << "a temporary copy outlived the failure";
  EXPECT_TRUE(after.listing);
  EXPECT_EQ(after.pairs_moved, 1) << "the pair before the full disk stays moved";
  // Both copies are written before either takes its name, so a failing
  // ticket leaves the whole pair in FROMDIR.
  EXPECT_EQ(after.orphaned_tickets, 0);
  EXPECT_EQ(after.pairs_pending, 1);

  // Room again: the next run moves what is left.
  ASSERT_EQ(mount("tmpfs", layout_.to.c_str(), "tmpfs", MS_REMOUNT, "size=8m,nr_inodes=1000"), 0);
  ChildEnd again = Run();
  ASSERT_EQ(again.exit_status, 0) << again.err;
  TreeReport done = CheckTree(set_, layout_, cache_);
  EXPECT_TRUE(done.faults.empty()) << Faults(done);
  EXPECT_EQ(done.pairs_pending, 0);
  EXPECT_EQ(done.pairs_moved, 2);
  EXPECT_EQ(done.orphaned_tickets, 0);
  std::printf("[full disk] %s: %s", c.name, end.err.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDiskTest, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase>& test_info) {
                           return std::string(test_info.param.name);
                         });

}  // namespace
}  // namespace vostrel
