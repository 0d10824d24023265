// DosFiles: a pair of plain renames made whole across a kill. Before the
// first rename a hidden record in the second's directory says what the two
// renames are; it goes once both are made (or the first is put back). A run
// that finds a record of its own two directories finishes what it says
// before it lists anything.

#include <optional>

#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"
#include "platform/files/hidden_names.h"
#include "platform/files/moves_record.h"
#include "platform/files/pair_record.h"

namespace vostrel {

namespace {

constexpr std::size_t kMaxRecordBytes = 64 * 1024;

RecordedRename::Dir RecordedDir(const HostDir& dir) { return {dir.path, dir.id}; }

// Where a recorded file stands now.
enum class Place { Old, New, Both, Unknown };

// How much of a file its identity reads.
constexpr std::size_t kHeadBytes = 64 * 1024;

// FNV-1a over the first kHeadBytes of the file open on `fd`.
uint64_t HashHead(Host& host, int fd, const std::string& path) {
  std::string buffer(kHeadBytes, '\0');
  std::size_t got = 0;
  while (got < buffer.size()) {
    int64_t n = host.Read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0) FailHost(static_cast<int>(-n), "cannot read " + path);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < got; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
  return hash;
}

// The hash of the head of the regular file `path`, opened without following
// a link or waiting on a FIFO; nothing when it is absent or no regular file.
// With `expected`, the file opened must be that one (device and inode).
std::optional<uint64_t> HeadOf(Host& host, const std::string& path, const HostStat* expected) {
  int fd = host.OpenAt(ByPath(path), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  if (fd == -kNoEntry || fd == -kLoop) return std::nullopt;
  if (fd < 0) FailHost(-fd, "cannot open " + path);
  HostStat st;
  int result = host.Fstat(fd, &st);
  std::optional<uint64_t> hash;
  try {
    if (result < 0) FailHost(-result, "cannot look at " + path);
    if (st.kind == FileKind::Regular && (!expected || (st.id == expected->id)))
      hash = HashHead(host, fd, path);
  } catch (const RunError&) {
    host.Close(fd);
    throw;
  }
  host.Close(fd);
  return hash;
}

// True when `path` holds the recorded file: of its size, and either the
// same file by device, inode and time stamp, or with the same bytes at its
// head. Some file systems give a file new inode numbers when mounted again
// (FAT's are made up), and some a new time stamp when renamed (FAT through
// FUSE), so neither alone can tell it. False when it is absent or another
// file; a failure to look is an error.
bool Holds(Host& host, const std::string& path, const RecordedRename& r, HostStat* st) {
  int result = host.LstatAt(ByPath(path), st);
  if (result == -kNoEntry) return false;
  if (result < 0) FailHost(-result, "cannot look at " + path);
  if (st->kind != FileKind::Regular || st->size != r.size) return false;
  if (st->id == r.id && st->mtime_sec == r.mtime_sec && st->mtime_nsec == r.mtime_nsec) return true;
  return HeadOf(host, path, st) == r.head_hash;
}

// The directory of this run that a recorded one is: the same by identity,
// or, as those of FAT change when it is mounted again, the same
// absolute path.
const HostDir* DirOfRecord(const RecordedRename::Dir& d, const HostDir& from, const HostDir& to) {
  for (const HostDir* dir : {&from, &to})
    if (d.id == dir->id || (IsAbsoluteHostPath(d.path) && d.path == dir->path)) return dir;
  return nullptr;
}

}  // namespace

std::string DosFiles::Impl::WriteRecord(const HostDir& dir, const PairRecord& record,
                                        const std::string& operation) {
  std::string temp_name;
  std::string random;
  int fd = CreateHidden(dir, 0600, &temp_name, operation, &random);
  const std::string temp_path = JoinHostPath(dir.path, temp_name);
  const std::string name = std::string(kTempPrefix) + random + std::string(kPairRecordSuffix);
  const std::string path = JoinHostPath(dir.path, name);
  auto give_up = [&](int error_number, bool write) {
    if (fd >= 0) host.Close(fd);
    host.UnlinkAt(ByPath(temp_path));
    cache.Removed(dir, temp_name);
    if (write) FailWrite(error_number, temp_path);
    FailHost(error_number, "cannot write " + temp_path + " (" + operation + ")");
  };
  const std::string text = FormatPairRecord(record);
  if (int error = WriteFully(host, fd, text.data(), text.size()); error != 0) give_up(error, true);
  if (int result = host.Fsync(fd); result < 0) give_up(-result, false);
  int result = host.Close(fd);
  fd = -1;
  if (result < 0) give_up(-result, false);
  result = host.RenameReplace(temp_path, path);
  if (result < 0) give_up(-result, false);
  cache.Removed(dir, temp_name);
  cache.Added(dir, name);
  try {
    FlushDir(dir, operation);
  } catch (const RunError&) {
    DropRecord(dir, name);  // nothing has moved yet
    throw;
  }
  return name;
}

void DosFiles::Impl::DropRecord(const HostDir& dir, const std::string& name) {
  if (host.UnlinkAt(dir.At(name)) == 0) cache.Removed(dir, name);
}

void DosFiles::Impl::FlushDirs(const std::vector<HostDir>& dirs, const std::string& operation) {
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    bool flushed = false;
    for (std::size_t j = 0; j < i; ++j) flushed = flushed || dirs[j].id == dirs[i].id;
    if (!flushed) FlushDir(dirs[i], operation);
  }
}

namespace {

// A rename moves whatever the name stands for when it is made: each name
// must still be the file looked at, before and after.
bool IsSeen(const HostStat& st, const FileSeen* expected) {
  return !expected || (st.kind == FileKind::Regular && SeenFrom(st).SameFile(*expected));
}

}  // namespace

bool DosFiles::Impl::RenamedAsSeen(const PlannedRename& plan, const FileSeen* expected) {
  if (!expected) return true;
  HostStat st;
  return host.LstatAt(plan.dir.At(plan.name), &st) == 0 && IsSeen(st, expected);
}

RecordedRename DosFiles::Impl::RecordOf(const PlannedRename& plan) {
  RecordedRename r;
  const std::optional<uint64_t> head = HeadOf(host, plan.source.HostPath(), &plan.source.stat);
  if (!head) throw FileChanged::Altered(plan.source.HostPath());
  r.head_hash = *head;
  r.from_dir = RecordedDir(plan.source.dir);
  r.from_name = plan.source.name;
  r.to_dir = RecordedDir(plan.dir);
  r.to_name = plan.name;
  r.id = plan.source.stat.id;
  r.size = plan.source.stat.size;
  r.mtime_sec = plan.source.stat.mtime_sec;
  r.mtime_nsec = plan.source.stat.mtime_nsec;
  return r;
}

bool DosFiles::Impl::PutBackRenamed(const PlannedRename& plan) {
  return RenameNoReplaceNoted(host, cache, plan.dir, plan.name, plan.source.dir, plan.source.name) == 0;
}

void DosFiles::RenamePair(const std::string& from, const std::string& to,
                          const std::string& then_from, const std::string& then_to,
                          const FileSeen* seen, const FileSeen* then_seen, FileHold* hold) {
  Impl& impl = *impl_;
  PlannedRename first = PlanRename(from, to);
  PlannedRename second = PlanRename(then_from, then_to);
  if (!IsSeen(first.source.stat, seen))
    throw FileChanged::Replaced(from);
  if (!IsSeen(second.source.stat, then_seen))
    throw FileChanged::Replaced(then_from);
  const std::string operation = "cannot record the move of " + first.source.HostPath() + " and " +
                                second.source.HostPath();
  const std::string record =
      impl.WriteRecord(second.dir, {{impl.RecordOf(first), impl.RecordOf(second)}}, operation);

  int result = HostRename(first);
  if (result < 0) {
    impl.DropRecord(second.dir, record);  // nothing moved; a record left says so too
    FailHost(-result, first.operation);
  }
  NoteRenamed(first);
  if (!impl.RenamedAsSeen(first, seen)) {
    if (impl.PutBackRenamed(first)) impl.DropRecord(second.dir, record);
    throw FileChanged::Replaced(from);
  }
  result = HostRename(second);
  if (result < 0) {
    // The first file goes back, so the pair stays whole where it was. Where
    // that fails too, the record stays and the next run finishes the move.
    if (impl.PutBackRenamed(first)) impl.DropRecord(second.dir, record);
    FailHost(-result, second.operation);
  }
  NoteRenamed(second);
  if (!impl.RenamedAsSeen(second, then_seen)) {
    // The ticket's new name goes first, so no moment leaves it in TODIR alone.
    if (impl.PutBackRenamed(second) && impl.PutBackRenamed(first)) impl.DropRecord(second.dir, record);
    throw FileChanged::Replaced(then_from);
  }
  if (hold && hold->Broken()) {
    if (impl.PutBackRenamed(second) && impl.PutBackRenamed(first)) impl.DropRecord(second.dir, record);
    throw FileChanged(from + " was opened for writing as it moved", /*quiet=*/true);
  }
  impl.KeepStamp(first.dir, first.name, first.source.stat);
  impl.KeepStamp(second.dir, second.name, second.source.stat);
  // The record goes only once both renames are on disk.
  impl.FlushDirs({first.source.dir, first.dir, second.source.dir, second.dir}, second.operation);
  impl.RemoveRecord(second.dir, record, std::nullopt);
}

void DosFiles::Impl::RemoveRecord(const HostDir& dir, const std::string& name,
                                  std::optional<HostStat> expected) {
  const std::string path = JoinHostPath(dir.path, name);
  if (expected) {
    // The name must still be the record that was read.
    const int result = RemoveIfSame(dir, name, expected->id);
    if (result < 0 && result != -kNoEntry) FailHost(-result, "cannot remove the record " + path);
    return;
  }
  int result = host.UnlinkAt(ByPath(path));
  if (result < 0) FailHost(-result, "cannot remove the record " + path);
  cache.Removed(dir, name);
}

namespace {

// A file a record of a pair's renames names, and where it stands now.
struct RecordedFile {
  const RecordedRename* r = nullptr;
  const HostDir* old_dir = nullptr;
  const HostDir* new_dir = nullptr;
  std::string old_path, new_path;
  HostStat at_old, at_new;
  Place place = Place::Unknown;
};

// Reads the record at `path` (in `to`): nothing, with a warning where one is
// due, when it is gone, cannot be read by this run, or is not whole.
std::optional<PairRecord> ReadPairRecordAt(Host& host, const std::string& path, HostStat* record_stat,
                                           std::vector<std::string>* warnings) {
  int fd = host.OpenAt(ByPath(path), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  if (fd == -kNoEntry) return std::nullopt;
  if (fd == -kLoop) {  // a link of that name is no record of this program's
    warnings->push_back(path + ": not a whole record of a pair's move; left alone");
    return std::nullopt;
  }
  // One this run may not read (another user's) is not its own to finish.
  if (fd == -kAccess || fd == -kNotPermitted) {
    warnings->push_back(path + ": a record of a pair's move this run may not read; left alone");
    return std::nullopt;
  }
  if (fd < 0) FailHost(-fd, "cannot open the record " + path);
  std::string text;
  int result = ReadRecordFile(host, fd, kMaxRecordBytes, record_stat, &text);
  if (result < 0) FailHost(-result, "cannot read the record " + path);

  std::optional<PairRecord> record =
      text.size() > kMaxRecordBytes ? std::nullopt : ParsePairRecord(text);
  if (!record) warnings->push_back(path + ": not a whole record of a pair's move; left alone");
  return record;
}

// Only a record of this run's own moves is this run's to finish: both
// renames from FROMDIR to TODIR (a move the other way is none of this
// program's), each of a file that matches it (Holds).
bool OwnRecord(const PairRecord& record, const HostDir& from, const HostDir& to) {
  for (const RecordedRename& r : record.renames)
    if (DirOfRecord(r.from_dir, from, to) != &from || DirOfRecord(r.to_dir, from, to) != &to || from.id == to.id)
      return false;
  return true;
}

// Neither recorded file at either of its places (a consumer took the pair
// the renames made, and another file may have come under a name since):
// nothing is left to finish or undo.
bool AllGone(Host& host, const PairRecord& record, const HostDir& from, const HostDir& to) {
  bool all_gone = true;
  for (const RecordedRename& r : record.renames) {
    for (const std::string& at : {JoinHostPath(DirOfRecord(r.from_dir, from, to)->path, r.from_name),
                                  JoinHostPath(DirOfRecord(r.to_dir, from, to)->path, r.to_name)}) {
      HostStat st;
      all_gone = all_gone && !Holds(host, at, r, &st);
    }
  }
  return all_gone;
}

// Where each file of the record stands; nothing, with a warning, when one
// is at neither of its places.
std::optional<std::vector<RecordedFile>> FindRecordedFiles(Host& host, const PairRecord& record,
                                                           const HostDir& from, const HostDir& to,
                                                           const std::string& path,
                                                           std::vector<std::string>* warnings) {
  std::vector<RecordedFile> files;
  for (const RecordedRename& r : record.renames) {
    RecordedFile f;
    f.r = &r;
    f.old_dir = DirOfRecord(r.from_dir, from, to);
    f.new_dir = DirOfRecord(r.to_dir, from, to);
    f.old_path = JoinHostPath(f.old_dir->path, r.from_name);
    f.new_path = JoinHostPath(f.new_dir->path, r.to_name);
    const bool old_holds = Holds(host, f.old_path, r, &f.at_old);
    const bool new_holds = Holds(host, f.new_path, r, &f.at_new);
    if (old_holds && new_holds) {
      // Both names of one file (a rename made by a link and an unlink, cut
      // between them): the move is made but for the old name.
      f.place = f.at_old.id == f.at_new.id ? Place::Both : Place::Unknown;
    } else if (old_holds) {
      f.place = Place::Old;
    } else if (new_holds) {
      f.place = Place::New;
    }
    if (f.place == Place::Unknown) {
      warnings->push_back(path + ": " + f.old_path +
                          " is no longer where the record of its move says; the record is left alone");
      return std::nullopt;
    }
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace

int DosFiles::Impl::RenameRecordedFile(const HostStat& st, const HostDir& b_dir, const std::string& b_name,
                                       const HostDir& a_dir, const std::string& a_name,
                                       const std::string& operation) {
  if (paths.Holds(b_dir, b_name, operation)) return -kExists;
  const int moved = RenameNoReplaceNoted(host, cache, a_dir, a_name, b_dir, b_name);
  if (moved < 0) return moved;
  KeepStamp(b_dir, b_name, st);
  return 0;
}

void DosFiles::Impl::FinishRecord(const HostDir& from, const HostDir& to, const std::string& name,
                                  std::vector<std::string>* warnings) {
  const std::string path = JoinHostPath(to.path, name);
  HostStat record_stat;
  std::optional<PairRecord> record = ReadPairRecordAt(host, path, &record_stat, warnings);
  if (!record || !OwnRecord(*record, from, to)) return;
  if (AllGone(host, *record, from, to)) {
    RemoveRecord(to, name, record_stat);
    return;
  }
  std::optional<std::vector<RecordedFile>> found = FindRecordedFiles(host, *record, from, to, path, warnings);
  if (!found) return;
  std::vector<RecordedFile>& recorded = *found;
  const std::string operation = "cannot finish the move that " + path + " records";
  for (RecordedFile& f : recorded) {
    if (f.place != Place::Both) continue;
    // Only while it is still the file: another that took the name is left.
    const int result = RemoveIfSame(*f.old_dir, f.r->from_name, f.at_old.id);
    if (result < 0 && result != -kNoEntry) FailHost(-result, operation + " (removing " + f.old_path + ")");
    f.place = Place::New;
  }
  if (recorded[0].place != recorded[1].place) {
    // One file moved, the other not: the other follows where its new name is
    // free, else the moved one goes back where its old name is free.
    RecordedFile& behind = recorded[0].place == Place::Old ? recorded[0] : recorded[1];
    RecordedFile& ahead = recorded[0].place == Place::Old ? recorded[1] : recorded[0];
    const int forward = RenameRecordedFile(behind.at_old, *behind.new_dir, behind.r->to_name,
                                           *behind.old_dir, behind.r->from_name, operation);
    if (forward != 0) {
      // Forward is impossible (the name taken, the disk full): back.
      const int back = RenameRecordedFile(ahead.at_new, *ahead.old_dir, ahead.r->from_name,
                                          *ahead.new_dir, ahead.r->to_name, operation);
      if (back == -kExists && forward == -kExists) {
        warnings->push_back(path + ": neither " + behind.new_path + " nor " + ahead.old_path +
                            " is free, so the move it records can be neither finished nor undone; left alone");
        return;
      }
      if (back != 0)
        FailHost(forward != -kExists ? -forward : -back,
                 operation + " (renaming " + (forward != -kExists ? behind.old_path : ahead.new_path) + ")");
    }
    FlushDirs({from, to}, operation);
  }
  RemoveRecord(to, name, record_stat);
}

std::vector<std::string> DosFiles::FinishPairs(const std::string& fromdir, const std::string& todir) {
  Impl& impl = *impl_;
  // A directory that cannot be found here is reported by the listing or the
  // move, in their words.
  auto find = [&](const std::string& text) -> std::optional<HostDir> {
    try {
      DosPath where = impl.paths.Split(text, "cannot look at " + text);
      if (!where.last.empty()) where.dirs.push_back(where.last);
      where.last.clear();
      return impl.paths.TryDir(where, "cannot look at " + text);
    } catch (const RunError&) {
      return std::nullopt;
    }
  };
  std::optional<HostDir> from = find(fromdir), to = find(todir);
  std::vector<std::string> warnings;
  if (!from || !to) return warnings;
  auto list = [&](const HostDir& dir, std::vector<HostDirEntry>* entries) {
    int result = impl.cache.List(dir, entries);
    if (result < 0)
      FailHost(-result, "cannot look for what a stopped run left in " + (dir.path.empty() ? "." : dir.path));
  };
  // First the run's records of moves, which know what each name set aside
  // on a pair's way is; then the names a stopped run left set aside
  // otherwise, so that the records of pairs of renames find every file
  // where it stood; a record put back is listed again.
  // TODIR's first listing still holds after FROMDIR's names are put back
  // unless a record of moves was finished: under the lock no other run
  // changes it, and no other program makes the program's hidden names.
  std::vector<HostDirEntry> to_entries;
  list(*to, &to_entries);
  std::vector<std::string> moves;
  for (const HostDirEntry& entry : to_entries)
    if (IsMovesRecordName(entry.name)) moves.push_back(entry.name);
  for (const std::string& name : moves) impl.FinishMoves(*from, *to, name, &warnings);
  if (from->id != to->id) {
    std::vector<HostDirEntry> from_entries;
    list(*from, &from_entries);
    impl.PutBackSetAside(*from, from_entries, &warnings);
  }
  if (!moves.empty()) list(*to, &to_entries);
  if (impl.PutBackSetAside(*to, to_entries, &warnings)) list(*to, &to_entries);
  for (const HostDirEntry& entry : to_entries)
    if (IsPairRecordName(entry.name)) impl.FinishRecord(*from, *to, entry.name, &warnings);
  return warnings;
}

}  // namespace vostrel
