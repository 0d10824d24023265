// DosFiles: hidden temporary copies that take their final name in one rename,
// and the helpers that the listing shares with them.

#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"
#include "platform/files/hidden_names.h"

namespace vostrel {

// Draws a new random name on each attempt and creates the file exclusively, so an entry that
// already stands in the directory is never opened or overwritten. The caller owns the descriptor
// returned. `*name` is then the name created and `*random`, where the caller asked for it, the
// text that name was built from.
int DosFiles::Impl::CreateHidden(const HostDir& dir, uint32_t mode, std::string* name,
                                 const std::string& operation, std::string* random) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string text = RandomNameText();
    *name = TempName(text);
    if (random) *random = std::move(text);
    std::string path = JoinHostPath(dir.path, *name);
    // In the very directory identified, by its handle where there is one, as
    // the temp is removed again.
    int fd = host.OpenAt(dir.At(*name), kOpenReadWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow, mode);
    if (fd >= 0) {
      cache.Added(dir, *name);
      return fd;
    }
    // Only a taken name earns another attempt: after three taken names the fourth draw can still
    // succeed. Any other error would meet the next name too, so it is thrown at once.
    if (fd != -kExists) FailHost(-fd, "cannot create " + path);
  }
  Fail(Err::FileAlreadyExists, operation + " (no free name for a temporary file)");
}

// The result may stand for no entry, so callers check `exists`. With y.zip and Y.zip both there,
// asking for Y.ZIP fails with BadFileName rather than picking one.
FoundPath DosFiles::Impl::ReplaceTarget(const HostDir& dir, const std::string& last,
                                        const std::string& operation) {
  if (last.empty()) Fail(Err::BadFileName, operation + " (no file name)");
  return paths.Lookup(dir, last, operation);
}

// The target's own spelling wins: committing x.zip where X.ZIP stands leaves X.ZIP with the new
// bytes. The path that does not replace hands the cache on with the rename, so only the replacing
// path updates it here, and only once the rename has succeeded.
void DosFiles::Impl::RenameOnto(const HostDir& dir, const std::string& name,
                                const FoundPath& target, bool replace) {
  const std::string from = JoinHostPath(dir.path, name);
  const std::string to = target.HostPath();
  if (!replace) {
    const int result = RenameNoReplaceNoted(host, cache, dir, name, target.dir, target.name);
    if (result < 0) FailHost(-result, "cannot rename " + from + " to " + to);
    return;
  }
  const int result = host.RenameReplace(from, to);
  if (result < 0) FailHost(-result, "cannot rename " + from + " to " + to);
  cache.Removed(dir, name);
  cache.Added(target.dir, target.name);
}

// Syncing a file does not make its directory entry durable, so the directory is synced as well
// after a rename.
void DosFiles::Impl::FlushDir(const HostDir& dir, const std::string& operation) {
  std::string path = dir.path.empty() ? "." : dir.path;
  int fd = host.OpenAt(ByPath(path), kOpenRead | kOpenDirectory, 0);
  if (fd < 0) FailHost(-fd, operation + " (flushing " + path + ")");
  int result = host.Fsync(fd);
  host.Close(fd);
  // kInvalid: this file system keeps nothing to flush for a directory.
  if (result < 0 && result != -kInvalid) FailHost(-result, operation + " (flushing " + path + ")");
}

void DosFiles::Impl::KeepStamp(const HostDir& dir, const std::string& name, const HostStat& before) {
  const std::string path = JoinHostPath(dir.path, name);
  HostStat now;
  int result = host.LstatAt(dir.At(name), &now);
  if (result < 0) FailHost(-result, "cannot look at " + path);
  // The usual case ends here, without opening the file.
  if (now.mtime_sec == before.mtime_sec && now.mtime_nsec == before.mtime_nsec) return;
  int fd = host.OpenAt(dir.At(name), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  if (fd < 0) FailHost(-fd, "cannot open " + path);
  HostStat st;
  result = host.Fstat(fd, &st);
  // Only the file that was renamed, not one put in its place since.
  if (result == 0 && st.kind == FileKind::Regular && st.id == before.id)
    result = host.SetWriteTime(fd, before.mtime_sec, before.mtime_nsec);
  // The result of closing is dropped, so `result` still tells how the look or the setting of the
  // time went. It is 0 where another file has taken the name, and that passes without an error.
  host.Close(fd);
  if (result < 0) FailHost(-result, "cannot set the time of " + path);
}

// The temp is made in the directory of `dest` because a rename cannot cross file systems. It stays
// at mode 0600 until CommitTemp gives it the permissions of another open file.
void DosFiles::OpenTemp(const std::string& dest, int n) {
  Impl& impl = *impl_;
  impl.files.CheckFree(n);
  std::string operation = "cannot make a temporary file for " + dest;
  std::string last;
  HostDir dir = impl.paths.DirOf(dest, operation, &last);
  if (last.empty()) Fail(Err::BadFileName, operation + " (no file name)");
  OpenFile file;
  file.mode = OpenFile::Mode::Temp;
  file.dir = dir;
  file.fd = impl.CreateHidden(dir, 0600, &file.name, operation);
  file.host_path = JoinHostPath(dir.path, file.name);
  HostStat st;
  int result = impl.host.Fstat(file.fd, &st);
  if (result < 0) {
    // The file is not in the table yet, so nothing else would close and remove it.
    impl.Discard(file);
    FailHost(-result, "cannot create " + file.host_path);
  }
  file.id = st.id;
  impl.files.Put(n, std::move(file));
}

void DosFiles::CommitTemp(int n, int mode_from, const std::string& dest, bool replace) {
  Impl& impl = *impl_;
  OpenFile& open = impl.files.Need(n, "commit");
  // Checked before the number is taken, so a file that is no temp stays open under its number.
  if (open.mode != OpenFile::Mode::Temp)
    Fail(Err::BadFileNameOrNumber,
         "cannot commit file number " + std::to_string(n) + ", not a temporary file");
  // From here the number is free whatever happens, and this function alone answers for the temp.
  // Passing the same number as `mode_from` therefore fails, since it is no longer open.
  OpenFile temp = std::move(*impl.files.Take(n));
  bool renamed = false;
  try {
    std::string operation = "cannot write " + temp.host_path + " as " + dest;
    OpenFile& model = impl.files.Need(mode_from, "take the permissions of");
    HostStat st;
    int result = impl.host.Fstat(model.fd, &st);
    if (result < 0) FailHost(-result, "cannot read the permissions of " + model.host_path);

    std::string last;
    HostDir dir = impl.paths.DirOf(dest, operation, &last);
    FoundPath target = impl.ReplaceTarget(dir, last, operation);
    if (!replace && target.exists) FailHost(kExists, "cannot rename " + temp.host_path + " to " + target.HostPath());
    // Replacing a file deletes it, which its read-only attribute forbids.
    if (target.exists && target.stat.kind == FileKind::Regular && target.stat.read_only)
      Fail(Err::PermissionDenied, "cannot replace " + target.HostPath() + " (it is read-only)");

    // A file system that keeps no permission bits (FAT through FUSE) refuses
    // them: the copy keeps the permissions it gives.
    result = impl.host.SetPermissions(temp.fd, st.permissions);
    if (result < 0 && result != -kNotPermitted && result != -kNotSupported && result != -kNotImplemented)
      FailHost(-result, "cannot set the permissions of " + temp.host_path);
    // The bytes must reach the disk before the rename, or a crash could leave the final name on a
    // partial file.
    result = impl.host.Fsync(temp.fd);
    if (result < 0) FailHost(-result, "cannot write " + temp.host_path);
    // Taken after the last change to the temp and before the rename, as the stamp KeepStamp
    // compares with and puts back.
    HostStat stamped;
    result = impl.host.Fstat(temp.fd, &stamped);
    if (result < 0) FailHost(-result, "cannot read the time of " + temp.host_path);
    result = impl.host.Close(temp.fd);
    // Cleared before the result is checked, so the handler below does not pass on a descriptor
    // already closed.
    temp.fd = -1;
    if (result < 0) FailHost(-result, "cannot write " + temp.host_path);

    // Not replacing, it does not replace even what came in the instant
    // since the look.
    impl.RenameOnto(temp.dir, temp.name, target, replace);
    // Past this point the temp's name is gone. A failure in the next two steps is still thrown,
    // but the new file stays under its final name.
    renamed = true;
    impl.KeepStamp(target.dir, target.name, stamped);
    impl.FlushDir(target.dir, operation);
  } catch (...) {
    if (!renamed) impl.Discard(temp);
    throw;
  }
}

// A number that is not open yields nothing to discard, so a second call does no harm.
void DosFiles::DiscardTemp(int n) {
  std::optional<OpenFile> file = impl_->files.Take(n);
  if (file) impl_->Discard(*file);
}

}  // namespace vostrel
