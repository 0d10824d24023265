// DosFiles: the run's directories as a whole: which they are, and the lock
// that keeps them one run's at a time.
#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"

namespace vostrel {

std::optional<DirPlace> DosFiles::FindDirectory(const std::string& path) {
  Impl& impl = *impl_;
  std::string operation = "cannot find the directory " + path;
  DosPath where = impl.paths.Split(path, operation);
  if (!where.last.empty()) where.dirs.push_back(where.last);  // the whole path is a directory
  where.last.clear();
  std::optional<HostDir> dir = impl.paths.TryDir(where, operation);
  if (!dir) return std::nullopt;
  return DirPlace{dir->path, dir->id};
}

DirLock DosFiles::LockDirectories(const std::string& from, const std::string& to,
                                  const std::function<void()>& waiting,
                                  const std::function<void()>& interrupted,
                                  std::chrono::milliseconds limit) {
  std::string places[2];
  for (int i = 0; i < 2; ++i) {
    const std::string& path = i == 0 ? from : to;
    std::optional<DirPlace> dir = FindDirectory(path);
    if (!dir) Fail(Err::PathNotFound, "cannot lock " + path + " for this run", "No such directory");
    places[i] = dir->host_path;
  }
  DirLock lock(impl_->host);
  lock.Take(places[0], places[1], waiting, interrupted, limit);
  return lock;
}

}  // namespace vostrel
