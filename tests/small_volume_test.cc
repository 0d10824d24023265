// Whole runs onto another, small volume: a rename across volumes falls back
// to a copy, and a full disk ends the run with nothing partial left.
#include "testing/scenario.h"
#include "testing/small_volume.h"

namespace vostrel {
namespace {

class SmallVolumeTest : public Scenario {
 protected:
  void SetUp() override {
    if (volume_.Path().empty()) GTEST_SKIP() << volume_.WhyNot();
    mount_ = volume_.Path();
  }
  SmallVolume volume_{dir_};
  std::string mount_;
};

TEST_F(SmallVolumeTest, ARenameAcrossFileSystemsCopiesInstead) {
  Pair("x.tic", "X.ZIP", 30000);
  const std::string bytes = dir_.Read("in/X.ZIP");
  ASSERT_NE(FileStat(In()).id.volume, FileStat(mount_).id.volume);
  // Both absolute: on POSIX both begin with "/t", so a rename is tried first
  // (on Win32 "C:" against "Z:" copies from the start).
  ProgramResult r = Run({In(), mount_});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(ReadFile(mount_ + "/X.ZIP"), bytes);
  EXPECT_TRUE(PathExists(mount_ + "/x.tic"));
  EXPECT_FALSE(dir_.Exists("in/X.ZIP"));
  EXPECT_NE(r.out.find("Moving "), std::string::npos);
}

TEST_F(SmallVolumeTest, AFullDiskEndsTheRunWithNothingPartialLeft) {
  Pair("a.tic", "A.ZIP", 100000);
  Pair("b.tic", "B.ZIP", 2000000);  // more than the disk holds
  Pair("c.tic", "C.ZIP", 1000);
  ProgramResult r = Run({In(), mount_});
  EXPECT_EQ(r.exit_status, 61) << r.err;
  EXPECT_NE(r.err.find("Disk full"), std::string::npos) << r.err;
  EXPECT_TRUE(PathExists(mount_ + "/A.ZIP"));
  EXPECT_TRUE(PathExists(mount_ + "/a.tic"));
  EXPECT_FALSE(PathExists(mount_ + "/B.ZIP"));
  EXPECT_FALSE(PathExists(mount_ + "/b.tic"));
  EXPECT_TRUE(dir_.Exists("in/b.tic"));
  EXPECT_EQ(dir_.Read("in/B.ZIP").size(), 2000000u);
  EXPECT_TRUE(dir_.Exists("in/c.tic"));
  // Nothing else stands on the disk: no partial file, no temporary copy.
  EXPECT_EQ(NamesIn(mount_), (std::vector<std::string>{"A.ZIP", "a.tic"}));
}


}  // namespace
}  // namespace vostrel
