// The Win32 host: what a file is, its identity, and its stored name.
#include <cstring>

#include "platform/host/win32/win_errors.h"
#include "platform/host/win32/win_host.h"
#include "platform/host/win32/win_text.h"
#include "platform/host/win32/win_time.h"

namespace vostrel {

namespace {

// The volume serial and the 128-bit file id; where a volume or Wine gives
// no FileIdInfo, the serial and the 64-bit file index, which NTFS's id
// extends.
int IdentityOf(HANDLE handle, FileId* id) {
  FILE_ID_INFO info;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) {
    static_assert(sizeof info.FileId.Identifier == 16);
    id->volume = info.VolumeSerialNumber;
    std::memcpy(&id->low, info.FileId.Identifier, 8);
    std::memcpy(&id->high, info.FileId.Identifier + 8, 8);
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION by_handle;
  if (!GetFileInformationByHandle(handle, &by_handle)) return LastHostError();
  id->volume = by_handle.dwVolumeSerialNumber;
  id->high = 0;
  id->low = (uint64_t{by_handle.nFileIndexHigh} << 32) | by_handle.nFileIndexLow;
  return 0;
}

}  // namespace

FileKind KindFromAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  return FileKind::Regular;
}

int IdOfHandle(HANDLE handle, FileId* id) {
  *id = FileId{};
  if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
  return IdentityOf(handle, id);
}

int StatHandle(HANDLE handle, HostStat* out) {
  *out = HostStat{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    out->kind = FileKind::Other;  // CON, NUL, a pipe
    out->permissions = 0666;
    return 0;
  }
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return LastHostError();
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return LastHostError();
  if (int result = IdentityOf(handle, &out->id); result < 0) return result;

  const DWORD attributes = basic.FileAttributes;
  out->kind = KindFromAttributes(attributes);
  // A directory's read-only attribute means nothing to Windows itself.
  out->read_only = out->kind != FileKind::Directory && (attributes & FILE_ATTRIBUTE_READONLY);
  out->permissions = out->kind == FileKind::Directory ? 0777 : out->read_only ? 0444 : 0666;
  out->size = out->kind == FileKind::Directory ? 0 : standard.EndOfFile.QuadPart;
  UnixTime written = UnixFromFileTime(basic.LastWriteTime.QuadPart);
  // A volume that keeps no change time (FAT) reports zero.
  UnixTime changed = basic.ChangeTime.QuadPart != 0 ? UnixFromFileTime(basic.ChangeTime.QuadPart) : written;
  out->mtime_sec = written.sec;
  out->mtime_nsec = written.nsec;
  out->ctime_sec = changed.sec;
  out->ctime_nsec = changed.nsec;
  out->links = standard.NumberOfLinks;
  return 0;
}

HANDLE OpenNameItself(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

int WinHost::Fstat(int fd, HostStat* out) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return -kBadHandle;
  return StatHandle(handle, out);
}

int WinHost::LstatAt(const NameAt& at, HostStat* out) {
  std::wstring wide;
  if (int result = WidePath(at.Path(), &wide); result < 0) return result;
  // Reading attributes is never refused for another handle's sharing mode.
  HANDLE handle = OpenNameItself(wide, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return LastHostError();
  int result = StatHandle(handle, out);
  CloseHandle(handle);
  return result;
}

int WinHost::StoredSpelling(const std::string& path, std::string* name) {
  std::wstring wide;
  if (int result = WidePath(path, &wide); result < 0) return result;
  // The search takes a pattern; a name with a wildcard is none Win32 stores.
  if (wide.find_first_of(L"*?", 4) != std::wstring::npos) return -kNoEntry;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return LastHostError();
  FindClose(search);
  *name = Narrow(found.cFileName);
  return 0;
}

}  // namespace vostrel
