// The Win32 host: giving files names and taking them away.
#include "platform/win32/win_errors.h"
#include "platform/win32/win_host.h"
#include "platform/win32/win_retry.h"

namespace vostrel {

int WinHost::RenameNoReplace(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  if (int result = WidePath(from, &wide_from); result < 0) return result;
  if (int result = WidePath(to, &wide_to, true); result < 0) return result;
  // Without MOVEFILE_REPLACE_EXISTING the rename refuses a taken name in any
  // case, in one step.
  return RetryWhileShared([&] { return MoveFileExW(wide_from.c_str(), wide_to.c_str(), 0) != 0; })
             ? 0
             : LastHostError();
}

int WinHost::RenameReplace(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  if (int result = WidePath(from, &wide_from); result < 0) return result;
  if (int result = WidePath(to, &wide_to, true); result < 0) return result;
  const DWORD how = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  return RetryWhileShared([&] { return MoveFileExW(wide_from.c_str(), wide_to.c_str(), how) != 0; })
             ? 0
             : LastHostError();
}

int WinHost::Unlink(const std::string& path) {
  std::wstring wide;
  if (int result = WidePath(path, &wide); result < 0) return result;
  // A read-only file is refused (access denied), as the attribute means.
  return RetryWhileShared([&] { return DeleteFileW(wide.c_str()) != 0; }) ? 0 : LastHostError();
}

// The name opened (never followed), the id asked of that handle, and the
// file behind the handle marked for deletion: whatever takes the name
// meanwhile is not what is removed. A read-only file is refused, as by
// DeleteFileW; the name goes when the handle closes, right after. Checked
// even when the caller has just looked: it costs no more here.
int WinHost::UnlinkIfSameAt(const NameAt& at, const FileId& id) {
  std::wstring wide;
  if (int result = WidePath(at.Path(), &wide); result < 0) return result;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const bool opened = RetryWhileShared([&] {
    handle = OpenNameItself(wide, DELETE | FILE_READ_ATTRIBUTES);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (!opened) return LastHostError();
  FileId found;
  int result = IdOfHandle(handle, &found);
  if (result == 0 && found != id) result = kOtherFile;
  if (result == 0) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
      result = LastHostError();
  }
  CloseHandle(handle);
  return result;
}

int WinHost::Link(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  if (int result = WidePath(from, &wide_from); result < 0) return result;
  if (int result = WidePath(to, &wide_to, true); result < 0) return result;
  // FAT and exFAT answer ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED,
  // which are kNotSupported: the caller then does without second names.
  return CreateHardLinkW(wide_to.c_str(), wide_from.c_str(), nullptr) ? 0 : LastHostError();
}

// Win32 has no way to name a file by its open handle.
int WinHost::LinkOpen(int, const std::string&) { return -kNoEntry; }

}  // namespace vostrel
