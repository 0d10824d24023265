// DosFiles: deleting and renaming by name, and what a path names.

#include <optional>

#include "platform/screen/cp437_text.h"
#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"
#include "platform/files/host_names.h"

namespace vostrel {

namespace {

// A link refused because the file system or the file has no room for a
// second name, not because anything is wrong.
bool NoSecondName(int result) {
  return result == -kNotPermitted || result == -kNotSupported || result == -kTooManyLinks ||
         result == -kNotImplemented;
}

// True when `path` is `dir` and `name` joined, as JoinHostPath joins them.
bool IsJoinedPath(std::string_view path, std::string_view dir, std::string_view name) {
  if (dir.empty()) return path == name;
  const bool slash = dir.back() != '/';
  return path.size() == dir.size() + slash + name.size() && path.starts_with(dir) &&
         (!slash || path[dir.size()] == '/') && path.ends_with(name);
}

// What UnlinkIfSameAt's finding of another file there (OtherFile,
// OtherFileKeptBeside) says of `path`.
FileChanged OtherFileThere(NameWas was, const std::string& path) {
  return was == NameWas::OtherFileKeptBeside ? FileChanged::KeptBeside(path) : FileChanged::Replaced(path);
}

// What RemoveIfSame's answer `result` and finding `was` for `path` say
// where nothing was removed: another file there now or none at all
// (returned), or the host's failure to `verb` (delete, remove) what `found`
// is (raised).
std::optional<FileChanged> ChangeUnlessRemoved(int result, NameWas was, const std::string& path,
                                               const char* verb, const FoundPath& found) {
  if (result == 0 && was != NameWas::Removed) return OtherFileThere(was, path);
  if (result == -kNoEntry) return FileChanged::Gone(path);
  if (result < 0) FailHost(-result, std::string("cannot ") + verb + " " + found.HostPath());
  return std::nullopt;
}

}  // namespace

int DosFiles::Impl::RemoveIfSame(const HostDir& dir, const std::string& name, const FileId& id, NameWas* found) {
  NameWas was = NameWas::Removed;
  const int result = host.UnlinkIfSameAt(dir.At(name), id, &was);
  if (found != nullptr) *found = was;
  if (result < 0) return result;
  if (was == NameWas::Removed) cache.Removed(dir, name);
  // A name of the host's making beside it: listed afresh when next asked.
  if (was == NameWas::OtherFileKeptBeside) cache.Forget(dir);
  return result;
}

void DosFiles::Delete(const std::string& path) {
  Impl& impl = *impl_;
  std::string operation = "cannot delete " + path;
  DosPath parts = impl.paths.Split(path, operation, /*wildcard_last=*/true);
  HostDir dir = impl.paths.Dir(parts, operation);

  std::vector<FoundPath> victims;
  if (!HasWildcard(parts.last)) {
    FoundPath found = impl.paths.Lookup(dir, parts.last, operation);
    if (!found.exists || found.name.empty()) FailHost(kNoEntry, operation);
    if (found.stat.kind != FileKind::Regular)
      Fail(Err::PathFileAccessError, "cannot delete " + found.HostPath() + " (not a regular file)");
    victims.push_back(std::move(found));
  } else {
    // A fresh listing, which also renews the lookups' view of the directory.
    std::vector<HostDirEntry> entries;
    int result = impl.cache.List(dir, &entries);
    if (result < 0) FailHost(-result, operation);
    for (const HostDirEntry& entry : entries) {
      // Names beginning with a dot are hidden, as DOS hides its hidden files
      // from a wildcard; the program's own temps are among them.
      if (entry.name.front() == '.' || !MatchesDosPattern(parts.last, entry.name)) continue;
      FoundPath found{dir, entry.name, false, {}};
      result = impl.host.LstatAt(dir.At(entry.name), &found.stat);
      if (result == -kNoEntry) continue;
      if (result < 0) FailHost(-result, "cannot delete " + found.HostPath());
      if (found.stat.kind != FileKind::Regular) continue;
      found.exists = true;
      victims.push_back(std::move(found));
    }
    if (victims.empty()) FailHost(kNoEntry, operation);
  }
  // Every match is checked before the first is deleted.
  for (const FoundPath& victim : victims) {
    if (victim.stat.read_only)
      Fail(Err::PermissionDenied, "cannot delete " + victim.HostPath() + " (it is read-only)");
    impl.CheckNotOpen(victim.stat, victim.HostPath(), "delete");
  }
  // Each only while it is the file checked. One that another process put
  // in its place since is theirs and stays, as if it came right after the
  // delete.
  for (const FoundPath& victim : victims) {
    int result = impl.RemoveIfSame(dir, victim.name, victim.stat.id);
    if (result < 0) FailHost(-result, "cannot delete " + victim.HostPath());
  }
}

std::optional<FileChanged> DosFiles::Delete(const std::string& path, const FileSeen& expected) {
  Impl& impl = *impl_;
  std::string operation = "cannot delete " + path;
  FoundPath found = impl.paths.Find(path, operation);
  if (std::optional<FileChanged> changed = ChangeSinceSeen(path, found, expected, /*unchanged=*/true))
    return changed;
  if (found.stat.read_only)
    Fail(Err::PermissionDenied, "cannot delete " + found.HostPath() + " (it is read-only)");
  if (impl.files.HoldsFile(found.stat.id)) impl.CheckNotOpen(found.stat, found.HostPath(), "delete");
  // Removed right after the look (ChangeSinceSeen leaves a name), relative to its
  // directory, and only while it is that file: a file another process gave
  // the name to in between stays.
  NameWas was = NameWas::Removed;
  const int result = impl.RemoveIfSame(found.dir, found.name, expected.id, &was);
  return ChangeUnlessRemoved(result, was, path, "delete", found);
}

DosFiles::PlannedRename DosFiles::PlanRename(const std::string& from, const std::string& to) {
  Impl& impl = *impl_;
  std::string operation = "cannot rename " + from + " to " + to;
  PlannedRename plan;
  plan.source = impl.paths.Find(from, operation);
  const FoundPath& source = plan.source;
  if (!source.exists) FailHost(kNoEntry, operation);
  if (source.name.empty()) Fail(Err::BadFileName, operation + " (no name to rename)");
  impl.CheckNotOpen(source.stat, source.HostPath(), "rename");

  std::string last;
  plan.dir = impl.paths.DirOf(to, operation, &last);
  if (last.empty()) Fail(Err::BadFileName, operation + " (no new name)");
  // A new name equal to the old one ignoring case keeps the old spelling.
  plan.name = EqualIgnoringCase(last, source.name) ? source.name : last;
  plan.target = JoinHostPath(plan.dir.path, plan.name);
  plan.operation = "cannot rename " + source.HostPath() + " to " + plan.target;
  if (impl.paths.Holds(plan.dir, plan.name, plan.operation)) FailHost(kExists, plan.operation);
  return plan;
}

int DosFiles::HostRename(const PlannedRename& plan) {
  return impl_->host.RenameNoReplaceAt(plan.source.dir.At(plan.source.name), plan.dir.At(plan.name));
}

void DosFiles::NoteRenamed(const PlannedRename& plan) {
  Impl& impl = *impl_;
  impl.cache.Removed(plan.source.dir, plan.source.name);
  impl.cache.Added(plan.dir, plan.name);
  if (plan.source.stat.kind == FileKind::Directory) impl.paths.ForgetDirs();
}

void DosFiles::Rename(const std::string& from, const std::string& to) {
  PlannedRename plan = PlanRename(from, to);
  int result = HostRename(plan);
  if (result < 0) FailHost(-result, plan.operation);
  NoteRenamed(plan);
}

// The link of a pair in the fewest host calls, for the common case: both
// directories found before, the old name's exact spelling (its look was the
// caller's, the file `expected` saw), and the new name in another directory.
// The link itself answers for the new name's exact spelling (kExists), the
// directory's listing for its other spellings. nullopt, with nothing done,
// where the case is not that one: LinkSecondName then takes the long way, which
// also says what is wrong in its own words.
std::optional<Checked<bool>> DosFiles::QuickLink(const std::string& from, const std::string& to,
                                        const FileSeen& expected, FileHold* held) {
  Impl& impl = *impl_;
  std::string from_last, to_last;
  const HostDir* from_dir = impl.paths.KnownDirOf(from, &from_last);
  const HostDir* to_dir = impl.paths.KnownDirOf(to, &to_last);
  if (from_dir && !to_dir) {
    // TODIR's first name of the run: found once, the long way.
    impl.paths.DirOf(to, "cannot rename " + from + " to " + to, &to_last);
    from_dir = impl.paths.KnownDirOf(from, &from_last);
    to_dir = impl.paths.KnownDirOf(to, &to_last);
  }
  if (!from_dir || !to_dir || from_dir->id == to_dir->id || from_last == "." || from_last == ".." ||
      to_last == "." || to_last == "..")
    return std::nullopt;
  if (impl.files.HoldsFile(expected.id)) return std::nullopt;  // "it is open"
  // A new name equal to the old one ignoring case keeps the old spelling.
  if (EqualIgnoringCase(to_last, from_last)) to_last = from_last;
  std::vector<std::string> variants;
  if (impl.cache.Matches(*to_dir, to_last, &variants) < 0) return std::nullopt;
  std::erase(variants, to_last);
  if (!variants.empty()) return std::nullopt;  // taken in another case, or a stale listing

  // The paths are joined only for a failure's text.
  auto source = [&] { return JoinHostPath(from_dir->path, from_last); };
  auto target = [&] { return JoinHostPath(to_dir->path, to_last); };
  // Held by another spelling than the one given: the long way finds which.
  if (held && !IsJoinedPath(held->host_path_, from_dir->path, from_last)) return std::nullopt;
  bool linked_held = false;
  int result = -kNoEntry;
  if (held) {
    result = impl.host.LinkOpenAt(held->fd_, to_dir->At(to_last));
    linked_held = result == 0;
  }
  // /proc missing, or the link refused: the link by name, looked at after.
  if (!linked_held && result != -kExists && result != -kCrossDevice)
    result = impl.host.LinkAt(from_dir->At(from_last), to_dir->At(to_last));
  // The old name gone, or spelled otherwise on disk, or another file
  // system (where a taken name must answer first, as it does for a
  // rename): the long way tells.
  if (result == -kNoEntry || result == -kCrossDevice) return std::nullopt;
  if (result == -kExists) FailHost(kExists, "cannot rename " + source() + " to " + target());
  // No hard links here (or not for this file): the caller renames instead.
  if (NoSecondName(result)) return false;
  if (result < 0) FailHost(-result, "cannot link " + source() + " to " + target());
  // The data file's new name is followed at once by its ticket's, whose
  // look at the directory's time covers both.
  impl.cache.Added(*to_dir, to_last, /*settle_later=*/held != nullptr);
  // The file held open got the name: its old name is looked at when it is
  // removed, right before, as every old name is.
  if (linked_held) return true;
  // The link by name went to whatever the old name stood for at that
  // moment: the new name must be the file seen.
  HostStat st;
  result = impl.host.LstatAt(to_dir->At(to_last), &st);
  if (result < 0) FailHost(-result, "cannot look at " + target());
  return impl.LinkedAsSeen(*to_dir, to_last, st, expected, from);
}

Checked<bool> DosFiles::LinkSecondName(const std::string& from, const std::string& to, const FileSeen& expected,
                                       FileHold* held) {
  Impl& impl = *impl_;
  if (std::optional<Checked<bool>> quick = QuickLink(from, to, expected, held)) return *quick;
  PlannedRename plan;
  try {
    plan = PlanRename(from, to);
  } catch (const RunError& error) {
    if (error.code() != Err::FileNotFound) throw;
    return FileChanged::Gone(from);
  }
  int result = impl.host.LinkAt(ByPath(plan.source.HostPath()), ByPath(plan.target));
  if (result == -kNoEntry) return FileChanged::Gone(from);
  // No hard links here (or not for this file): the caller renames instead.
  if (NoSecondName(result))
    return false;
  if (result < 0) {
    std::string operation = plan.operation;
    operation.replace(0, std::string("cannot rename").size(), "cannot link");
    FailHost(-result, operation);
  }
  impl.cache.Added(plan.dir, plan.name);
  // The link went to whatever the old name stood for at that moment, which
  // another process may have replaced since the look (a symbolic link, too,
  // gets a second name of its own): the new name must be the file seen.
  HostStat st;
  result = impl.host.LstatAt(plan.dir.At(plan.name), &st);
  if (result < 0) FailHost(-result, "cannot look at " + plan.target);
  return impl.LinkedAsSeen(plan.dir, plan.name, st, expected, from);
}

Checked<bool> DosFiles::Impl::LinkedAsSeen(const HostDir& dir, const std::string& name, const HostStat& st,
                                           const FileSeen& expected, const std::string& from) {
  const FileSeen now = SeenFrom(st);
  if (st.kind == FileKind::Regular && now.SameFile(expected) && now.size == expected.size &&
      now.written == expected.written)
    return true;
  // Only the file the new name was found to be: should another have taken
  // the name since, the link has gone with what it replaced.
  int result = RemoveIfSame(dir, name, st.id);
  if (result < 0 && result != -kNoEntry) FailHost(-result, "cannot remove " + JoinHostPath(dir.path, name));
  if (!now.SameFile(expected)) return FileChanged::Replaced(from);
  return FileChanged::Altered(from);
}

std::optional<FileChanged> DosFiles::RemoveLink(const std::string& path, const FileSeen& expected) {
  Impl& impl = *impl_;
  // The common case first, with no text built unless it fails: a directory
  // found before and the name's exact spelling, looked at right before the
  // removal as always.
  std::string last;
  if (const HostDir* dir = impl.paths.KnownDirOf(path, &last); dir && last != "." && last != "..") {
    impl.cache.Settle();
    NameWas was = NameWas::Removed;
    const int result = impl.RemoveIfSame(*dir, last, expected.id, &was);
    if (result == 0 && was == NameWas::Removed) return std::nullopt;
    if (result == 0) return OtherFileThere(was, path);
    if (result != -kNoEntry) FailHost(-result, "cannot remove " + JoinHostPath(dir->path, last));
    // Absent by that spelling: the long way says whether it has gone.
  }
  std::string operation = "cannot remove " + path;
  FoundPath found = impl.paths.Find(path, operation);
  if (std::optional<FileChanged> changed = ChangeSinceSeen(path, found, expected, /*unchanged=*/false))
    return changed;
  NameWas was = NameWas::Removed;
  const int result = impl.RemoveIfSame(found.dir, found.name, expected.id, &was);
  return ChangeUnlessRemoved(result, was, path, "remove", found);
}

FileInfo DosFiles::Inspect(const std::string& path) {
  FoundPath found = impl_->paths.Find(path, "cannot look at " + path);
  FileInfo info;
  if (!found.exists) return info;
  const HostStat& st = found.stat;
  if (st.kind == FileKind::Regular) {
    info.kind = FileInfo::Kind::Regular;
  } else if (st.kind == FileKind::Directory) {
    info.kind = FileInfo::Kind::Directory;
  } else if (st.kind == FileKind::Link) {
    info.kind = FileInfo::Kind::Link;
  } else {
    info.kind = FileInfo::Kind::Other;
  }
  info.size = st.size;
  info.read_only = st.read_only;
  info.host_path = found.HostPath();
  info.seen = SeenFrom(st);
  info.dir_handle = found.dir.handle;
  info.dir_path = found.dir.path;
  info.name = found.name;
  return info;
}

namespace {

// What `path` names, or nothing when it or a directory on its way is absent.
std::optional<FoundPath> FindIfPresent(PathResolver& paths, const std::string& path,
                                       const std::string& operation) {
  DosPath parts = paths.Split(path, operation);
  std::optional<HostDir> dir = paths.TryDir(parts, operation);
  if (!dir) return std::nullopt;
  FoundPath found = paths.Lookup(*dir, parts.last, operation);
  if (!found.exists) return std::nullopt;
  return found;
}

}  // namespace

bool DosFiles::SameFile(const std::string& a, const std::string& b) {
  std::string operation = "cannot compare " + a + " with " + b;
  std::optional<FoundPath> first = FindIfPresent(impl_->paths, a, operation);
  if (!first) return false;
  std::optional<FoundPath> second = FindIfPresent(impl_->paths, b, operation);
  return second && first->stat.id == second->stat.id;
}

bool DosFiles::IsSecondName(const std::string& a, const std::string& b) {
  std::string operation = "cannot compare " + a + " with " + b;
  std::optional<FoundPath> first = FindIfPresent(impl_->paths, a, operation);
  if (!first) return false;
  std::optional<FoundPath> second = FindIfPresent(impl_->paths, b, operation);
  if (!second || first->stat.id != second->stat.id)
    return false;
  // Directories are known by identity, so one entry reached two ways compares equal here.
  return !(first->dir.id == second->dir.id && first->name == second->name);
}

bool DosFiles::DirectoryWritable(const std::string& path) {
  Impl& impl = *impl_;
  std::string last;
  const HostDir* known = impl.paths.KnownDirOf(path, &last);
  const HostDir found = known ? HostDir{} : impl.paths.DirOf(path, "cannot look at " + path, &last);
  const HostDir& dir = known ? *known : found;
  // A directory that let this run remove names is taken to go on letting it
  // for the rest of the run: asked once, not once a pair. Should its rights
  // be taken away meanwhile, the refused removal is still an error of its
  // own, with every file under one name or both, which the next run
  // recognises and finishes. A refusal is asked again each time.
  for (const DirId& id : impl.writable_dirs)
    if (id == dir.id) return true;
  if (impl.host.Access(dir.path.empty() ? "." : dir.path, kMayWrite | kMaySearch) != 0) return false;
  impl.writable_dirs.push_back(dir.id);
  return true;
}

bool DosFiles::NameTaken(const std::string& path) {
  std::string operation = "cannot look for " + path;
  DosPath parts = impl_->paths.Split(path, operation);
  std::optional<HostDir> dir = impl_->paths.TryDir(parts, operation);
  if (!dir || parts.last.empty()) return false;
  return impl_->paths.Holds(*dir, parts.last, operation);
}

bool DosFiles::HostAlters(std::string_view name) const {
  return HostAltersName(impl_->host.Traits(), name);
}

std::string DosFiles::AsShown(std::string text) const {
  if (!impl_->host.Traits().unicode_names) return text;
  return Utf8ToCp437Shown(text);
}

std::string DosFiles::TicketLineText(std::string line) const {
  if (!impl_->host.Traits().unicode_names) return line;
  return TicketTextToUtf8(line);
}

bool DosFiles::HasUnicodeNames() const { return impl_->host.Traits().unicode_names; }

std::string DosFiles::FirstCharacters(std::string_view text, std::size_t count) const {
  if (!impl_->host.Traits().unicode_names) return std::string(text.substr(0, count));
  return std::string(FirstUtf8Characters(text, count));
}

bool DosFiles::ReadOnlyMovesByRename() const { return impl_->host.Traits().read_only_moves_by_rename; }

bool DosFiles::CanRelinkHeld() const { return impl_->host.Traits().relinks_held_files; }

char DosFiles::HostSeparator() const { return impl_->host.Traits().separator; }

}  // namespace vostrel
