// ReadBlock, WriteBlock, CopyBlocks and the stamps, with full disks
// injected (a real one: posix/dosfiles_small_disk_test.cc).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files/dosfiles.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

// Runs block reads, writes, copies and time stamps through a DosFiles on top of a FakeHost,
// against real files in a temporary directory. The tests open files by number, let the calls move
// each file's position, and compare the result with what is then on disk. Faults set on the host
// imitate full disks and kernels that refuse to copy, so both ways of copying and the state a
// failure leaves are checked.
class DosBlocks : public ::testing::Test {
 protected:
  std::string At(const std::string& relative) { return tmp.At(relative); }

  TempDir tmp;
  FakeHost host;
  // Declared last because it refers to host: members are destroyed in reverse order, so dos goes
  // while host and the directory still exist.
  DosFiles dos{host, {}};
};

TEST_F(DosBlocks, ReadBlockPadsPastTheEndWithZeros) {
  dos.OpenBinary(tmp.Make("f", "abcde"), 1);
  char buffer[4];
  dos.ReadBlock(1, buffer, 3);
  EXPECT_EQ("abc", std::string(buffer, 3));
  // Filled with x so that the zeros checked below must come from ReadBlock. The position is now 3
  // of 5, so a read of 4 gets "de" and two bytes of padding.
  std::memset(buffer, 'x', sizeof buffer);
  dos.ReadBlock(1, buffer, 4);
  EXPECT_EQ(std::string("de\0\0", 4), std::string(buffer, 4));
  EXPECT_EQ(5, dos.FileLength(1));
}

TEST_F(DosBlocks, WritesReachTheFileAtOnce) {
  dos.OpenBinary(At("out"), 1);
  dos.WriteBlock(1, "hello", 5);
  EXPECT_EQ("hello", tmp.Read("out"));  // no buffer kept between calls
  EXPECT_EQ(5, dos.FileLength(1));
}

TEST_F(DosBlocks, StampsKeepNanosecondsThroughTheClose) {
  dos.OpenBinary(tmp.Make("src", "x"), 1);
  dos.OpenBinary(At("dst"), 2);
  dos.SetFileStamp(1, FileStamp{1'000'000'000, 123'456'700});
  FileStamp stamp = dos.GetFileStamp(1);
  EXPECT_EQ((FileStamp{1'000'000'000, 123'456'700}), stamp);
  dos.WriteBlock(2, "x", 1);
  // Set after the write, which would itself move the modification time.
  dos.SetFileStamp(2, stamp);
  dos.CloseFile(2);
  dos.OpenBinary(At("dst"), 2);
  EXPECT_EQ(stamp, dos.GetFileStamp(2));
  EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { dos.SetFileStamp(2, FileStamp{0, -5}); }));
}

TEST_F(DosBlocks, CopyBlocksFromThePositionsWithOrWithoutTheKernel) {
  const std::string source = DataBytes(700 * 1024 + 3, 1);  // more than one fallback buffer
  tmp.Make("src", source);
  struct Case {
    const char* what;
    int copy_error;  // -1: the kernel copies
  };
  const Case cases[] = {
      {"kernel copy", -1},          {"across file systems", kCrossDevice}, {"no such call", kNotImplemented},
      {"not for these files", kInvalid}, {"not supported", kNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.ClearFaults();
    if (c.copy_error >= 0) host.FailCall(HostCall::CopyRange, c.copy_error);
    dos.OpenBinary(At("src"), 1);
    dos.OpenBinary(At("dst"), 2);
    char skip[10];
    // Puts the positions at 10 and 4, so that a copy starting from offset 0 in either file would
    // show in the final comparison.
    dos.ReadBlock(1, skip, sizeof skip);
    dos.WriteBlock(2, "HEAD", 4);
    host.ResetCalls();
    // In pieces, as the copier moves a file: a refusal is heard once a copy.
    const int64_t first = 256 * 1024, rest = static_cast<int64_t>(source.size() - 10) - first;
    // This piece is 262,144 bytes, exactly one fallback buffer; the next is 716,803 - 10 - 262,144
    // = 454,649 bytes, which needs the buffer twice.
    dos.CopyBlocks(1, 2, first);
    dos.CopyBlocks(1, 2, rest);
    if (c.copy_error >= 0) {
      // The second CopyBlocks goes straight to reading and writing.
      EXPECT_EQ(host.Calls(HostCall::CopyRange), 1);
    }
    dos.WriteBlock(2, "TAIL", 4);  // both positions moved on
    dos.CloseFile(1);
    dos.CloseFile(2);
    EXPECT_TRUE(tmp.Read("dst") == "HEAD" + source.substr(10) + "TAIL");
    dos.Delete(At("dst"));
  }
}

TEST_F(DosBlocks, CopyPastTheSourcesEndPadsWithZeros) {
  dos.OpenBinary(tmp.Make("src", "abc"), 1);
  dos.OpenBinary(At("dst"), 2);
  dos.CopyBlocks(1, 2, 6);
  EXPECT_EQ(std::string("abc\0\0\0", 6), tmp.Read("dst"));
}

TEST_F(DosBlocks, FullDiskAtByteNClosesTheFile) {
  struct Case {
    const char* what;
    bool copy;        // CopyBlocks rather than WriteBlock
    int copy_error;   // for CopyBlocks: -1 the kernel copies, else it refuses with this
    int disk_error;
  };
  const Case cases[] = {
      {"write, no space", false, -1, kNoSpace},
      {"write, over quota", false, -1, kQuota},
      {"write, too large", false, -1, kTooBig},
      {"kernel copy", true, -1, kNoSpace},
      {"copy by read and write", true, kCrossDevice, kNoSpace},
  };
  const std::string data = DataBytes(100'000, 1);
  tmp.Make("src", data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.ClearFaults();
    // Of the 100,000 bytes, dst takes 12,345 before disk_error comes, so each case fails part way
    // through.
    host.FillDiskAfter(12'345, "dst", c.disk_error);
    if (c.copy_error >= 0) host.FailCall(HostCall::CopyRange, c.copy_error);
    dos.OpenBinary(At("src"), 1);
    dos.OpenBinary(At("dst"), 2);
    Err error = ErrorOf([&] {
      if (c.copy)
        dos.CopyBlocks(1, 2, static_cast<int64_t>(data.size()));
      else
        dos.WriteBlock(2, data.data(), data.size());
    });
    EXPECT_EQ(Err::DiskFull, error);
    EXPECT_FALSE(dos.IsOpen(2));
    EXPECT_EQ(data.substr(0, 12'345), tmp.Read("dst"));  // left partial, as DOS leaves it
    // Only the source is left to close: the failure has closed 2 already.
    dos.CloseFile(1);
    dos.Delete(At("dst"));
  }
  EXPECT_TRUE(host.OpenPaths().empty());
}

TEST_F(DosBlocks, AWriteThatTakesNothingIsAFullDisk) {
  dos.OpenBinary(At("dst"), 2);
  // Error 0 makes the write report no bytes taken and no error; a loop that merely tried the rest
  // again would never end.
  host.FailCall(HostCall::Write, 0);
  EXPECT_EQ(Err::DiskFull, ErrorOf([&] { dos.WriteBlock(2, "abc", 3); }));
  EXPECT_FALSE(dos.IsOpen(2));
}

TEST_F(DosBlocks, OtherFailures) {
  dos.OpenBinary(tmp.Make("src", "abc"), 1);
  dos.OpenBinary(At("dst"), 2);
  dos.OpenInput(At("src"), 3);
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.WriteBlock(3, "x", 1); }));  // open for lines
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.CopyBlocks(1, 9, 1); }));
  EXPECT_EQ(Err::IllegalFunctionCall, ErrorOf([&] { dos.CopyBlocks(1, 2, -1); }));
  host.FailCall(HostCall::Read, kIO, "src", 0, 1);
  char buffer[3];
  EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.ReadBlock(1, buffer, 3); }));
  host.FailCall(HostCall::CopyRange, kIO, "", 0, 1);
  // An I/O error is not a refusal like kCrossDevice, so the copy fails instead of falling back to
  // read and write.
  EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.CopyBlocks(1, 2, 3); }));
  host.FailCall(HostCall::Write, kIO, "", 0, 1);
  EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.WriteBlock(2, "x", 1); }));
}

}  // namespace
}  // namespace vostrel
