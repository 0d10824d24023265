#pragma once

#include <windows.h>

#include <string>

#include "platform/host/host.h"
#include "platform/host/win32/handle_table.h"

namespace vostrel {

// The host on Windows: wide-character Win32 calls on long-form paths, with
// the program's file numbers mapped to handles. Win32 makes no call relative
// to a directory's handle: a call on a name takes the whole path of `at`
// (NameAt::Path), whose directory path names the directory. Each call
// returns minus a HostError, as every host does.
class WinHost final : public Host {
 public:
  const HostTraits& Traits() const override;

  int OpenAt(const NameAt& at, unsigned flags, uint32_t permissions) override;
  int Close(int fd) override;
  int64_t Read(int fd, void* buffer, size_t count) override;
  int64_t Write(int fd, const void* buffer, size_t count) override;
  int64_t CopyRange(int from_fd, int to_fd, size_t count) override;
  int Fstat(int fd, HostStat* out) override;
  int LstatAt(const NameAt& at, HostStat* out) override;
  int StoredSpelling(const std::string& path, std::string* name) override;
  int Fsync(int fd) override;
  int SetWriteTime(int fd, int64_t sec, int64_t nsec) override;
  int SetPermissions(int fd, uint32_t permissions) override;
  int RenameNoReplaceAt(const NameAt& from, const NameAt& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int UnlinkAt(const NameAt& at) override;
  int UnlinkIfSameAt(const NameAt& at, const FileId& id, NameWas* was) override;
  int LinkAt(const NameAt& from, const NameAt& to) override;
  int LinkOpenAt(int fd, const NameAt& to) override;
  int ListDir(const std::string& path, std::vector<HostDirEntry>* out) override;
  int Access(const std::string& path, unsigned want) override;
  int TakeReadLease(int fd) override;
  int ReadLeaseHeld(int fd) override;
  int Flock(int fd, bool wait) override;
  int LockRange(int fd, int64_t start, int64_t length, bool wait) override;
  int CurrentDir(std::string* out) override;

 private:
  // `path` in the long form Win32 is given. A path that is not UTF-8 names
  // nothing here (every name on Win32 is Unicode): -kNoEntry, or -kInvalid
  // when `new_name` says the call would make that name.
  int WidePath(const std::string& path, std::wstring* out, bool new_name = false);
  // The handle behind `fd`, or INVALID_HANDLE_VALUE.
  HANDLE HandleOf(int fd) const;

  HandleTable handles_;
};

// Every handle lets others read, write, rename and remove the file, as a
// POSIX descriptor would: the program shares live directories.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the name `path` itself, with `access`: a directory as well as a file,
// and a link rather than what it points to. INVALID_HANDLE_VALUE on failure.
HANDLE OpenNameItself(const std::wstring& path, DWORD access);

// What a file with these attributes is: a reparse point (a link or a
// junction) before a directory, anything else a regular file.
FileKind KindFromAttributes(DWORD attributes);

// Fills `out` from the open `handle` (Fstat's work, which Lstat shares).
int StatHandle(HANDLE handle, HostStat* out);

// The identity StatHandle gives `handle` (all zero for CON, NUL or a pipe),
// for callers that compare files and need nothing else.
int IdOfHandle(HANDLE handle, FileId* id);

}  // namespace vostrel
