// Files and directories the program may not change: a read-only data file or
// ticket, a directory without write permission (0555), a file system mounted
// read-only. Each run must end with error 70 and its message, with every file
// whole in one of the two directories, and a run after the protection is
// lifted must move the pair.
//
// Directory permissions do not bind root, so where the test runs as root
// those runs are made as the user nobody; a read-only mount binds root too.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "testing/linux/tmpfs.h"
#include "testing/test_files.h"
#include "tests/linux/reliability_child.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

enum class Path { Rename, RenameAcrossFileSystems, Copy };

struct Protection {
  const char* name;
  Path path;
  const char* protect;  // "in/B.BIN", "in/B.TIC": chmod 0444; "in", "out": chmod 0555
  bool read_only_mount;  // instead: `protect` ("in" or "out") is a tmpfs mounted read-only
};

const Protection kProtections[] = {
    {"read_only_data_file_copy", Path::Copy, "in/B.BIN", false},
    {"read_only_data_file_across_file_systems", Path::RenameAcrossFileSystems, "in/B.BIN", false},
    {"read_only_ticket_across_file_systems", Path::RenameAcrossFileSystems, "in/B.TIC", false},
    {"read_only_todir_rename", Path::Rename, "out", false},
    {"read_only_todir_copy", Path::Copy, "out", false},
    {"read_only_fromdir_rename", Path::Rename, "in", false},
    {"read_only_fromdir_copy", Path::Copy, "in", false},
    {"read_only_mounted_todir_copy", Path::Copy, "out", true},
    {"read_only_mounted_todir_across_file_systems", Path::RenameAcrossFileSystems, "out", true},
    // The source is opened for writing, which a read-only mount refuses
    // before a byte is copied.
    {"read_only_mounted_fromdir_copy", Path::Copy, "in", true},
    {"read_only_mounted_fromdir_across_file_systems", Path::RenameAcrossFileSystems, "in", true},
};

void PrintTo(const Protection& p, std::ostream* out) { *out << p.name; }

class PermissionTest : public ::testing::TestWithParam<Protection> {
 protected:
  void SetUp() override {
    layout_ = {root_.Path(), root_.MakeDir("in"), root_.MakeDir("out"), root_.Path(),
               root_.MakeDir("logs")};
    const Protection& p = GetParam();
    std::string mount_point;
    if (p.read_only_mount) {
      mount_point = root_.At(p.protect);
    } else if (p.path == Path::RenameAcrossFileSystems) {
      mount_point = layout_.to;
    }
    if (!mount_point.empty() && !tmpfs_.emplace(mount_point, "size=4m").mounted())
      GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    set_.AddPair(layout_.from, "B.TIC", "B.BIN", 30000, 7);
    if (getuid() == 0) {
      // nobody must be able to reach and change everything but what is protected.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.Path()))
        chown(entry.path().c_str(), kNobody, kNobody);
      chown(root_.Path().c_str(), kNobody, kNobody);
    }
    Protect(true);
  }

  void Protect(bool on) {
    const Protection& p = GetParam();
    const std::string path = root_.At(p.protect);
    if (p.read_only_mount) {
      ASSERT_EQ(mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr), 0);
      return;
    }
    const bool dir = std::string(p.protect).find('/') == std::string::npos;
    ASSERT_EQ(chmod(path.c_str(), on ? (dir ? 0555 : 0444) : (dir ? 0755 : 0644)), 0);
  }

  ChildEnd Run() {
    ChildPlan plan;
    plan.cwd = layout_.cwd;
    plan.logs = layout_.logs;
    // The listing is written in cwd, which stays writable; directory
    // permissions are only enforced for a user that is not root.
    plan.unprivileged = true;
    return RunChild(GetParam().path == Path::Copy ? std::vector<std::string>{"in", "out"}
                                                  : std::vector<std::string>{layout_.from, layout_.to},
                    plan);
  }

  TempDir root_;
  Layout layout_;
  std::optional<Tmpfs> tmpfs_;  // on a directory of root_
  PlantedSet set_;
  HashCache cache_;
};

TEST_P(PermissionTest, EndsWithPermissionDeniedAndTheRightsLiftedTheNextRunMoves) {
  const Protection& p = GetParam();
  ChildEnd end = Run();
  ASSERT_NE(end.exit_status, 126) << "the user nobody cannot reach " << root_.Path();
  EXPECT_TRUE(EndedWithError(end, Err::PermissionDenied));
  TreeReport after = CheckTree(set_, layout_, cache_);
  EXPECT_TRUE(after.faults.empty()) << Faults(after);
  EXPECT_EQ(after.temps_in_to + after.temps_in_cwd, 0);
  EXPECT_TRUE(after.listing);
  EXPECT_EQ(after.pairs_pending, 1);
  // Found before anything is copied: nothing stands in both directories.
  EXPECT_EQ(after.duplicate_data, 0) << end.err;

  Protect(false);
  ChildEnd again = Run();
  ASSERT_EQ(again.exit_status, 0) << again.err;
  TreeReport done = CheckTree(set_, layout_, cache_);
  EXPECT_TRUE(done.faults.empty()) << Faults(done);
  EXPECT_EQ(done.pairs_moved, 1);
  std::printf("[permissions] %s: %s", p.name, end.err.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, PermissionTest, ::testing::ValuesIn(kProtections),
                         [](const ::testing::TestParamInfo<Protection>& test_info) {
                           return std::string(test_info.param.name);
                         });

}  // namespace
}  // namespace vostrel
