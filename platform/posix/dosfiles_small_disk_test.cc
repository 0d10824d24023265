// READBLOCK, WRITEBLOCK, COPYBLOCKS and a rename against a real small file
// system that fills up (a tmpfs, mounted for the test).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfiles.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

// A real small file system that fills up: needs root, as CI has.
class SmallDisk : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown still runs, so `mounted` tells it
  // whether there is anything to unmount.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    disk = tmp.MakeDir("disk");
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted = true;
  }
  void TearDown() override {
    // Files still open on the small disk are closed before it is unmounted; MNT_DETACH takes it
    // out of the tree even if something keeps it busy.
    dos.CLOSEALL();
    if (mounted) {
      EXPECT_EQ(0, umount2(disk.c_str(), MNT_DETACH)) << std::strerror(errno);
    }
  }

  TempDir tmp;
  std::string disk;
  bool mounted = false;
  DosFiles dos{SystemHost(), {}};
};

TEST_F(SmallDisk, WriteBlockFails61AndClosesTheFile) {
  // 1 MiB is four times the 256 KiB the disk holds, so the write must run out of room.
  const std::string data = Pattern(1024 * 1024);
  dos.OPENBINARY(disk + "/big", 1);
  EXPECT_EQ(Err::DiskFull, ErrorOf([&] { dos.WRITEBLOCK(1, data.data(), data.size()); }));
  EXPECT_FALSE(dos.ISOPEN(1));
  EXPECT_LT(ReadFile(disk + "/big").size(), data.size());
}

TEST_F(SmallDisk, CopyBlocksFails61AndClosesTheFile) {
  const std::string data = Pattern(1024 * 1024);
  // The source lies outside the small disk, so only the destination can fill up.
  dos.OPENBINARY(tmp.Make("src", data), 1);
  dos.OPENBINARY(disk + "/big", 2);
  EXPECT_EQ(Err::DiskFull, ErrorOf([&] { dos.COPYBLOCKS(1, 2, static_cast<int64_t>(data.size())); }));
  EXPECT_FALSE(dos.ISOPEN(2));
}

TEST_F(SmallDisk, RenameAcrossFileSystemsFails74) {
  // The source's directory and the mounted disk are different file systems, which a plain rename
  // cannot cross; the source must survive the refusal.
  std::string source = tmp.Make("x.tic", "t");
  EXPECT_EQ(Err::RenameAcrossDisks, ErrorOf([&] { dos.RENAMEFILE(source, disk + "/x.tic"); }));
  EXPECT_EQ("t", ReadFile(source));
}

TEST_F(SmallDisk, TempOnAFullDiskLeavesNothingBehind) {
  const std::string data = Pattern(1024 * 1024);
  dos.OPENTEMP(disk + "/X.ZIP", 3);
  EXPECT_EQ(Err::DiskFull, ErrorOf([&] { dos.WRITEBLOCK(3, data.data(), data.size()); }));
  // The discard comes after the failed write and must still clean up. ListDir leaves out "." and
  // "..", so an empty list means that neither a temporary file nor X.ZIP remains.
  dos.DISCARDTEMP(3);
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(0, SystemHost().ListDir(disk, &entries));
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace vostrel
