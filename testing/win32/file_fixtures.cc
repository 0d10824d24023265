#include <windows.h>

#include "testing/test_files.h"
#include "testing/win32/wide.h"

namespace vostrel {

namespace {

// 100 ns steps since 1601, the unit of a FILETIME.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochTicks = 116444736000000000;

bool SetBothTimes(const std::string& path, const FILETIME& time) {
  // The link itself, never what it points to; a directory needs backup semantics.
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool set = SetFileTime(file, nullptr, &time, &time) != 0;
  CloseHandle(file);
  return set;
}

}  // namespace

bool MakeSymlink(const std::string& target, const std::string& path) {
  // A link to a directory must say so when it is made; a relative target is
  // taken from the link's own directory, as on POSIX.
  std::wstring link = Wide(path);
  std::wstring to = Wide(target);
  std::wstring resolved = to;
  if (to.size() < 2 || to[1] != L':') {
    size_t cut = link.find_last_of(L"\\/");
    resolved = (cut == std::wstring::npos ? L"" : link.substr(0, cut + 1)) + to;
  }
  DWORD attributes = GetFileAttributesW(resolved.c_str());
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  return CreateSymbolicLinkW(link.c_str(), to.c_str(), flags) != 0;
}

bool MakeHardLink(const std::string& from, const std::string& to) {
  return CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr) != 0;
}

// Windows has no FIFO a directory could hold.
bool MakeFifo(const std::string&) { return false; }

bool SetMode(const std::string& path, uint32_t mode) {
  std::wstring name = Wide(path);
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (mode & 0200)
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  else
    attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(name.c_str(), attributes) != 0;
}

bool SetStamp(const std::string& path, int64_t sec, long nsec) {
  const int64_t ticks = kUnixEpochTicks + sec * kTicksPerSecond + nsec / 100;
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return SetBothTimes(path, time);
}

bool TouchNow(const std::string& path) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return SetBothTimes(path, now);
}

uint32_t HostMode(uint32_t mode) { return (mode & 0200) ? 0666 : 0444; }

// Windows finds names without regard to case: a second spelling is the same name.
bool CaseTwinsPossible() { return false; }

}  // namespace vostrel
