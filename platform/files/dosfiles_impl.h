#pragma once

// What the DosFiles operations share. Private to platform/dosfiles*.cc.

#include <new>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/dir_cache.h"
#include "platform/files/dosfiles.h"
#include "platform/files/file_table.h"
#include "platform/files/moves_record.h"
#include "platform/files/pair_record.h"
#include "platform/files/path_resolver.h"

namespace vostrel {

inline constexpr std::size_t kCopyBufferBytes = 256 * 1024;
inline constexpr std::size_t kCopyBufferAlignment = 4096;

struct DosFiles::Impl {
  Impl(Host& host, std::vector<std::string> arguments);

  // Opens an existing regular file (or, with `create`, an absent one) on
  // `n`; directories, FIFOs, devices and links fail with 75 unopened. A file
  // `of_pair` that its writer shares with no reader is returned as
  // FileChanged::StillWritten, unopened.
  [[nodiscard]] std::optional<FileChanged> Open(const std::string& path, int n, OpenFile::Mode mode,
                                                bool create, const std::string& operation,
                                                bool of_pair = false);
  // The same for a path already found (`n` free).
  [[nodiscard]] std::optional<FileChanged> OpenFound(const FoundPath& found, int n, OpenFile::Mode mode,
                                                     bool create, bool of_pair = false);

  // Writes all of `count` bytes to file `n`. A write that takes fewer bytes
  // than asked and then none (a full disk), or any failure, closes the file
  // (discarding a temp) and fails: 61 for a full disk.
  void WriteAll(int n, const char* data, std::size_t count);
  [[noreturn]] void WriteFailed(int n, int error_number);

  // Closes `file` and, for a temp, removes it; never throws, as it runs on
  // the failure path and must not hide the first error.
  void Discard(OpenFile& file);
  // Closes `n` (discarding a temp); fails only when the host reports the
  // close itself failing.
  void Close(int n);

  // A new file in `dir` named TempName(RandomNameText()), created
  // exclusively; the name goes to `name` (its random part to `random`), the
  // descriptor is returned.
  int CreateHidden(const HostDir& dir, uint32_t mode, std::string* name, const std::string& operation,
                   std::string* random = nullptr);
  // The name that replacing `last` in `dir` lands on: the spelling of an
  // entry equal to it ignoring case, else `last` as given.
  FoundPath ReplaceTarget(const HostDir& dir, const std::string& last, const std::string& operation);
  // Renames the file `name` of `dir` onto `target`: replacing it atomically,
  // or, without `replace`, never replacing anything there.
  void RenameOnto(const HostDir& dir, const std::string& name, const FoundPath& target,
                  bool replace);
  // Gives the file just renamed to `name` of `dir` back the time stamp it
  // had (`before`, with its device and inode) where the file system stamped
  // it anew on the rename, as FAT through FUSE does; one lstat elsewhere.
  void KeepStamp(const HostDir& dir, const std::string& name, const HostStat& before);
  // True when the second name `name` of `dir`, of which `st` is the look
  // just after the link, is the file `expected` saw, unchanged; else removes
  // it again and returns FileChanged for `from`.
  Checked<bool> LinkedAsSeen(const HostDir& dir, const std::string& name, const HostStat& st,
                    const FileSeen& expected, const std::string& from);
  // Removes `name` of `dir` only while it is the file `id`
  // (Host::UnlinkIfSameAt), and keeps the listing of `dir` true: the host's
  // answer, and in `found` (where asked) whether another file was there.
  int RemoveIfSame(const HostDir& dir, const std::string& name, const FileId& id, NameWas* found = nullptr);
  // Puts back, or removes, the names that runs stopped in the middle of a
  // removal left set aside in `dir` (of which `entries` is a listing): one
  // whose file has another name too was being removed, and goes; the others
  // go back under their names, or beside them where those are taken, with
  // a warning. With `only`, just the names set aside from that name. True
  // when a name was put back.
  bool PutBackSetAside(const HostDir& dir, const std::vector<HostDirEntry>& entries,
                       std::vector<std::string>* warnings, std::string_view only = {});
  // Flushes a directory, so that a rename in it is durable.
  void FlushDir(const HostDir& dir, const std::string& operation);

  // The records of pairs of renames (dosfiles_pair.cc). WriteRecord puts
  // `record` in `dir` as a hidden file, flushed, renamed into place and the
  // directory flushed, like a copy, and returns its name; DropRecord removes
  // it on a failure path, quietly; RemoveRecord removes it or fails, and
  // with `expected` only while the name is still that file.
  std::string WriteRecord(const HostDir& dir, const PairRecord& record, const std::string& operation);
  void DropRecord(const HostDir& dir, const std::string& name);
  // For RenamePair: what the record says of one of its renames (the file's
  // identity and the hash of its head; FileChanged when it is no regular
  // file now), whether the renamed name is still the file `expected` saw,
  // and the rename undone (false where that fails too).
  RecordedRename RecordOf(const PlannedRename& plan);
  bool RenamedAsSeen(const PlannedRename& plan, const FileSeen* expected);
  bool PutBackRenamed(const PlannedRename& plan);
  void RemoveRecord(const HostDir& dir, const std::string& name, std::optional<HostStat> expected);
  // Finishes the move the record `name` in `to` says, when it is a move
  // between `from` and `to`: rolls it forward, or back, or, where neither
  // can be done without touching a file the record does not name, leaves it
  // with a warning.
  void FinishRecord(const HostDir& from, const HostDir& to, const std::string& name,
                    std::vector<std::string>* warnings);
  // Renames the recorded file `a_name` of `a_dir` (as `st` saw it) to
  // `b_name` in `b_dir`, never replacing, keeping its stamp: 0, -kExists
  // where the new name is taken in any case, or the host's failure.
  int RenameRecordedFile(const HostStat& st, const HostDir& b_dir, const std::string& b_name, const HostDir& a_dir,
                         const std::string& a_name, const std::string& operation);
  // The records of the run's moves (dosfiles_moves.cc): finishes what the
  // record `name` in `to` notes, when it is one of `from` and `to`.
  void FinishMoves(const HostDir& from, const HostDir& to, const std::string& name,
                   std::vector<std::string>* warnings);
  void FinishMove(const HostDir& from, const HostDir& to, const NotedMove& move,
                  const std::string& record_path, std::vector<std::string>* warnings);
  // Flushes each directory once.
  void FlushDirs(const std::vector<HostDir>& dirs, const std::string& operation);

  // Fails 75 when the file is open on any number.
  void CheckNotOpen(const HostStat& st, const std::string& host_path, const char* verb);

  // The copy buffer for CopyBlocks where the kernel cannot copy, aligned
  // to a page: the kernel moves bytes to and from a page-aligned buffer at
  // more than twice the speed of one 16 bytes off, as `new` leaves it.
  char* CopyBuffer();

  Host& host;
  std::vector<std::string> arguments;
  DirCache cache;
  PathResolver paths;
  FileTable files;
  struct FreeBuffer {
    void operator()(char* buffer) const {
      ::operator delete(buffer, std::align_val_t{kCopyBufferAlignment});
    }
  };
  std::unique_ptr<char, FreeBuffer> copy_buffer;
  // The directories DirectoryWritable found to let this run remove names.
  std::vector<DirId> writable_dirs;
  // The listing ListFiles wrote last: where, and which file it was; the
  // hidden name it stands under until it has been read, the name it then
  // takes ("" where it stays hidden and goes once read) and the name it has
  // taken ("" before, or once it is gone); the descriptor it is read
  // through, until OpenListing takes it; and what a failure to name it says.
  HostDir listing_dir;
  HostStat listing_id;
  std::string listing_temp;
  std::string listing_target;
  std::string listing_name;
  int listing_fd = -1;
  bool listing_hidden = false;  // until RemoveListing
  std::string listing_operation;
  // The run's record of moves: where, and its descriptor (-1 until the
  // first pair is noted).
  HostDir moves_dir;
  std::string moves_name;
  int moves_fd = -1;
  bool moves_unsettled = false;  // a pair noted may stand half way
  // The names set aside by SetAside: where, under which hidden name, and
  // which file; `aside` empty once it has gone back or on.
  struct Aside {
    HostDir dir;
    std::string name, aside;
    FileId id;
  };
  std::vector<Aside> asides;
  // Names ListFiles left out as the listing's code page lacks a character.
  std::vector<std::string> unlisted;
  std::vector<std::string> host_altered;  // left out of the listing: names the host alters
  // Gives the listing, once read, its name, or removes it where it stays
  // hidden; fails as writing the listing does.
  void NameListing();
  // Closes the listing's descriptor if it is still here, names the listing
  // (quietly, on a failure path) and forgets it.
  void DropListing();
  // For ListFiles: the directory a listing goes to, as its messages name it
  // ("the current directory" where the host cannot say); and the listing
  // `text` written into the new hidden file `temp` (its fd, dir and name
  // set), closed, and opened again for reading, checked to be that file.
  std::string WhereListed(const HostDir& dir);
  void WriteHiddenListing(OpenFile& temp, const std::string& text);
};

// A rename whose checks are all made, so that it comes down to one host call.
struct DosFiles::PlannedRename {
  FoundPath source;
  HostDir dir;
  std::string name;
  std::string target;
  std::string operation;
};

// Opens the name `at` relative to its directory; with no name (a path that
// names a directory as a whole) `host_path` itself.
inline int OpenNameOrPath(Host& host, const NameAt& at, const std::string& host_path, unsigned flags,
                          uint32_t permissions) {
  return host.OpenAt(at.name.empty() ? ByPath(host_path) : at, flags, permissions);
}

// What a stat says of a file's identity and state.
FileSeen SeenFrom(const HostStat& st);

// The FileChanged, unless `found` (what `path` names now) is the regular
// file `expected` saw and, with `unchanged`, as it was then.
std::optional<FileChanged> ChangeSinceSeen(const std::string& path, const FoundPath& found,
                                           const FileSeen& expected, bool unchanged);

// Renames `a_name` of `a` to `b_name` of `b`, never replacing, each name
// relative to its directory's handle, and notes both in `cache`: 0, or
// minus the HostError.
inline int RenameNoReplaceNoted(Host& host, DirCache& cache, const HostDir& a, const std::string& a_name,
                                const HostDir& b, const std::string& b_name) {
  const int result = host.RenameNoReplaceAt(a.At(a_name), b.At(b_name));
  if (result == 0) {
    cache.Removed(a, a_name);
    cache.Added(b, b_name);
  }
  return result;
}

// Writes all of `count` bytes: 0, or the HostError of the failure, kNoSpace
// for a write that takes nothing (the rest of a short write: the disk is full).
int WriteFully(Host& host, int fd, const char* data, std::size_t count);
// Reads a hidden record of the program's own from `fd`, which it closes:
// its stat into `st` and, for a regular file, its bytes into `text`, at
// most `limit` + 1 of them, so that a longer file (not one the program
// wrote) shows as longer than `limit`. 0, or minus the HostError.
int ReadRecordFile(Host& host, int fd, std::size_t limit, HostStat* st, std::string* text);
// Fails as writing `host_path` failed: 61 for a full disk.
[[noreturn]] void FailWrite(int error_number, const std::string& host_path);

}  // namespace vostrel
