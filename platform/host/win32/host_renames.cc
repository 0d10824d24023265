// The Win32 host: giving files names and taking them away.
#include "platform/host/win32/win_errors.h"
#include "platform/host/win32/win_host.h"
#include "platform/host/win32/win_retry.h"

namespace vostrel {

namespace {

// The delete disposition with flags, of Windows 10 1809 and later, which
// the headers offer only to programs built for those versions alone: the
// class after FileIdExtdDirectoryRestartInfo, and a word of flags.
const auto kDispositionWithFlags = static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 1);
struct DispositionWithFlags {
  DWORD flags;
};
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionIgnoringReadOnly = 0x10;

bool SetDeleteMark(HANDLE handle, bool marked) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO change = {};  // times of zero stay as they are
  change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) != 0;
}

// Marks the file open on `handle` for deletion, so that its name goes when
// the handle closes, whatever its read-only attribute: a second name of a
// read-only file goes as a POSIX unlink would take it, and the attribute
// stays with the file's other names. Windows 10 1809 and later do that in
// one call; elsewhere (older Windows, Wine) the attribute is cleared on this
// very file, the mark set, and the attribute put back at once, the mark
// taken off again should that fail.
int MarkForDeletion(HANDLE handle) {
  if (SetDeleteMark(handle, true)) return 0;
  const DWORD refused = GetLastError();
  FILE_BASIC_INFO basic;
  if (refused != ERROR_ACCESS_DENIED ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
    return -HostErrorFromWin32(refused);  // refused for another reason than the attribute
  DispositionWithFlags ignoring = {kDispositionDelete | kDispositionIgnoringReadOnly};
  if (SetFileInformationByHandle(handle, kDispositionWithFlags, &ignoring, sizeof ignoring)) return 0;
  if (!SetAttributes(handle, basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
    return -HostErrorFromWin32(refused);
  int result = SetDeleteMark(handle, true) ? 0 : LastHostError();
  if (!SetAttributes(handle, basic.FileAttributes)) {
    const int failed = LastHostError();
    if (result == 0) SetDeleteMark(handle, false);
    SetAttributes(handle, basic.FileAttributes);
    result = failed;
  }
  return result;
}

}  // namespace

int WinHost::RenameNoReplaceAt(const NameAt& from, const NameAt& to) {
  std::wstring wide_from, wide_to;
  if (int result = WidePath(from.Path(), &wide_from); result < 0) return result;
  if (int result = WidePath(to.Path(), &wide_to, true); result < 0) return result;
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

int WinHost::UnlinkAt(const NameAt& at) {
  std::wstring wide;
  if (int result = WidePath(at.Path(), &wide); result < 0) return result;
  // A read-only file is refused (access denied), as the attribute means.
  return RetryWhileShared([&] { return DeleteFileW(wide.c_str()) != 0; }) ? 0 : LastHostError();
}

// The name opened (never followed), the id asked of that handle, and the
// file behind the handle marked for deletion: whatever takes the name
// meanwhile is not what is removed. The name goes when the handle closes,
// right after. Checked even when the caller has just looked: it costs no
// more here.
int WinHost::UnlinkIfSameAt(const NameAt& at, const FileId& id, NameWas* was) {
  std::wstring wide;
  if (int result = WidePath(at.Path(), &wide); result < 0) return result;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // The right to change attributes too, where it is given, for a read-only
  // file (MarkForDeletion).
  DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  const bool opened = RetryWhileShared([&] {
    handle = OpenNameItself(wide, access);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED &&
        access != (DELETE | FILE_READ_ATTRIBUTES)) {
      access = DELETE | FILE_READ_ATTRIBUTES;
      handle = OpenNameItself(wide, access);
    }
    return handle != INVALID_HANDLE_VALUE;
  });
  if (!opened) return LastHostError();
  FileId found;
  int result = IdOfHandle(handle, &found);
  if (result == 0) *was = found == id ? NameWas::Removed : NameWas::OtherFile;
  if (result == 0 && found == id) result = MarkForDeletion(handle);
  CloseHandle(handle);
  return result;
}

int WinHost::LinkAt(const NameAt& from, const NameAt& to) {
  std::wstring wide_from, wide_to;
  if (int result = WidePath(from.Path(), &wide_from); result < 0) return result;
  if (int result = WidePath(to.Path(), &wide_to, true); result < 0) return result;
  // FAT and exFAT answer ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED,
  // which are kNotSupported: the caller then does without second names.
  return CreateHardLinkW(wide_to.c_str(), wide_from.c_str(), nullptr) ? 0 : LastHostError();
}

// Win32 has no way to name a file by its open handle.
int WinHost::LinkOpenAt(int, const NameAt&) { return -kNoEntry; }

}  // namespace vostrel
