// The Win32 host: the names in a directory, and what this process may do
// there.
#include "platform/host/win32/win_errors.h"
#include "platform/host/win32/win_host.h"
#include "platform/host/win32/win_text.h"

namespace vostrel {

namespace {

// Why a search of `dir` found nothing: an empty drive root (the only
// directory without "." and "..") is no failure; a file is no directory.
int NothingFound(const std::wstring& dir, DWORD error) {
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return -kNotDirectory;
  if (attributes != INVALID_FILE_ATTRIBUTES && error == ERROR_FILE_NOT_FOUND) return 0;
  return -HostErrorFromWin32(error);
}

}  // namespace

int WinHost::ListDir(const std::string& path, std::vector<HostDirEntry>* out) {
  out->clear();
  std::wstring dir;
  if (int result = WidePath(path, &dir); result < 0) return result;
  std::wstring pattern = dir;
  if (pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return NothingFound(dir, GetLastError());
  DWORD error = ERROR_NO_MORE_FILES;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    out->push_back(HostDirEntry{Narrow(name), KindFromAttributes(found.dwFileAttributes)});
  } while (FindNextFileW(search, &found) || (error = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : -HostErrorFromWin32(error);
}

int WinHost::Access(const std::string& path, unsigned want) {
  std::wstring wide;
  if (int result = WidePath(path, &wide); result < 0) return result;
  // Directory rights are an ACL, not mode bits: ask for them by opening.
  DWORD access = FILE_READ_ATTRIBUTES;
  if (want & kMayWrite) access |= FILE_ADD_FILE | FILE_DELETE_CHILD;
  if (want & kMaySearch) access |= FILE_LIST_DIRECTORY;
  HANDLE handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastHostError();
  int result = 0;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) result = LastHostError();
  else if (!(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) result = -kNotDirectory;
  DWORD volume_flags = 0;
  // The ACL may grant writing on a volume that takes none (a CD, a locked card).
  if (result == 0 && (want & kMayWrite) &&
      GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &volume_flags, nullptr, 0) &&
      (volume_flags & FILE_READ_ONLY_VOLUME))
    result = -kReadOnlyVolume;
  CloseHandle(handle);
  return result;
}

}  // namespace vostrel
