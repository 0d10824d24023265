#pragma once

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {

// What the host keeps for one open file: the handle the program reads and
// writes through, and a second one that keeps writers out while a read
// lease is held. Small and plain, since every read and write copies it.
struct OpenHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE lease = INVALID_HANDLE_VALUE;
  bool directory = false;
  bool writable = false;  // opened for writing
};

// The program numbers open files with small ints, as POSIX does; this maps
// those numbers to Win32 handles. Safe to use from several threads.
class HandleTable {
 public:
  // The number for `entry`, opened by the long-form `path`, or -kTooManyOpen
  // when every slot is taken.
  int Add(const OpenHandle& entry, std::wstring path);
  // A copy of the entry for `fd`; false when `fd` is not open.
  bool Find(int fd, OpenHandle* out) const;
  // The path `fd` was opened by; false when `fd` is not open.
  bool PathOf(int fd, std::wstring* out) const;
  // Keeps `lease` with `fd`; false when `fd` is not open.
  bool SetLease(int fd, HANDLE lease);
  // Takes `fd` out of the table, handing back its entry.
  bool Remove(int fd, OpenHandle* out);

 private:
  static constexpr int kFirst = 3;  // 0-2 would pass for the standard streams
  static constexpr size_t kMaxOpen = 8192;

  OpenHandle* Slot(int fd);

  mutable std::mutex mutex_;
  std::vector<std::optional<OpenHandle>> slots_;
  std::vector<std::wstring> paths_;  // beside slots_, one for each
};

}  // namespace vostrel
