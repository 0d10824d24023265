// The Linux host: the one file that makes the system's calls for files. Each
// call retries an interrupted system call and turns failure into minus a
// HostError.
#include <dirent.h>
#include <pthread.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/host/linux/host_errno.h"

namespace vostrel {

namespace {

// Minus the HostError for the errno of the call that just failed.
int Failed() { return -HostErrorFromErrno(errno); }

int Result(int result) { return result == 0 ? 0 : Failed(); }

template <typename Call>
auto Retry(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result >= 0) return result;
    if (errno != EINTR) return Failed();
  }
}

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

FileKind KindOfType(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN: return FileKind::Unknown;
    case DT_REG: return FileKind::Regular;
    case DT_DIR: return FileKind::Directory;
    case DT_LNK: return FileKind::Link;
    default: return FileKind::Other;
  }
}

int OpenFlags(unsigned flags) {
  int result = O_CLOEXEC | ((flags & kOpenReadWrite) ? O_RDWR : O_RDONLY);
  if (flags & kOpenCreate) result |= O_CREAT;
  if (flags & kOpenExclusive) result |= O_EXCL;
  if (flags & kOpenNoFollow) result |= O_NOFOLLOW;
  if (flags & kOpenDirectory) result |= O_DIRECTORY;
  if (flags & kOpenLookOnly) result = (result & ~O_RDWR) | O_PATH;
  if (flags & kOpenNoBlock) result |= O_NONBLOCK | O_NOCTTY;
  return result;
}

// A file opened only to be read does not have its access time written
// (a ticket read once would otherwise cost its inode a write), where the
// kernel lets this process ask that: of its own files, or with CAP_FOWNER.
// Refused once (EPERM: another user's file), it is not asked again.
std::atomic<bool> no_access_time{true};

bool ReadOnlyOpen(unsigned flags) {
  return (flags & (kOpenReadWrite | kOpenCreate | kOpenDirectory | kOpenLookOnly)) == 0;
}

template <typename OpenCall>
int OpenReading(unsigned flags, OpenCall open_call) {
  if (ReadOnlyOpen(flags) && no_access_time.load(std::memory_order_relaxed)) {
    const int fd = open_call(OpenFlags(flags) | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    no_access_time.store(false, std::memory_order_relaxed);
  }
  return open_call(OpenFlags(flags));
}

// Links of an open file by its descriptor (AT_EMPTY_PATH) are tried until
// the kernel has refused one that /proc/self/fd then made.
std::atomic<bool> link_by_descriptor{true};

// The directory a *at call starts from for `at`: its handle, or with none
// the current directory, from which NameIn gives the whole path.
int DirOf(const NameAt& at) { return at.dir < 0 ? AT_FDCWD : at.dir; }

// The name a *at call takes for `at`: its name in the directory held open,
// or with no handle its whole path, kept in `path` (a name given by its
// whole path already is that path).
const char* NameIn(const NameAt& at, std::string* path) {
  if (at.dir >= 0 || at.dir_path.empty()) return at.name.c_str();
  *path = at.Path();
  return path->c_str();
}

void FromStat(const struct stat& st, HostStat* out) {
  out->id = FileId{static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)};
  out->kind = KindOfMode(st.st_mode);
  out->permissions = st.st_mode & 0777;
  out->read_only = !(st.st_mode & S_IWUSR);
  out->size = st.st_size;
  out->mtime_sec = st.st_mtim.tv_sec;
  out->mtime_nsec = st.st_mtim.tv_nsec;
  out->ctime_sec = st.st_ctim.tv_sec;
  out->ctime_nsec = st.st_ctim.tv_nsec;
  out->links = static_cast<int64_t>(st.st_nlink);
}

// One of the stat calls, `call(&st)`, with its answer put in `out`.
template <typename Call>
int Look(Call call, HostStat* out) {
  struct stat st;
  if (call(&st) != 0) return Failed();
  FromStat(st, out);
  return 0;
}

// /proc/self/fd, opened once: a link of an open file relative to it walks
// one name where the whole path walks four, a few microseconds a link. A
// forked child would find its parent's descriptors through the inherited
// handle, so the child drops it and opens its own.
int open_files = -1;

extern "C" void ForgetOpenFiles() {
  if (open_files >= 0) ::close(open_files);
  open_files = -1;
}

int OpenFilesDir() {
  static const bool registered = pthread_atfork(nullptr, nullptr, ForgetOpenFiles) == 0;
  if (open_files < 0 && registered)
    open_files = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return open_files;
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

// A rename that never replaces, for a file system without RENAME_NOREPLACE:
// a hard link fails with EEXIST just as the rename would, and the old name
// is removed after it.
int NoReplaceByLink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 0;
    int error = Failed();
    ::unlink(to.c_str());
    return error;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return Failed();
  // No hard links either (directories, some file systems): look, then
  // rename. Another process could slip in between; nothing better exists
  // there.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return -kExists;
  if (errno != ENOENT) return Failed();
  return Result(::rename(from.c_str(), to.c_str()));
}

class PosixHost final : public Host {
 public:
  const HostTraits& Traits() const override {
    static const HostTraits traits = {
        .folds_case = false,
        .drive_letters = false,
        .hard_links = true,
        .stamp_step_nsec = 1,
        .separator = '/',
        .device_names = false,
        .trims_trailing_dots = false,
        .relative_calls = true,
    };
    return traits;
  }

  int Close(int fd) override {
    // Linux releases the descriptor even when close reports EINTR, so it is
    // never retried.
    return ::close(fd) == 0 ? 0 : (errno == EINTR ? 0 : Failed());
  }

  int64_t Read(int fd, void* buffer, size_t count) override {
    return Retry([&] { return ::read(fd, buffer, count); });
  }

  int64_t Write(int fd, const void* buffer, size_t count) override {
    return Retry([&] { return ::write(fd, buffer, count); });
  }

  int64_t CopyRange(int from_fd, int to_fd, size_t count) override {
    return Retry([&] { return ::copy_file_range(from_fd, nullptr, to_fd, nullptr, count, 0); });
  }

  int Fstat(int fd, HostStat* out) override {
    return Look([&](struct stat* st) { return ::fstat(fd, st); }, out);
  }

  // Names are found as spelled here: a name that is there is its own
  // stored spelling.
  int StoredSpelling(const std::string& path, std::string* name) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Failed();
    std::string::size_type slash = path.find_last_of('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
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
    return Result(::futimens(fd, times));
  }

  int SetPermissions(int fd, uint32_t permissions) override {
    return Result(::fchmod(fd, static_cast<mode_t>(permissions & 0777)));
  }

  int RenameReplace(const std::string& from, const std::string& to) override {
    return Result(::rename(from.c_str(), to.c_str()));
  }

  int UnlinkAt(const NameAt& at) override {
    std::string path;
    return Result(::unlinkat(DirOf(at), NameIn(at, &path), 0));
  }

  int LstatAt(const NameAt& at, HostStat* out) override {
    std::string path;
    return Look([&](struct stat* st) { return ::fstatat(DirOf(at), NameIn(at, &path), st, AT_SYMLINK_NOFOLLOW); },
                out);
  }

  int OpenAt(const NameAt& at, unsigned flags, uint32_t permissions) override {
    std::string path;
    const char* name = NameIn(at, &path);
    return Retry([&] {
      return OpenReading(flags, [&](int os_flags) {
        return ::openat(DirOf(at), name, os_flags, static_cast<mode_t>(permissions));
      });
    });
  }

  int RenameNoReplaceAt(const NameAt& from, const NameAt& to) override {
    std::string from_path, to_path;
    if (::renameat2(DirOf(from), NameIn(from, &from_path), DirOf(to), NameIn(to, &to_path), RENAME_NOREPLACE) == 0)
      return 0;
    if (errno != EINVAL && errno != ENOSYS) return Failed();
    return NoReplaceByLink(from.Path(), to.Path());
  }

  int LinkAt(const NameAt& from, const NameAt& to) override {
    std::string from_path, to_path;
    return Result(::linkat(DirOf(from), NameIn(from, &from_path), DirOf(to), NameIn(to, &to_path), 0));
  }

  // The descriptor itself, where the kernel lets this process link it
  // (CAP_DAC_READ_SEARCH, or a kernel that allows a file's own opener): no
  // name is walked at all. Refused, it answers ENOENT (or EPERM), and the
  // open file's link in /proc/self/fd is taken: relative to that directory,
  // held open, or by its whole path where it could not be opened.
  int LinkOpenAt(int fd, const NameAt& to) override {
    std::string to_path;
    const char* to_name = NameIn(to, &to_path);
    const bool tried = link_by_descriptor.load(std::memory_order_relaxed);
    if (tried) {
      if (::linkat(fd, "", DirOf(to), to_name, AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT && errno != EPERM) return Failed();
    }
    const int files_dir = OpenFilesDir();
    char from[40] = {};
    if (files_dir >= 0)
      std::to_chars(from, from + sizeof from - 1, fd);
    else
      std::snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
    const int result =
        Result(::linkat(files_dir >= 0 ? files_dir : AT_FDCWD, from, DirOf(to), to_name, AT_SYMLINK_FOLLOW));
    if (result == 0 && tried) link_by_descriptor.store(false, std::memory_order_relaxed);
    return result;
  }

  int StatDir(int dir, const std::string& dir_path, HostStat* out) override {
    if (dir < 0) return Host::StatDir(dir, dir_path, out);
    return Fstat(dir, out);
  }

  int Access(const std::string& path, unsigned want) override {
    int mode = ((want & kMayWrite) ? W_OK : 0) | ((want & kMaySearch) ? X_OK : 0);
    return Result(faccessat(AT_FDCWD, path.c_str(), mode == 0 ? F_OK : mode, AT_EACCESS));
  }

  int TakeReadLease(int fd) override {
    // A lease break is told by SIGIO, whose default action ends the
    // process; the program asks the lease instead, so the signal is not
    // wanted.
    static const bool sigio_ignored = (std::signal(SIGIO, SIG_IGN), true);
    (void)sigio_ignored;
    return Result(::fcntl(fd, F_SETLEASE, F_RDLCK));
  }

  int ReadLeaseHeld(int fd) override {
    int lease = ::fcntl(fd, F_GETLEASE);
    if (lease < 0) return Failed();
    return lease == F_RDLCK ? 1 : 0;
  }

  int ListDir(const std::string& path, std::vector<HostDirEntry>* out) override {
    out->clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return Failed();
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      out->push_back(HostDirEntry{name, KindOfType(entry->d_type)});
    }
    int error = errno == 0 ? 0 : Failed();
    ::closedir(dir);
    return error;
  }

  int Flock(int fd, bool wait) override {
    WakeWhileWaiting wake(wait);
    return Result(::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)));
  }

  int LockRange(int fd, int64_t start, int64_t length, bool wait) override {
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(start);
    range.l_len = static_cast<off_t>(length);
    WakeWhileWaiting wake(wait);
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return 0;
    // Some systems answer a held range with EACCES, not EAGAIN.
    if (!wait && errno == EACCES) return -kWouldBlock;
    return Failed();
  }

  int LockHolder(int fd, std::string* program) override;

  int CurrentDir(std::string* out) override {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return Failed();
    *out = buffer;
    return 0;
  }
};

// The whole of a small file of /proc, or "" where it cannot be read.
std::string ReadProcFile(const char* path) {
  std::string text;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Linux lists every lock in /proc/locks, one a line:
//   "1: FLOCK  ADVISORY  WRITE 2839 fd:01:1234567 0 EOF"
// the holder's pid, then the file's device (major and minor, in hex) and
// inode. A waiter's line has "->" after the number; a lock of an open file
// description (OFDLCK) shows -1, naming no process.
int PosixHost::LockHolder(int fd, std::string* program) {
  program->clear();
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const std::string locks = ReadProcFile("/proc/locks");
  const pid_t self = ::getpid();
  size_t start = 0;
  while (start < locks.size()) {
    size_t end = locks.find('\n', start);
    if (end == std::string::npos) end = locks.size();
    char kind[16], mode[16], access[16], id[64];
    long pid = 0;
    const std::string line = locks.substr(start, end - start);
    start = end + 1;
    if (line.find("->") != std::string::npos) continue;
    if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %63s", kind, mode, access, &pid, id) != 5) continue;
    if (std::strcmp(kind, "FLOCK") != 0 && std::strcmp(kind, "POSIX") != 0) continue;
    if (pid <= 0 || pid == self || std::strcmp(id, file) != 0) continue;
    char comm[64];
    std::snprintf(comm, sizeof comm, "/proc/%ld/comm", pid);
    *program = ReadProcFile(comm);
    while (!program->empty() && program->back() == '\n') program->pop_back();
    return static_cast<int>(pid);
  }
  return 0;
}

}  // namespace

Host& SystemHost() {
  static PosixHost host;
  return host;
}

}  // namespace vostrel
