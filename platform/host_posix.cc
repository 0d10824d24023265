// The real host: the one file that calls POSIX for files. Each call retries
// an interrupted system call and turns failure into -errno.
#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>

#include "platform/host.h"

namespace vostrel {

namespace {

template <typename Call>
auto Retry(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result >= 0) return result;
    if (errno != EINTR) return -errno;
  }
}

void FromStat(const struct stat& st, HostStat* out) {
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->mode = st.st_mode;
  out->size = st.st_size;
  out->mtime_sec = st.st_mtim.tv_sec;
  out->mtime_nsec = st.st_mtim.tv_nsec;
  out->ctime_sec = st.st_ctim.tv_sec;
  out->ctime_nsec = st.st_ctim.tv_nsec;
}

extern "C" void IgnoreWake(int) {}

// A lock call that waits is woken every 200 ms (it returns EINTR), so that
// the caller looks for a stop again: a stop signal that came in the instant
// before the call is then heeded at once, not only when the wait ends.
class WakeWhileWaiting {
 public:
  explicit WakeWhileWaiting(bool waiting) : armed_(waiting) {
    if (!armed_) return;
    static const bool installed = [] {
      struct sigaction action = {};
      action.sa_handler = IgnoreWake;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;  // no SA_RESTART: the wait returns
      return sigaction(SIGALRM, &action, nullptr) == 0;
    }();
    armed_ = installed && SetTimer(200'000) == 0;
  }
  ~WakeWhileWaiting() {
    if (armed_) SetTimer(0);
  }
  WakeWhileWaiting(const WakeWhileWaiting&) = delete;
  WakeWhileWaiting& operator=(const WakeWhileWaiting&) = delete;

 private:
  static int SetTimer(long microseconds) {
    struct itimerval timer = {};
    timer.it_value.tv_usec = microseconds;
    timer.it_interval.tv_usec = microseconds;
    return ::setitimer(ITIMER_REAL, &timer, nullptr);
  }
  bool armed_;
};

class PosixHostImpl final : public Host {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override {
    return Retry([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  }

  int Close(int fd) override {
    // Linux releases the descriptor even when close reports EINTR, so it is
    // never retried.
    return ::close(fd) == 0 ? 0 : (errno == EINTR ? 0 : -errno);
  }

  ssize_t Read(int fd, void* buffer, size_t count) override {
    return Retry([&] { return ::read(fd, buffer, count); });
  }

  ssize_t Write(int fd, const void* buffer, size_t count) override {
    return Retry([&] { return ::write(fd, buffer, count); });
  }

  ssize_t CopyRange(int from_fd, int to_fd, size_t count) override {
    return Retry([&] { return ::copy_file_range(from_fd, nullptr, to_fd, nullptr, count, 0); });
  }

  int64_t Seek(int fd, int64_t offset, int whence) override {
    off_t result = ::lseek(fd, static_cast<off_t>(offset), whence);
    return result < 0 ? -errno : static_cast<int64_t>(result);
  }

  int Fstat(int fd, HostStat* out) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -errno;
    FromStat(st, out);
    return 0;
  }

  int Lstat(const std::string& path, HostStat* out) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -errno;
    FromStat(st, out);
    return 0;
  }

  int Fsync(int fd) override {
    return Retry([&] { return ::fsync(fd); });
  }

  int SetWriteTime(int fd, int64_t sec, int64_t nsec) override {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(sec);
    times[0].tv_nsec = static_cast<long>(nsec);
    times[1] = times[0];
    return ::futimens(fd, times) == 0 ? 0 : -errno;
  }

  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode) == 0 ? 0 : -errno; }

  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -errno;
    // The file system has no RENAME_NOREPLACE: a hard link fails with EEXIST
    // just as the rename would, and the old name is removed after it.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return 0;
      int error = errno;
      ::unlink(to.c_str());
      return -error;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return -errno;
    // No hard links either (directories, some file systems): look, then
    // rename. Another process could slip in between; nothing better exists
    // there.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return -EEXIST;
    if (errno != ENOENT) return -errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
  }

  int RenameReplace(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
  }

  int Link(const std::string& from, const std::string& to) override {
    return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0 ? 0 : -errno;
  }

  int LinkOpen(int fd, const std::string& to) override {
    char from[40];
    std::snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, from, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : -errno;
  }

  int Unlink(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : -errno;
  }

  int Access(const std::string& path, int mode) override {
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : -errno;
  }

  int TakeReadLease(int fd) override {
    // A lease break is told by SIGIO, whose default action ends the
    // process; the program asks the lease instead, so the signal is not
    // wanted.
    static const bool sigio_ignored = (std::signal(SIGIO, SIG_IGN), true);
    (void)sigio_ignored;
    return ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 0 : -errno;
  }

  int ReadLeaseHeld(int fd) override {
    int lease = ::fcntl(fd, F_GETLEASE);
    if (lease < 0) return -errno;
    return lease == F_RDLCK ? 1 : 0;
  }

  int ListDir(const std::string& path, std::vector<HostDirEntry>* out) override {
    out->clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return -errno;
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      out->push_back(HostDirEntry{name, entry->d_type});
    }
    int error = errno;
    ::closedir(dir);
    return error == 0 ? 0 : -error;
  }

  int Flock(int fd, bool wait) override {
    WakeWhileWaiting wake(wait);
    return ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0 ? 0 : -errno;
  }

  int LockRange(int fd, int64_t start, int64_t length, bool wait) override {
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(start);
    range.l_len = static_cast<off_t>(length);
    WakeWhileWaiting wake(wait);
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0 ? 0 : -errno;
  }

  int CurrentDir(std::string* out) override {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return -errno;
    *out = buffer;
    return 0;
  }
};

}  // namespace

Host& PosixHost() {
  static PosixHostImpl host;
  return host;
}

}  // namespace vostrel
