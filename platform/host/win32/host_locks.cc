// The Win32 host: keeping writers out of a file that is being read, and
// the locks that keep two runs apart.
#include "platform/host/win32/win_errors.h"
#include "platform/host/win32/win_host.h"

namespace vostrel {

namespace {

// A waiting lock comes back this often so that the caller can look for a
// stop; Win32 has no signal to cut a wait short.
constexpr ULONGLONG kWakeMs = 200;
constexpr DWORD kPollMs = 10;

bool SameFile(HANDLE a, HANDLE b) {
  FileId one, other;
  return IdOfHandle(a, &one) == 0 && IdOfHandle(b, &other) == 0 && one == other;
}

}  // namespace

int WinHost::TakeReadLease(int fd) {
  OpenHandle entry;
  if (!handles_.Find(fd, &entry)) return -kBadHandle;
  if (entry.directory) return -kNotSupported;
  if (entry.lease != INVALID_HANDLE_VALUE) return 0;
  // A second handle that shares reading (and renaming and removal, which
  // the program itself does to a held file) but not writing: a writer that
  // has the file open makes it fail, and no writer can open it while held.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  HANDLE lease = ReOpenFile(entry.handle, GENERIC_READ, share, 0);
  if (lease == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) {
    // No ReOpenFile here: open the name again, and make sure it is still
    // the file held.
    std::wstring path;
    if (!handles_.PathOf(fd, &path)) return -kBadHandle;
    lease = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (lease != INVALID_HANDLE_VALUE && !SameFile(lease, entry.handle)) {
      CloseHandle(lease);
      return -kNotSupported;
    }
  }
  if (lease == INVALID_HANDLE_VALUE) return LastHostError();  // sharing: kWouldBlock
  if (!handles_.SetLease(fd, lease)) {
    CloseHandle(lease);
    return -kBadHandle;
  }
  return 0;
}

int WinHost::ReadLeaseHeld(int fd) {
  OpenHandle entry;
  if (!handles_.Find(fd, &entry)) return -kBadHandle;
  // Nothing can break it: writers are kept out, not told to go.
  return entry.lease != INVALID_HANDLE_VALUE ? 1 : 0;
}

int WinHost::Flock(int fd, bool wait) {
  OpenHandle entry;
  if (!handles_.Find(fd, &entry)) return -kBadHandle;
  // Win32 locks bytes of files only: the caller locks a file in the
  // directory instead.
  if (entry.directory) return -kNotSupported;
  return LockRange(fd, 0, 0, wait);
}

int WinHost::LockRange(int fd, int64_t start, int64_t length, bool wait) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return -kBadHandle;
  if (start < 0 || length < 0) return -kInvalid;
  const uint64_t from = static_cast<uint64_t>(start);
  const uint64_t count = length == 0 ? ~uint64_t{0} - from : static_cast<uint64_t>(length);
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(from >> 32);
  const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
  const ULONGLONG wake_at = GetTickCount64() + kWakeMs;
  for (;;) {
    if (LockFileEx(handle, how, 0, static_cast<DWORD>(count & 0xFFFFFFFFu), static_cast<DWORD>(count >> 32),
                   &at))
      return 0;
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION) return -HostErrorFromWin32(error);
    if (!wait) return -kWouldBlock;
    if (GetTickCount64() >= wake_at) return -kInterrupted;  // the caller looks for a stop, then waits on
    Sleep(kPollMs);
  }
}

}  // namespace vostrel
