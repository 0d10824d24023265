// DosFiles: acting only on the file that was looked at. Other processes
// write the same directories, so a name may stand for another file, or the
// file may have changed, between the program's look and its next step.

#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"

namespace vostrel {

FileSeen SeenFrom(const HostStat& st) {
  return FileSeen{st.id, st.size, FileStamp{st.mtime_sec, st.mtime_nsec},
                  FileStamp{st.ctime_sec, st.ctime_nsec}};
}

std::optional<FileChanged> ChangeSinceSeen(const std::string& path, const FoundPath& found,
                                           const FileSeen& expected, bool unchanged) {
  if (!found.exists) return FileChanged::Gone(path);
  const FileSeen now = SeenFrom(found.stat);
  if (found.name.empty() || found.stat.kind != FileKind::Regular || !now.SameFile(expected))
    return FileChanged::Replaced(path);
  if (unchanged && !(now == expected)) return FileChanged::Altered(path);
  return std::nullopt;
}

FileHold::~FileHold() { host_.Close(fd_); }

bool FileHold::Broken() {
  if (lease_ != Lease::Held) return false;
  int held = host_.ReadLeaseHeld(fd_);
  // A lease that cannot be asked about any more vouches for nothing.
  return held != 1;
}

std::optional<FileChanged> DosFiles::OpenAsSeen(const std::string& path, int n, const FileSeen& expected) {
  Impl& impl = *impl_;
  impl.files.CheckFree(n);
  FoundPath found = impl.paths.Find(path, "cannot open " + path);
  if (std::optional<FileChanged> changed = ChangeSinceSeen(path, found, expected, /*unchanged=*/false))
    return changed;
  if (std::optional<FileChanged> changed =
          impl.OpenFound(found, n, OpenFile::Mode::ReadOnly, /*create=*/false, /*of_pair=*/true))
    return changed;
  return CheckStillSame(n, expected, path);
}

std::optional<FileChanged> DosFiles::CheckStillNamed(const std::string& path, const FileSeen& expected) {
  return ChangeSinceSeen(path, impl_->paths.Find(path, "cannot look at " + path), expected, /*unchanged=*/true);
}

FileSeen DosFiles::SeenWhenOpened(int n) { return impl_->files.Need(n, "look at").opened; }

FileSeen DosFiles::SeenNow(int n) {
  OpenFile& file = impl_->files.Need(n, "look at");
  HostStat st;
  int result = impl_->host.Fstat(file.fd, &st);
  if (result < 0) FailHost(-result, "cannot look at " + file.host_path);
  return SeenFrom(st);
}

std::optional<FileChanged> DosFiles::CheckStillSame(int n, const FileSeen& expected, const std::string& what) {
  FileSeen now = SeenNow(n);
  if (now == expected) return std::nullopt;
  CloseFile(n);
  if (!now.SameFile(expected)) return FileChanged::Replaced(what);
  return FileChanged::Altered(what);
}

Checked<std::unique_ptr<FileHold>> DosFiles::HoldFile(const FileInfo& looked) {
  Impl& impl = *impl_;
  const std::string& host_path = looked.host_path;
  constexpr unsigned kFlags = kOpenRead | kOpenNoFollow | kOpenNoBlock;
  int fd = OpenNameOrPath(impl.host, {looked.dir_handle, looked.dir_path, looked.name}, host_path, kFlags, 0);
  if (fd == -kNoEntry) return FileChanged::Gone(host_path);
  if (fd == -kLoop) return FileChanged::Replaced(host_path);
  // Still being written: it stays for the next run, as one leased by a writer does.
  if (fd == -kWouldBlock) return FileChanged::StillWritten(host_path);
  if (fd < 0) FailHost(-fd, "cannot open " + host_path);
  // The lease first, then the look: a write after the look then breaks it.
  int result = impl.host.TakeReadLease(fd);
  FileHold::Lease lease = result == 0           ? FileHold::Lease::Held
                          : result == -kWouldBlock   ? FileHold::Lease::WriterHasIt
                                                : FileHold::Lease::NotHere;
  HostStat st;
  result = impl.host.Fstat(fd, &st);
  if (result < 0) {
    impl.host.Close(fd);
    FailHost(-result, "cannot open " + host_path);
  }
  FileSeen seen = SeenFrom(st);
  if (st.kind != FileKind::Regular || !seen.SameFile(looked.seen)) {
    impl.host.Close(fd);
    return FileChanged::Replaced(host_path);
  }
  return std::make_unique<FileHold>(impl.host, fd, seen, lease, host_path);
}

}  // namespace vostrel
