// The Win32 host: opening, reading, writing and stamping files.
#include <algorithm>

#include "platform/host/win32/win_errors.h"
#include "platform/host/win32/win_host.h"
#include "platform/host/win32/win_retry.h"
#include "platform/host/win32/win_time.h"

namespace vostrel {

namespace {

// ReadFile and WriteFile count in DWORDs; the caller loops for the rest.
constexpr size_t kMaxChunk = size_t{1} << 30;

int CloseWith(HANDLE handle, int error) {
  CloseHandle(handle);
  return error;
}

}  // namespace

int WinHost::OpenAt(const NameAt& at, unsigned flags, uint32_t permissions) {
  std::wstring wide;
  if (int result = WidePath(at.Path(), &wide, (flags & kOpenCreate) != 0); result < 0) return result;
  const bool writable = (flags & kOpenReadWrite) != 0;
  DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
  if (flags & kOpenLookOnly) access = FILE_READ_ATTRIBUTES;
  DWORD disposition = OPEN_EXISTING;
  if (flags & kOpenCreate) disposition = (flags & kOpenExclusive) ? CREATE_NEW : OPEN_ALWAYS;
  // Directories open only with backup semantics; a file opened so is the same.
  DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
  attributes |= (permissions & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  if (flags & kOpenHidden) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (flags & kOpenNoFollow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!RetryWhileShared([&] {
        handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      }))
    return LastHostError();

  OpenHandle entry{handle, INVALID_HANDLE_VALUE, false, writable};
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
      return CloseWith(handle, LastHostError());
    if ((flags & kOpenNoFollow) && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return CloseWith(handle, -kLoop);
    entry.directory = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // One made visible (by an older run) is hidden now; a refusal is no
    // failure, as the file serves as well without it.
    if ((flags & kOpenHidden) && writable && !(basic.FileAttributes & FILE_ATTRIBUTE_HIDDEN)) {
      FILE_BASIC_INFO change = {};  // times of zero stay as they are
      change.FileAttributes = basic.FileAttributes | FILE_ATTRIBUTE_HIDDEN;
      SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change);
    }
  }
  if ((flags & kOpenDirectory) && !entry.directory) return CloseWith(handle, -kNotDirectory);
  if (entry.directory && writable) return CloseWith(handle, -kIsDirectory);
  int fd = handles_.Add(entry, std::move(wide));
  if (fd < 0) CloseHandle(handle);
  return fd;
}

int WinHost::Close(int fd) {
  OpenHandle entry;
  if (!handles_.Remove(fd, &entry)) return -kBadHandle;
  if (entry.lease != INVALID_HANDLE_VALUE) CloseHandle(entry.lease);
  return CloseHandle(entry.handle) ? 0 : LastHostError();
}

int64_t WinHost::Read(int fd, void* buffer, size_t count) {
  OpenHandle entry;
  if (!handles_.Find(fd, &entry)) return -kBadHandle;
  if (entry.directory) return -kIsDirectory;
  DWORD got = 0;
  if (!ReadFile(entry.handle, buffer, static_cast<DWORD>(std::min(count, kMaxChunk)), &got, nullptr)) {
    DWORD error = GetLastError();
    // The end of a file or of a pipe whose writer has gone.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    return -HostErrorFromWin32(error);
  }
  return got;
}

int64_t WinHost::Write(int fd, const void* buffer, size_t count) {
  OpenHandle entry;
  if (!handles_.Find(fd, &entry)) return -kBadHandle;
  if (entry.directory) return -kIsDirectory;
  DWORD wrote = 0;
  if (!WriteFile(entry.handle, buffer, static_cast<DWORD>(std::min(count, kMaxChunk)), &wrote, nullptr))
    return LastHostError();
  return wrote;
}

// Win32 has no copy inside the kernel that keeps to the files' positions.
int64_t WinHost::CopyRange(int, int, size_t) { return -kNotSupported; }

int WinHost::Fsync(int fd) {
  OpenHandle entry;
  if (!handles_.Find(fd, &entry)) return -kBadHandle;
  // NTFS keeps a directory's names durable itself: nothing to flush.
  if (entry.directory) return -kInvalid;
  // Nothing was written through a handle that cannot write.
  if (!entry.writable) return 0;
  return FlushFileBuffers(entry.handle) ? 0 : LastHostError();
}

int WinHost::SetWriteTime(int fd, int64_t sec, int64_t nsec) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return -kBadHandle;
  // As futimens: no time before 1601 or with nanoseconds out of range.
  if (nsec < 0 || nsec >= 1'000'000'000) return -kInvalid;
  int64_t ticks = FileTimeFromUnix(sec, nsec);
  if (ticks < 0) return -kInvalid;
  FILETIME stamp;
  stamp.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  stamp.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return SetFileTime(handle, nullptr, &stamp, &stamp) ? 0 : LastHostError();
}

int WinHost::SetPermissions(int fd, uint32_t permissions) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return -kBadHandle;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return LastHostError();
  DWORD attributes = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (!(permissions & 0200)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == basic.FileAttributes) return 0;
  // Times of zero leave the file's times as they are.
  FILE_BASIC_INFO change = {};
  change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) ? 0 : LastHostError();
}

}  // namespace vostrel
