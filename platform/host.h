#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vostrel {

// What the host says about one directory entry or open file.
struct HostStat {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // type and permission bits, as st_mode
  int64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  // The change time: any write, rename, link or change of mode moves it, so
  // a file whose change time stands still has not been touched.
  int64_t ctime_sec = 0;
  int64_t ctime_nsec = 0;
};

struct HostDirEntry {
  std::string name;
  unsigned char type = 0;  // DT_REG, DT_DIR, ... or DT_UNKNOWN
};

// The only door to the host's file system. Every call returns 0 (or a count,
// or a file descriptor) on success and -errno on failure, and nothing above
// this interface calls POSIX for files. Tests put a fake behind it to make one
// call fail (a full disk at byte N, a refused rename, an I/O error) while the
// file rules above it run for real.
class Host {
 public:
  virtual ~Host() = default;

  virtual int Open(const std::string& path, int flags, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t Write(int fd, const void* buffer, size_t count) = 0;
  // Copies up to `count` bytes between the files' current positions in the
  // kernel (copy_file_range); -EXDEV, -ENOSYS, -EINVAL mean "not here".
  virtual ssize_t CopyRange(int from_fd, int to_fd, size_t count) = 0;
  virtual int64_t Seek(int fd, int64_t offset, int whence) = 0;
  virtual int Fstat(int fd, HostStat* out) = 0;
  virtual int Lstat(const std::string& path, HostStat* out) = 0;
  virtual int Fsync(int fd) = 0;
  // Sets the last-write time; the access time is set to the same value.
  virtual int SetWriteTime(int fd, int64_t sec, int64_t nsec) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  // Renames without ever replacing: -EEXIST when `to` exists. Falls back to
  // link and unlink where the file system refuses RENAME_NOREPLACE.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Renames, replacing `to` in one atomic step.
  virtual int RenameReplace(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // A second name for the file `from` (a hard link), never replacing `to`.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // A second name `to` for the very file open on `fd`, whatever its name is
  // now, never replacing `to` (a link of /proc/self/fd/N, which needs no
  // privilege). -ENOENT where /proc is missing or the file has no name left.
  virtual int LinkOpen(int fd, const std::string& to) = 0;
  // The names in a directory, without "." and "..".
  virtual int ListDir(const std::string& path, std::vector<HostDirEntry>* out) = 0;
  // 0 when this process may use `path` as `mode` asks (W_OK, X_OK, ...), as
  // access(2) with the effective ids judges it.
  virtual int Access(const std::string& path, int mode) = 0;
  // A read lease on `fd` (open read-only), which another process's open of
  // the file for writing breaks: 0 taken, -EAGAIN when another process has
  // the file open for writing now, any other -errno where the host gives no
  // lease (not the file's owner, a file system without them).
  virtual int TakeReadLease(int fd) = 0;
  // 1 while the lease on `fd` stands unbroken, 0 once a writer has asked for
  // the file (or no lease is held), -errno on failure.
  virtual int ReadLeaseHeld(int fd) = 0;

  // An exclusive lock on the open file `fd` (flock), held until the
  // descriptor closes: a directory opened read-only will do where the file
  // system allows it. With `wait` false, -EWOULDBLOCK when another holds it.
  // An interrupted wait returns -EINTR and is not retried, so a stop signal
  // is seen.
  virtual int Flock(int fd, bool wait) = 0;
  // An exclusive lock on bytes `start` to `start + length - 1` of the file
  // `fd` (open for writing), owned by the open descriptor (F_OFD_SETLK), held
  // until it closes; length 0 runs to the end. -EAGAIN (or -EACCES) when
  // another descriptor holds them and `wait` is false; -EINTR as for Flock.
  virtual int LockRange(int fd, int64_t start, int64_t length, bool wait) = 0;
  // The absolute path of the current directory.
  virtual int CurrentDir(std::string* out) = 0;
};

// The real host.
Host& PosixHost();

}  // namespace vostrel
