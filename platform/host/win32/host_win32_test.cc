// The Win32 host against the real Win32 calls (under Wine on the build
// machine): what it alone does, beside what every host does
// (platform/host/host_contract_test.cc): long paths, names that are not
// UTF-8, drives and devices, the read-only attribute against a plain
// delete, sharing, hidden files, leases and locks.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <thread>

#include "platform/host/host.h"
#include "platform/host/win32/win_paths.h"
#include "testing/small_volume.h"
#include "testing/test_files.h"
#include "testing/unlinked.h"
#include "testing/win32/wide.h"

namespace vostrel {
namespace {

TEST(WinPaths, EveryFormBecomesOneLongPath) {
  const struct {
    const char* path;
    const char* current;
    const char* expected;
  } cases[] = {
      {"C:\\FIDO\\IN", "D:\\", "\\\\?\\C:\\FIDO\\IN"},
      {"C:/x/./y/../z/", "D:\\", "\\\\?\\C:\\x\\z"},
      {"C:\\..\\..", "D:\\", "\\\\?\\C:\\"},
      {"\\\\server\\share\\a\\..\\..\\b", "D:\\", "\\\\?\\UNC\\server\\share\\b"},
      {"//server/share/in", "D:\\", "\\\\?\\UNC\\server\\share\\in"},
      {"in/x.tic", "C:\\work", "\\\\?\\C:\\work\\in\\x.tic"},
      {".", "C:\\work", "\\\\?\\C:\\work"},
      {"", "C:\\work", "\\\\?\\C:\\work"},
      {"..\\out", "C:\\work\\in", "\\\\?\\C:\\work\\out"},
      {"\\top", "D:\\work", "\\\\?\\D:\\top"},
      {"E:name", "D:\\work", "\\\\?\\E:\\name"},
      {"d:name", "D:\\work", "\\\\?\\D:\\work\\name"},
      {"x", "\\\\?\\C:\\long", "\\\\?\\C:\\long\\x"},
      {"x", "\\\\?\\UNC\\srv\\sh\\d", "\\\\?\\UNC\\srv\\sh\\d\\x"},
      {"C:\\in\\con.tic", "D:\\", "\\\\.\\CON"},
      {"nul", "C:\\work", "\\\\.\\NUL"},
      {"C:\\con\\x.tic", "D:\\", "\\\\?\\C:\\con\\x.tic"},
      {"\\\\?\\C:\\in\\CON", "D:\\", "\\\\?\\C:\\in\\CON"},
      {"x", "relative", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.current);
    EXPECT_EQ(c.expected, LongPath(c.path, c.current));
  }
}

class WinHostTest : public ::testing::Test {
 protected:
  NameAt At(const std::string& name) {
    names_.push_back(name);
    return NameAt{-1, tmp_.Path(), names_.back()};
  }

  void Make(const std::string& name, const std::string& text) {
    int fd = host_.OpenAt(ByPath(tmp_.At(name)), kOpenReadWrite | kOpenCreate | kOpenExclusive, 0666);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(static_cast<int64_t>(text.size()), host_.Write(fd, text.data(), text.size()));
    ASSERT_EQ(0, host_.Close(fd));
  }

  std::string Text(const std::string& name) {
    int fd = host_.OpenAt(ByPath(tmp_.At(name)), kOpenRead, 0);
    if (fd < 0) return "error " + std::to_string(-fd);
    char buffer[256];
    int64_t got = host_.Read(fd, buffer, sizeof buffer);
    host_.Close(fd);
    return got < 0 ? "error " + std::to_string(-got) : std::string(buffer, static_cast<size_t>(got));
  }

  Host& host_ = SystemHost();
  TempDir tmp_;
  std::deque<std::string> names_;  // what At's names refer to
};

TEST_F(WinHostTest, NamesThatAreNoUtf8AndDirectoryHandles) {
  // Every name here is Unicode: bytes that are no UTF-8 name nothing, and make nothing.
  HostStat none;
  EXPECT_EQ(-kNoEntry, host_.LstatAt(At("\x81.zip"), &none));
  EXPECT_EQ(-kInvalid, host_.OpenAt(At("\x81.zip"), kOpenReadWrite | kOpenCreate, 0666));
  int dir = host_.OpenAt(ByPath(tmp_.Path()), kOpenRead | kOpenDirectory, 0);
  ASSERT_GE(dir, 0);
  HostStat st;
  EXPECT_EQ(0, host_.Fstat(dir, &st));
  EXPECT_EQ(FileKind::Directory, st.kind);
  char byte;
  EXPECT_EQ(-kIsDirectory, host_.Read(dir, &byte, 1));
  EXPECT_EQ(-kInvalid, host_.Fsync(dir));  // nothing to flush
  EXPECT_EQ(0, host_.Close(dir));
  EXPECT_EQ(-kBadHandle, host_.Close(dir));
}

TEST_F(WinHostTest, ListsADirectoryAskedForInAnyCase) {
  tmp_.MakeDir("Sub");
  std::vector<HostDirEntry> entries;
  EXPECT_EQ(0, host_.ListDir(tmp_.At("sub"), &entries));
  EXPECT_TRUE(entries.empty());
}

TEST_F(WinHostTest, NoCopyInsideTheHost) {
  Make("a.txt", "a");
  int fd = host_.OpenAt(At("a.txt"), kOpenRead, 0);
  ASSERT_GE(fd, 0);
  char buffer[4];
  EXPECT_EQ(-kNotSupported, host_.CopyRange(fd, fd, sizeof buffer));  // the caller copies
  host_.Close(fd);
}

// The name opened, its id asked of the handle, the very file removed. A
// plain delete still refuses a read-only file, and a file its writer shares
// with no deleter is refused too (after the wait for a scanner); a reader
// that lets others delete holds nothing up.
TEST_F(WinHostTest, UnlinkIfSameAtAndTheFilesOthersHold) {
  Make("r.txt", "r");
  ASSERT_EQ(0, host_.LinkAt(At("r.txt"), At("r2.txt")));
  ASSERT_TRUE(SetMode(tmp_.At("r.txt"), 0444));
  EXPECT_EQ(kRemoved, UnlinkIfSame(host_, At("r.txt"), FileStat(tmp_.At("r2.txt")).id));
  EXPECT_EQ(-kAccess, host_.UnlinkAt(At("r2.txt")));  // a plain delete still refuses it

  Make("held.txt", "h");
  const std::wstring wide = Wide(tmp_.At("held.txt"));
  HANDLE writer = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ(UnlinkFailed(kWouldBlock), UnlinkIfSame(host_, At("held.txt"), FileStat(tmp_.At("held.txt")).id));
  CloseHandle(writer);
  EXPECT_EQ("h", Text("held.txt"));
  HANDLE reader = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  EXPECT_EQ(kRemoved, UnlinkIfSame(host_, At("held.txt"), FileStat(tmp_.At("held.txt")).id));
  CloseHandle(reader);
  EXPECT_EQ("error 2", Text("held.txt"));
}

TEST_F(WinHostTest, ReadOnlyAttributeRefusesDeletionAndWriting) {
  Make("r.txt", "r");
  int fd = host_.OpenAt(At("r.txt"), kOpenReadWrite, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, host_.SetPermissions(fd, 0444));
  host_.Close(fd);
  HostStat st;
  ASSERT_EQ(0, host_.LstatAt(At("r.txt"), &st));
  EXPECT_TRUE(st.read_only);
  EXPECT_EQ(0444u, st.permissions);
  EXPECT_EQ(-kAccess, host_.UnlinkAt(At("r.txt")));
  fd = host_.OpenAt(At("r.txt"), kOpenRead, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, host_.Close(fd));
}

// The run's lock files are hidden, as dot-names are on POSIX: made so, and
// one an older run left visible is hidden when opened for writing.
TEST_F(WinHostTest, AFileOpenedHiddenIsHidden) {
  auto hidden = [&](const std::string& name) {
    const DWORD attributes = GetFileAttributesW(Wide(tmp_.At(name)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  };
  // Wine keeps the attribute only where the file system keeps extended attributes.
  HANDLE probe = CreateFileW(Wide(tmp_.At("probe")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, probe);
  CloseHandle(probe);
  if (!hidden("probe")) GTEST_SKIP() << "this file system keeps no hidden attribute";

  int fd = host_.OpenAt(ByPath(tmp_.At("made.lock")), kOpenReadWrite | kOpenCreate | kOpenHidden, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, host_.Close(fd));
  EXPECT_TRUE(hidden("made.lock"));

  Make("old.lock", "");
  EXPECT_FALSE(hidden("old.lock"));
  fd = host_.OpenAt(ByPath(tmp_.At("old.lock")), kOpenRead | kOpenHidden, 0);  // only looked at: left as it is
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, host_.Close(fd));
  EXPECT_FALSE(hidden("old.lock"));
  fd = host_.OpenAt(ByPath(tmp_.At("old.lock")), kOpenReadWrite | kOpenCreate | kOpenHidden, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, host_.Close(fd));
  EXPECT_TRUE(hidden("old.lock"));
}

TEST_F(WinHostTest, DriveLettersAndDrivesThatAreNotThere) {
  HostStat st;
  ASSERT_EQ(0, host_.LstatAt(ByPath("z:/TMP"), &st));  // Wine's Z: is the Unix root
  EXPECT_EQ(FileKind::Directory, st.kind);
  EXPECT_EQ(0777u, st.permissions);
  DWORD drives = GetLogicalDrives();
  char missing = 0;
  for (char letter = 'Q'; letter <= 'Y' && !missing; ++letter)
    if (!(drives & (1u << (letter - 'A')))) missing = letter;
  ASSERT_NE(0, missing);
  const std::string root = std::string(1, missing) + ":\\";
  EXPECT_EQ(-kNoEntry, host_.LstatAt(ByPath(root + "FIDO"), &st));
  EXPECT_EQ(-kNoEntry, host_.OpenAt(ByPath(root + "FIDO\\IN"), kOpenLookOnly | kOpenDirectory, 0));
}

TEST_F(WinHostTest, RelativePathsTakeTheCurrentDirectory) {
  wchar_t before[MAX_PATH + 1];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(tmp_.Path()).c_str()));
  std::string current;
  EXPECT_EQ(0, host_.CurrentDir(&current));
  int fd = host_.OpenAt(ByPath("rel.txt"), kOpenReadWrite | kOpenCreate | kOpenExclusive, 0666);
  EXPECT_GE(fd, 0);
  host_.Close(fd);
  HostStat st;
  EXPECT_EQ(0, host_.LstatAt(ByPath("./sub/../rel.txt"), &st));
  SetCurrentDirectoryW(before);
  EXPECT_EQ(FileStat(tmp_.At("rel.txt")).id, FileStat(current + "/rel.txt").id);
}

// CON itself needs a console, which a test run has not always got; NUL is
// a device on every Windows.
TEST_F(WinHostTest, DeviceNamesOpenAsOther) {
  for (const std::string& name : {std::string("NUL"), tmp_.At("nul.tic")}) {
    SCOPED_TRACE(name);
    int fd = host_.OpenAt(ByPath(name), kOpenLookOnly, 0);
    ASSERT_GE(fd, 0);
    HostStat st;
    EXPECT_EQ(0, host_.Fstat(fd, &st));
    EXPECT_EQ(FileKind::Other, st.kind);
    host_.Close(fd);
  }
}

TEST_F(WinHostTest, ReadLeaseKeepsWritersOut) {
  Make("d.zip", "data");
  int writer = host_.OpenAt(ByPath(tmp_.At("d.zip")), kOpenReadWrite, 0);
  ASSERT_GE(writer, 0);
  int reader = host_.OpenAt(ByPath(tmp_.At("d.zip")), kOpenRead | kOpenNoFollow, 0);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(-kWouldBlock, host_.TakeReadLease(reader));
  EXPECT_EQ(0, host_.ReadLeaseHeld(reader));
  host_.Close(writer);
  EXPECT_EQ(0, host_.TakeReadLease(reader));
  EXPECT_EQ(1, host_.ReadLeaseHeld(reader));
  EXPECT_EQ(-kWouldBlock, host_.OpenAt(ByPath(tmp_.At("D.ZIP")), kOpenReadWrite, 0));
  // The held file may still be renamed, as a move does.
  EXPECT_EQ(0, host_.RenameNoReplaceAt(ByPath(tmp_.At("d.zip")), ByPath(tmp_.At("moved.zip"))));
  char buffer[8];
  EXPECT_EQ(4, host_.Read(reader, buffer, sizeof buffer));
  host_.Close(reader);
  writer = host_.OpenAt(ByPath(tmp_.At("moved.zip")), kOpenReadWrite, 0);
  EXPECT_GE(writer, 0);
  host_.Close(writer);
}

TEST_F(WinHostTest, AMomentarySharingViolationIsWaitedOutALastingOneIsWouldBlock) {
  Make("scanned.zip", "x");
  const std::wstring wide = Wide(tmp_.At("scanned.zip"));
  const auto open_sharing_nothing = [&] {
    return CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE scanner = open_sharing_nothing();  // a virus scanner's look
  ASSERT_NE(INVALID_HANDLE_VALUE, scanner);
  std::thread done([&] {
    Sleep(150);
    CloseHandle(scanner);
  });
  int fd = host_.OpenAt(ByPath(tmp_.At("scanned.zip")), kOpenRead, 0);
  done.join();
  EXPECT_GE(fd, 0);
  host_.Close(fd);

  HANDLE writer = open_sharing_nothing();  // a writer that shares nothing, and stays
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ(-kWouldBlock, host_.OpenAt(ByPath(tmp_.At("scanned.zip")), kOpenRead, 0));
  EXPECT_EQ(-kWouldBlock,
            host_.RenameNoReplaceAt(ByPath(tmp_.At("scanned.zip")), ByPath(tmp_.At("moved.zip"))));
  CloseHandle(writer);
  EXPECT_EQ(0, host_.RenameNoReplaceAt(ByPath(tmp_.At("scanned.zip")), ByPath(tmp_.At("moved.zip"))));
}

TEST_F(WinHostTest, LocksKeepOtherHandlesOutAndWaitsComeBackForAStop) {
  int dir = host_.OpenAt(ByPath(tmp_.Path()), kOpenRead | kOpenDirectory, 0);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(-kNotSupported, host_.Flock(dir, false));  // the caller locks a file instead
  host_.Close(dir);

  int first = host_.OpenAt(ByPath(tmp_.At("lock")), kOpenReadWrite | kOpenCreate, 0666);
  int second = host_.OpenAt(ByPath(tmp_.At("LOCK")), kOpenReadWrite, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(0, host_.Flock(first, false));
  EXPECT_EQ(-kWouldBlock, host_.Flock(second, false));
  ULONGLONG began = GetTickCount64();
  EXPECT_EQ(-kInterrupted, host_.Flock(second, true));
  EXPECT_LT(GetTickCount64() - began, 2000u);
  host_.Close(first);
  EXPECT_EQ(0, host_.Flock(second, true));
  host_.Close(second);

  first = host_.OpenAt(ByPath(tmp_.At("queue")), kOpenReadWrite | kOpenCreate, 0666);
  second = host_.OpenAt(ByPath(tmp_.At("queue")), kOpenReadWrite, 0);
  const int64_t place = int64_t{1} << 39;  // past the end, as the queue's places are
  EXPECT_EQ(0, host_.LockRange(first, place, 1, false));
  EXPECT_EQ(0, host_.LockRange(second, place + 1, 1, false));
  EXPECT_EQ(-kWouldBlock, host_.LockRange(second, place, 1, false));
  host_.Close(first);
  host_.Close(second);
}

TEST_F(WinHostTest, DirectoryAccessOfAFile) {
  Make("f", "");
  EXPECT_EQ(-kNotDirectory, host_.Access(tmp_.At("f"), kMaySearch));
}

// A small volume to fill (scripts/windows.sh mounts one), held by this test alone.
TEST_F(WinHostTest, AFullDiskIsNoSpace) {
  SmallVolume volume(tmp_);
  if (volume.Path().empty()) GTEST_SKIP() << volume.WhyNot();
  const std::string path = volume.Path() + "\\host-full.bin";
  int fd = host_.OpenAt(ByPath(path), kOpenReadWrite | kOpenCreate, 0666);
  EXPECT_GE(fd, 0);
  std::string block(64 * 1024, 'x');
  int64_t result = 0;
  for (int i = 0; fd >= 0 && i < 4096 && result >= 0; ++i) result = host_.Write(fd, block.data(), block.size());
  EXPECT_EQ(-kNoSpace, result);
  host_.Close(fd);
  EXPECT_EQ(0, host_.UnlinkAt(ByPath(path)));
}

}  // namespace
}  // namespace vostrel
