// What the Linux host alone promises, beside what every host does
// (platform/host/host_contract_test.cc): links and FIFOs, the exact mode
// bits, close-on-exec, errno's words, and calls that stay in the directory
// whose handle they are given.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/host.h"
#include "platform/host/linux/host_errno.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

TEST(PosixHost, ListDirAndLstatTellKindsAndIdentities) {
  TempDir tmp;
  Host& host = SystemHost();
  tmp.Make("f", "12");
  tmp.MakeDir("d");
  ASSERT_EQ(0, symlink("f", tmp.At("l").c_str()));
  ASSERT_EQ(0, mkfifo(tmp.At("p").c_str(), 0600));
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(0, host.ListDir(tmp.Path(), &entries));
  std::sort(entries.begin(), entries.end(),
            [](const HostDirEntry& a, const HostDirEntry& b) { return a.name < b.name; });
  std::vector<std::string> names;
  for (const HostDirEntry& entry : entries) names.push_back(entry.name);
  EXPECT_EQ((std::vector<std::string>{"d", "f", "l", "p"}), names);  // no "." or ".."
  const FileKind kinds[] = {FileKind::Directory, FileKind::Regular, FileKind::Link, FileKind::Other};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    HostStat st;
    ASSERT_EQ(0, host.LstatAt(ByPath(tmp.At(entries[i].name)), &st));
    EXPECT_EQ(kinds[i], st.kind);  // a link is not followed
    if (entries[i].kind != FileKind::Unknown) {
      EXPECT_EQ(kinds[i], entries[i].kind);
    }
    struct stat native;
    ASSERT_EQ(0, lstat(tmp.At(entries[i].name).c_str(), &native));
    EXPECT_EQ((FileId{native.st_dev, 0, native.st_ino}), st.id);
  }
}

// The mode bits themselves, where Win32 shows only read-only or not.
TEST(PosixHost, PermissionsAreTheModeBits) {
  TempDir tmp;
  Host& host = SystemHost();
  std::string path = tmp.Make("f", "x");
  int fd = host.OpenAt(ByPath(path), kOpenReadWrite | kOpenNoFollow, 0);
  ASSERT_GE(fd, 0);
  HostStat st;
  for (uint32_t permissions : {0640u, 0444u, 0755u}) {
    ASSERT_EQ(0, host.SetPermissions(fd, permissions));
    ASSERT_EQ(0, host.Fstat(fd, &st));
    EXPECT_EQ(permissions, st.permissions);
  }
  EXPECT_EQ(0, host.Close(fd));
}

TEST(PosixHost, OpenFlagsAndNamesAsStored) {
  TempDir tmp;
  Host& host = SystemHost();
  std::string path = tmp.At("New.Tic");
  int fd = host.OpenAt(ByPath(path), kOpenReadWrite | kOpenCreate | kOpenExclusive, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FD_CLOEXEC, fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(0, host.Close(fd));
  ASSERT_EQ(0, symlink("New.Tic", tmp.At("l").c_str()));
  EXPECT_EQ(-kLoop, host.OpenAt(ByPath(tmp.At("l")), kOpenRead | kOpenNoFollow, 0));
  std::string name;
  EXPECT_EQ(-kNoEntry, host.StoredSpelling(tmp.At("NEW.TIC"), &name));  // no folding here
  EXPECT_FALSE(host.Traits().folds_case);
  EXPECT_TRUE(host.Traits().relinks_held_files);
  EXPECT_EQ('/', host.Traits().separator);
}

// The words of a failure are those strerror gives, so reports read as
// before; an errno the host has no name for is kOther.
TEST(PosixHost, ErrorsKeepTheirNumbersAndWords) {
  for (int error_number : {EPERM, ENOENT, EIO, EAGAIN, EACCES, EEXIST, EXDEV, ENOTDIR, EINVAL, EMFILE,
                           ENOSPC, EROFS, ENAMETOOLONG, ENOSYS, ELOOP, EOPNOTSUPP, EDQUOT, ENOTTY,
                           ENOTCONN}) {
    SCOPED_TRACE(error_number);
    EXPECT_EQ(error_number, HostErrorFromErrno(error_number));  // Linux's numbers
    EXPECT_STREQ(std::strerror(error_number), HostErrorText(HostErrorFromErrno(error_number)));
  }
  EXPECT_EQ(kOther, HostErrorFromErrno(EHOSTUNREACH));
  EXPECT_STREQ("Unknown error", HostErrorText(kOther));
}

// The calls on a name in a directory act in the very directory whose handle
// they are given: one renamed away answers for its own names still, and the
// one put at its path meanwhile is not touched. With no handle, the path.
TEST(PosixHost, CallsRelativeToADirectoryHandleStayInThatDirectory) {
  TempDir tmp;
  Host& host = SystemHost();
  ASSERT_TRUE(host.Traits().relative_calls);
  tmp.Make("in/a", "A");
  const std::string in = tmp.MakeDir("in"), out = tmp.MakeDir("out");
  const std::string a = "a", b = "b", c = "c";
  const int in_dir = host.OpenAt(ByPath(in), kOpenLookOnly | kOpenDirectory, 0);
  const int out_dir = host.OpenAt(ByPath(out), kOpenLookOnly | kOpenDirectory, 0);
  ASSERT_GE(in_dir, 0);
  ASSERT_GE(out_dir, 0);
  ASSERT_EQ(0, rename(in.c_str(), tmp.At("away").c_str()));
  tmp.Make("in/a", "other");

  HostStat st, away;
  ASSERT_EQ(0, host.LstatAt({in_dir, in, a}, &st));
  ASSERT_EQ(0, host.LstatAt(ByPath(tmp.At("away/a")), &away));
  EXPECT_EQ(away.id, st.id);
  ASSERT_EQ(0, host.StatDir(in_dir, in, &st));
  ASSERT_EQ(0, host.LstatAt(ByPath(tmp.At("away")), &away));
  EXPECT_EQ(away.id, st.id);
  const int fd = host.OpenAt({in_dir, in, a}, kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  ASSERT_GE(fd, 0);
  char byte = 0;
  EXPECT_EQ(1, host.Read(fd, &byte, 1));
  EXPECT_EQ('A', byte);
  EXPECT_EQ(0, host.LinkOpenAt(fd, {out_dir, out, b}));
  EXPECT_EQ(-kExists, host.LinkOpenAt(fd, {out_dir, out, b}));
  EXPECT_EQ(-kExists, host.LinkAt({in_dir, in, a}, {out_dir, out, b}));
  EXPECT_EQ(0, host.LinkAt({in_dir, in, a}, {out_dir, out, c}));
  EXPECT_EQ("A", tmp.Read("out/b"));
  EXPECT_EQ("A", tmp.Read("out/c"));
  EXPECT_EQ(0, host.UnlinkAt({in_dir, in, a}));
  EXPECT_FALSE(tmp.Exists("away/a"));
  EXPECT_EQ("other", tmp.Read("in/a"));
  EXPECT_EQ(-kNoEntry, host.LstatAt({in_dir, in, a}, &st));
  // No handle: the whole path, which now names the other directory.
  ASSERT_EQ(0, host.LstatAt({-1, in, a}, &st));
  EXPECT_EQ(5, st.size);
  host.Close(fd);
  host.Close(in_dir);
  host.Close(out_dir);
}

// The link of an open file goes by /proc/self/fd, opened once: a child
// forked after that links its own open files, not its parent's.
TEST(PosixHost, AForkedChildLinksItsOwnOpenFile) {
  TempDir tmp;
  Host& host = SystemHost();
  const std::string dir = tmp.MakeDir("d"), mine = "mine", theirs = "theirs";
  tmp.Make("d/parent", "parent");
  tmp.Make("d/child", "child");
  const int dir_fd = host.OpenAt(ByPath(dir), kOpenLookOnly | kOpenDirectory, 0);
  ASSERT_GE(dir_fd, 0);
  const int parent_fd = host.OpenAt(ByPath(tmp.At("d/parent")), kOpenRead, 0);
  ASSERT_EQ(0, host.LinkOpenAt(parent_fd, {dir_fd, dir, mine}));  // /proc/self/fd is open now
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent's descriptor is closed here, and the child's file takes its number.
    ::close(parent_fd);
    const int fd = ::open(tmp.At("d/child").c_str(), O_RDONLY);
    _exit(fd == parent_fd && host.LinkOpenAt(fd, {dir_fd, dir, theirs}) == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(0, status);
  EXPECT_EQ("parent", tmp.Read("d/mine"));
  EXPECT_EQ("child", tmp.Read("d/theirs"));
  host.Close(parent_fd);
  host.Close(dir_fd);
}

// An open file is linked by its descriptor where the kernel allows it; a
// process it refuses (no CAP_DAC_READ_SEARCH, and the file opened by other
// credentials) links it by /proc/self/fd instead, the next time too.
TEST(PosixHost, AnOpenFileTheKernelWillNotLinkByDescriptorIsLinkedByProc) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to open the file as another user than the one linking it";
  TempDir tmp;
  Host& host = SystemHost();
  const std::string dir = tmp.MakeDir("d");
  tmp.Make("d/file", "held");
  ASSERT_EQ(0, chmod(tmp.Path().c_str(), 0755));
  ASSERT_EQ(0, chmod(dir.c_str(), 0777));
  ASSERT_EQ(0, chmod(tmp.At("d/file").c_str(), 0666));  // any user may link it (protected_hardlinks)
  const int dir_fd = host.OpenAt(ByPath(dir), kOpenLookOnly | kOpenDirectory, 0);
  ASSERT_GE(dir_fd, 0);
  const int fd = host.OpenAt(ByPath(tmp.At("d/file")), kOpenRead, 0);  // opened as root
  ASSERT_GE(fd, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // nobody, keeping its /proc/self readable after the change of user.
    if (setgid(65534) != 0 || setuid(65534) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0) _exit(2);
    if (::linkat(fd, "", dir_fd, "probe", AT_EMPTY_PATH) == 0) _exit(4);
    if (errno != ENOENT && errno != EPERM) _exit(3);
    _exit(host.LinkOpenAt(fd, {dir_fd, dir, "first"}) == 0 && host.LinkOpenAt(fd, {dir_fd, dir, "second"}) == 0 ? 0
                                                                                                          : 1);
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "this kernel links another's open file by its descriptor";
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("held", tmp.Read("d/first"));
  EXPECT_EQ("held", tmp.Read("d/second"));
  host.Close(fd);
  host.Close(dir_fd);
}

// A file opened only to be read keeps its access time where the kernel
// lets the process ask that; where it does not (another user's file), the
// file is opened all the same.
TEST(PosixHost, AFileOpenedToBeReadKeepsItsAccessTime) {
  TempDir tmp;
  Host& host = SystemHost();
  const std::string path = tmp.Make("ticket", "Area X\r\n");
  ASSERT_EQ(0, chmod(tmp.Path().c_str(), 0755));
  // Two days old, so a read with relatime would write a new access time.
  struct timespec old_times[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old_times, 0));
  const int fd = host.OpenAt(ByPath(path), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  ASSERT_GE(fd, 0);
  char buffer[16];
  EXPECT_EQ(8, host.Read(fd, buffer, sizeof buffer));
  host.Close(fd);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(old_times[0].tv_sec, st.st_atim.tv_sec);
  if (geteuid() != 0) return;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // nobody, reading root's file: O_NOATIME is refused, the open is not.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    for (int i = 0; i < 2; ++i) {
      const int theirs = host.OpenAt(ByPath(path), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
      if (theirs < 0 || host.Read(theirs, buffer, sizeof buffer) != 8) _exit(1);
      host.Close(theirs);
    }
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(0, status);
}

}  // namespace
}  // namespace vostrel
