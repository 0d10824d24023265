/*
 * Folds the many Win32 error codes into the smaller set of HostError numbers the rest of the
 * program compares against. One switch does the mapping, and several codes may share a result, so
 * the original code cannot be recovered from it. LastHostError feeds the calling thread's last
 * error through that switch and negates the result, so a host call can return it directly.
 */
#include "platform/host/win32/win_errors.h"

#include <windows.h>

#include "platform/host/host_errors.h"

namespace vostrel {

namespace {

// Codes that mingw's headers leave out.
constexpr uint32_t kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
constexpr uint32_t kStoppedOnSymlink = 681;    // ERROR_STOPPED_ON_SYMLINK

}  // namespace

int HostErrorFromWin32(uint32_t code) {
  switch (code) {
    // A missing name, directory, drive, server or share, or a drive with no
    // medium in it: the name is not there.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DEV_NOT_EXIST:
      return kNoEntry;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
    // The file is already marked for deletion but some handle still holds it open, so its name
    // counts as refused, not as missing.
    case ERROR_DELETE_PENDING:
    case ERROR_NETWORK_ACCESS_DENIED:
      return kAccess;
    case ERROR_PRIVILEGE_NOT_HELD:
      return kNotPermitted;
    // Another handle's sharing mode or lock: ordinary on Windows (virus
    // scanners, indexers), so a moment's wait may clear it.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kWouldBlock;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kNoSpace;
    case kDiskQuotaExceeded:
      return kQuota;
    case ERROR_NOT_SAME_DEVICE:
      return kCrossDevice;
    case ERROR_WRITE_PROTECT:
      return kReadOnlyVolume;
    case ERROR_DIRECTORY:
      return kNotDirectory;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return kNameTooLong;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_NOT_LOCKED:
      return kInvalid;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpen;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return kNotSupported;
    case ERROR_DIR_NOT_EMPTY:
      return kNotEmpty;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
    // End of file reported as a failure maps to an I/O error, so a reader that wants a zero count
    // there has to test for this code before mapping it.
    case ERROR_HANDLE_EOF:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
      return kIO;
    case ERROR_INVALID_HANDLE:
      return kBadHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kNoMemory;
    case ERROR_CANT_RESOLVE_FILENAME:
    case kStoppedOnSymlink:
      return kLoop;
    case ERROR_TOO_MANY_LINKS:
      return kTooManyLinks;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return kBrokenPipe;
    // Windows reports this for I/O that was cancelled, so a cancelled wait reads as interrupted.
    case ERROR_OPERATION_ABORTED:
      return kInterrupted;
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return kBusy;
    case ERROR_FILE_TOO_LARGE:
      return kTooBig;
    default:
      return kOther;
  }
}

// Must run before any other Win32 call on the thread, even a CloseHandle, since that may replace
// the stored code. ERROR_SUCCESS is not listed above, so it too becomes -kOther.
int LastHostError() { return -HostErrorFromWin32(GetLastError()); }

}  // namespace vostrel
