// ReadBlock, WriteBlock, CopyBlocks and a rename against a real small file
// system that fills up (a tmpfs, mounted for the test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/dosfiles.h"
#include "testing/small_volume.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

// More than the small volume holds.
constexpr std::size_t kTooMuch = 2 * 1024 * 1024;

// A real small file system that fills up: needs root, as CI has.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (volume.Path().empty()) GTEST_SKIP() << volume.WhyNot();
  }
  void TearDown() override { dos.CloseAll(); }

  TempDir tmp;
  SmallVolume volume{tmp};  // goes after `dos`, whose files are on it
  const std::string& disk = volume.Path();
  DosFiles dos{SystemHost(), {}};
};

TEST_F(SmallDisk, WriteBlockFails61AndClosesTheFile) {
  const std::string data = DataBytes(kTooMuch, 1);
  dos.OpenBinary(disk + "/big", 1);
  EXPECT_EQ(Err::DiskFull, ErrorOf([&] { dos.WriteBlock(1, data.data(), data.size()); }));
  EXPECT_FALSE(dos.IsOpen(1));
  EXPECT_LT(ReadFile(disk + "/big").size(), data.size());
}

TEST_F(SmallDisk, CopyBlocksFails61AndClosesTheFile) {
  const std::string data = DataBytes(kTooMuch, 1);
  dos.OpenBinary(tmp.Make("src", data), 1);
  dos.OpenBinary(disk + "/big", 2);
  EXPECT_EQ(Err::DiskFull, ErrorOf([&] { dos.CopyBlocks(1, 2, static_cast<int64_t>(data.size())); }));
  EXPECT_FALSE(dos.IsOpen(2));
}

TEST_F(SmallDisk, RenameAcrossFileSystemsFails74) {
  std::string source = tmp.Make("x.tic", "t");
  EXPECT_EQ(Err::RenameAcrossDisks, ErrorOf([&] { dos.Rename(source, disk + "/x.tic"); }));
  EXPECT_EQ("t", ReadFile(source));
}

TEST_F(SmallDisk, TempOnAFullDiskLeavesNothingBehind) {
  const std::string data = DataBytes(kTooMuch, 1);
  dos.OpenTemp(disk + "/X.ZIP", 3);
  EXPECT_EQ(Err::DiskFull, ErrorOf([&] { dos.WriteBlock(3, data.data(), data.size()); }));
  dos.DiscardTemp(3);
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(0, SystemHost().ListDir(disk, &entries));
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace vostrel
