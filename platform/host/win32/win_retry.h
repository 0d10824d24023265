#pragma once

#include <windows.h>

namespace vostrel {

// Runs `attempt` (true on success) again while it fails with a sharing
// violation, for up to about a second: virus scanners, indexers and backup
// tools open files for a moment, and that is no fault of the file. A
// violation that lasts longer (a writer that shares nothing) is the caller's
// answer. GetLastError() then holds the last attempt's error.
template <typename Attempt>
bool RetryWhileShared(Attempt attempt) {
  DWORD pause_ms = 10;
  for (DWORD waited = 0;; waited += pause_ms, pause_ms = pause_ms < 200 ? pause_ms * 2 : 200) {
    if (attempt()) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION || waited >= 1000) return false;
    Sleep(pause_ms);
  }
}

}  // namespace vostrel
