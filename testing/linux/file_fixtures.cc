/*
 * Thin wrappers over POSIX calls that turn a zero return into true, so a caller sees that a call
 * failed and finds the reason in errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_files.h"

namespace vostrel {

bool MakeSymlink(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

bool MakeHardLink(const std::string& from, const std::string& to) {
  return link(from.c_str(), to.c_str()) == 0;
}

// The umask still takes bits away from 0644.
bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

bool SetMode(const std::string& path, uint32_t mode) {
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool SetStamp(const std::string& path, int64_t sec, long nsec) {
  // Index 0 is the access time, index 1 the modification time.
  struct timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TouchNow(const std::string& path) {
  // UTIME_NOW in the nanoseconds makes the kernel use its own clock and ignore the seconds.
  struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  return utimensat(AT_FDCWD, path.c_str(), now, 0) == 0;
}

uint32_t HostMode(uint32_t mode) { return mode; }

bool CaseTwinsPossible() { return true; }

}  // namespace vostrel
