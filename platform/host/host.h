#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_errors.h"

namespace vostrel {

// What kind of thing a name or an open file is.
enum class FileKind : uint8_t {
  Unknown,  // a listing that did not say: look at the name itself
  Regular,
  Directory,
  Link,  // a symbolic link, or any other reparse point, never followed
  Other,  // a device, a FIFO, a socket
};

// A file's identity: the volume it is on and its number there. Two names are
// one file exactly when both parts match. POSIX fills `volume` from st_dev and
// `low` from st_ino; Win32 from the volume serial and the 128-bit file id, so
// no identity is ever cut short.
struct FileId {
  uint64_t volume = 0;
  uint64_t high = 0;
  uint64_t low = 0;

  friend bool operator==(const FileId&, const FileId&) = default;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

// What the host says about one directory entry or open file.
struct HostStat {
  FileId id;
  FileKind kind = FileKind::Unknown;
  // The rwx bits for owner, group and others (0777 at most). Win32 shows
  // 0444 for a read-only file, 0666 otherwise, and 0777 for a directory.
  uint32_t permissions = 0;
  // The DOS read-only attribute: no owner write bit on POSIX,
  // FILE_ATTRIBUTE_READONLY on Win32.
  bool read_only = false;
  int64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  // The change time: any write, rename, link or change of mode moves it, so
  // a file whose change time stands still has not been touched. Win32 gives
  // the NTFS change time where the volume keeps one, the last-write time
  // otherwise.
  int64_t ctime_sec = 0;
  int64_t ctime_nsec = 0;
  // How many names the file has: more than one tells a name set aside by a
  // run that was stopped (see UnlinkIfSameAt) from the only name of a file.
  int64_t links = 1;
};

struct HostDirEntry {
  std::string name;  // as stored, in UTF-8 (Win32) or the host's own bytes
  FileKind kind = FileKind::Unknown;
};

// A name in a directory: the directory's handle, from OpenAt with
// kOpenDirectory (-1 for none), and its path, which names the same directory
// for a host that makes no call relative to a handle ("" for the current
// directory).
struct NameAt {
  int dir = -1;
  const std::string& dir_path;
  const std::string& name;

  // The whole path, for a host that makes no call relative to a handle.
  std::string Path() const;
};

// The whole path `path` as a name, with no directory held open: what a call
// on a name takes for a file it has no directory's handle for.
inline NameAt ByPath(const std::string& path) {
  static const std::string none;
  return NameAt{-1, none, path};
}

// What UnlinkIfSameAt found under the name, when it did not fail.
enum class NameWas : uint8_t {
  Removed,    // the file `id`: the name is gone
  OtherFile,  // another file: nothing removed
  // Another file, and yet another took the name while that one stood aside:
  // that one was kept beside it, under a visible name that says so
  // (RecoveredName), and nothing removed.
  OtherFileKeptBeside,
};

// How Open treats the file; flags combine with |.
enum OpenFlag : unsigned {
  kOpenRead = 0,            // for reading only
  kOpenReadWrite = 1u << 0,  // for reading and writing
  kOpenCreate = 1u << 1,     // make the file when it is not there
  kOpenExclusive = 1u << 2,  // with kOpenCreate: fail with kExists when it is
  kOpenNoFollow = 1u << 3,   // a link of that name is not followed: kLoop
  kOpenDirectory = 1u << 4,  // only a directory opens: kNotDirectory otherwise
  kOpenLookOnly = 1u << 5,   // a handle for identity and Fstat, no read right needed
  kOpenNoBlock = 1u << 6,    // a FIFO or device does not hold the open up
  // The file gets the hidden attribute where the host has one (Win32), when
  // made and when opened for writing; POSIX hides it by its leading dot.
  kOpenHidden = 1u << 7,
};

// What Access asks of a directory.
enum AccessWant : unsigned {
  kMayWrite = 1u << 0,   // make and remove names in it
  kMaySearch = 1u << 1,  // look names up in it
};

// What the host is like, for the rules above it that depend on it.
struct HostTraits {
  bool folds_case = false;     // the host itself finds names without regard to case
  bool drive_letters = false;  // "C:" starts an absolute path, "\\server\share" too
  bool hard_links = true;      // Link can give a file a second name (per volume on Win32)
  int64_t stamp_step_nsec = 1;  // the finest step of a last-write time it keeps
  char separator = '/';        // what the host joins path parts with
  // Names the host would open as something else or store altered, which a
  // ticket may therefore not name: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9
  // (with any extension), and names ending in a dot or a blank (Win32).
  bool device_names = false;
  bool trims_trailing_dots = false;
  // Where a read-only file may be refused a second name, and its old name
  // goes only with the attribute set aside for a moment (Win32), a rename
  // run moves a read-only file by renames, which every host allows it.
  bool read_only_moves_by_rename = false;
  // LinkOpenAt can give the file held open a name again (where /proc is
  // there). Where it never can (Win32), a move whose data file's old name
  // went before its ticket could not be taken back should the ticket then
  // fail to follow: a rename run there moves a pair by two renames and the
  // pair's record instead, never by a second name.
  bool relinks_held_files = true;
  // Names are Unicode (Win32's UTF-16, handed over as UTF-8), not bytes: the
  // program's own texts of names, the listing, then carry them in CP437.
  bool unicode_names = false;
  // The calls on a name in a directory (LstatAt, OpenAt, ...) are made
  // relative to the directory's handle, which is then worth keeping open
  // for the run; elsewhere they take the whole path, and a handle kept open
  // would only stand in the way of others (Win32 keeps a directory with an
  // open handle from being renamed or removed).
  bool relative_calls = false;
};

// The only door to the host's file system. Every call returns 0 (or a count,
// or a handle number) on success and minus a HostError value on failure
// (-kNoEntry, -kExists, ...), and nothing above this interface calls the host
// for files. Tests put a fake behind it to make one call fail (a full disk at
// byte N, a refused rename, an I/O error) while the file rules above it run
// for real.
class Host {
 public:
  virtual ~Host() = default;

  virtual const HostTraits& Traits() const = 0;

  // The calls on a name in a directory: relative to the directory's handle
  // where the host makes such calls (HostTraits::relative_calls) and `at`
  // has one, so that the name is found in the very directory that was
  // identified and no path is walked again for it; by the whole path
  // (NameAt::Path) otherwise, and always on a host that has no directory
  // handles (Win32).

  // Opens the name as `flags` (OpenFlag) say; `permissions` are those of a
  // file it creates, before the process's mask.
  virtual int OpenAt(const NameAt& at, unsigned flags, uint32_t permissions) = 0;
  virtual int Close(int fd) = 0;
  virtual int64_t Read(int fd, void* buffer, size_t count) = 0;
  virtual int64_t Write(int fd, const void* buffer, size_t count) = 0;
  // Copies up to `count` bytes between the files' current positions inside
  // the host (copy_file_range); -kCrossDevice, -kNotImplemented, -kInvalid,
  // -kNotSupported mean "not here", and the caller copies through a buffer.
  virtual int64_t CopyRange(int from_fd, int to_fd, size_t count) = 0;
  virtual int Fstat(int fd, HostStat* out) = 0;
  // Looks at the name itself, never following a link.
  virtual int LstatAt(const NameAt& at, HostStat* out) = 0;
  // The last part of `path` spelled as the directory stores it (a host that
  // folds case answers "Foo.TIC" when asked for "FOO.tic"). -kNoEntry when
  // there is no such name.
  virtual int StoredSpelling(const std::string& path, std::string* name) = 0;
  // Makes what was written to `fd` durable; a directory's names too where the
  // host needs that asked (-kInvalid where there is nothing to flush).
  virtual int Fsync(int fd) = 0;
  // Sets the last-write time; the access time is set to the same value.
  virtual int SetWriteTime(int fd, int64_t sec, int64_t nsec) = 0;
  // Sets the rwx bits (POSIX) or, from the owner's write bit, the read-only
  // attribute (Win32).
  virtual int SetPermissions(int fd, uint32_t permissions) = 0;
  // Renames without ever replacing: -kExists when `to` exists. Falls back to
  // link and unlink where the file system refuses a rename that cannot
  // replace.
  virtual int RenameNoReplaceAt(const NameAt& from, const NameAt& to) = 0;
  // Renames, replacing `to` in one atomic step.
  virtual int RenameReplace(const std::string& from, const std::string& to) = 0;
  virtual int UnlinkAt(const NameAt& at) = 0;
  // A second name for the file `from` (a hard link), never replacing `to`.
  // -kNotSupported where the volume has no second names.
  virtual int LinkAt(const NameAt& from, const NameAt& to) = 0;
  // A second name `to` for the very file open on `fd`, whatever its name is
  // now, never replacing `to`. -kNoEntry where the host cannot do that (no
  // /proc, Win32) or the file has no name left.
  virtual int LinkOpenAt(int fd, const NameAt& to) = 0;
  // Removes the name only while it is the file `id`, whatever its read-only
  // attribute (which stays with the file's other names): 0 with `*found`
  // saying whether it was removed or another file is there now (nothing
  // removed), -kNoEntry when nothing is there, minus another error on
  // failure. No POSIX call removes a name only while it is a given file, so
  // this default first renames the name aside, without replacing, to a
  // hidden name of its own (AsideName), looks at what it moved, and removes
  // that only when it is `id`; anything else goes back under its name
  // (UnlinkSetAside). A look at the name just before would save nothing: the
  // look at the name set aside is what leaves no moment for another file to
  // take its place. A host that can remove the very file it opened (Win32)
  // needs no name aside.
  virtual int UnlinkIfSameAt(const NameAt& at, const FileId& id, NameWas* found);
  // The directory itself, followed where its path is a link to it: the
  // handle looked at, or by default "path/.".
  virtual int StatDir(int dir, const std::string& dir_path, HostStat* out);

  // The names in a directory, without "." and "..".
  virtual int ListDir(const std::string& path, std::vector<HostDirEntry>* out) = 0;
  // 0 when this process may use the directory `path` as `want` (AccessWant)
  // asks.
  virtual int Access(const std::string& path, unsigned want) = 0;
  // A read lease on `fd` (open for reading), which another process's open of
  // the file for writing breaks: 0 taken, -kWouldBlock when another process
  // has the file open for writing now, any other error where the host gives
  // no lease. Win32 keeps writers out instead (the file reopened without
  // write sharing), which no writer can break.
  virtual int TakeReadLease(int fd) = 0;
  // 1 while the lease on `fd` stands unbroken, 0 once a writer has asked for
  // the file (or no lease is held), minus an error on failure.
  virtual int ReadLeaseHeld(int fd) = 0;

  // An exclusive lock on the open file `fd`, held until the handle closes: a
  // directory opened for reading will do where the host allows it. With
  // `wait` false, -kWouldBlock when another holds it. An interrupted wait
  // returns -kInterrupted and is not retried, so a stop is seen.
  virtual int Flock(int fd, bool wait) = 0;
  // An exclusive lock on bytes `start` to `start + length - 1` of the file
  // `fd` (open for writing), owned by the open handle, held until it closes;
  // length 0 runs to the end. -kWouldBlock when another handle holds them and
  // `wait` is false; -kInterrupted as for Flock.
  virtual int LockRange(int fd, int64_t start, int64_t length, bool wait) = 0;
  // The process that holds a lock on the file open on `fd` (as Flock takes
  // it), and its program's name where the host tells: its process id, or 0
  // where the host cannot say (no /proc/locks, a lock of an open file
  // description, which names no process, a holder outside this process's
  // sight).
  virtual int LockHolder(int fd, std::string* program) {
    (void)fd;
    program->clear();
    return 0;
  }
  // The absolute path of the current directory.
  virtual int CurrentDir(std::string* out) = 0;
};

// The real host of the build: POSIX or Win32.
Host& SystemHost();

}  // namespace vostrel
