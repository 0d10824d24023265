#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/host/host.h"

namespace vostrel {

// What ErrorOf returns when the call did not throw a RunError.
inline constexpr Err kNoError = static_cast<Err>(0);

// Runs `action` and returns the number of the RunError it threw, or kNoError.
// Any other exception propagates, so the test sees it as a fault.
Err ErrorOf(const std::function<void()>& action);

// Writes `bytes` to `path`, replacing what was there; returns `path`.
std::string WriteFile(const std::string& path, const std::string& bytes);
// The whole content of `path`; fails the running test when it cannot be read.
std::string ReadFile(const std::string& path);
// `size` bytes that differ from file to file (by `seed`) and never repeat
// soon, so a mixed-up, shifted or torn copy shows.
std::string DataBytes(std::size_t size, unsigned seed);
// True when `path` names anything at all (lstat: a dangling link counts).
bool PathExists(const std::string& path);
// The names in `dir` ("." and ".." left out), sorted; UTF-8 on Win32. Fails
// the running test when it cannot list them.
std::vector<std::string> SortedNames(const std::string& dir);
// Creates the directory and any missing parents.
void MakeDirs(const std::string& path);
// `dir` and `name` joined by '/', a separator on every host.
std::string JoinPath(const std::string& dir, const std::string& name);

// What tests arrange beside plain files, each true when it was made
// (testing/linux/ and testing/win32/). A symbolic link `path` to `target`; a
// second name `to` for `from`; a FIFO (never on Win32); the permission bits
// (on Win32 the read-only attribute, set when the owner may not write); both
// times of `path` itself (a link not followed).
bool MakeSymlink(const std::string& target, const std::string& path);
bool MakeHardLink(const std::string& from, const std::string& to);
bool MakeFifo(const std::string& path);
bool SetMode(const std::string& path, uint32_t mode);
bool SetStamp(const std::string& path, int64_t sec, long nsec);
// Both times of `path` set to now, as any writer would leave them.
bool TouchNow(const std::string& path);
// What the host shows of a file given `mode` (HostStat::permissions): the
// mode itself on POSIX; on Win32 0444 or 0666, by the owner's write bit.
uint32_t HostMode(uint32_t mode);
// True where two names that differ only in case can stand in one directory
// (a host that does not fold case), which some tests need.
bool CaseTwinsPossible();

// Works in another current directory for as long as it lives.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

// What the build's own host says of `path` itself (a link is not followed);
// fails the running test when it cannot look.
HostStat FileStat(const std::string& path);

// A fresh directory in the host's temporary directory ($TMPDIR or /tmp;
// %TMP% on Win32), removed with all its content when the object goes away,
// read-only parts too. Relative paths are taken from Path(); every path it
// gives has '/' between its parts, on Win32 too ("C:/Users/...").
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, without a trailing separator.
  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string At(const std::string& relative) const;
  // Writes a file (its directories are made as needed); returns its full path.
  std::string Make(const std::string& relative, const std::string& content = "");
  // Makes a directory (and its parents); returns its full path.
  std::string MakeDir(const std::string& relative);
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace vostrel
