#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/files/dir_lock.h"
#include "platform/files/hidden_names.h"
#include "platform/host/host.h"

namespace vostrel {

// A file's last-write time, at the host's precision.
struct FileStamp {
  int64_t sec = 0;
  int64_t nsec = 0;
  bool operator==(const FileStamp&) const = default;
};

// True when `stored` is what a file system keeps of the stamp `written`:
// the same, or rounded either way to the coarser steps some keep (100 ns,
// 10 ms, 1 s, 2 s), so a copy on such a disk is still known as the copy.
bool StampKeptAs(FileStamp written, FileStamp stored);

// Which file a name or a descriptor stood for when the program looked, and
// what it held then: the same identity (FileId) is the same file, and the
// same length, last-write time and change time too mean it is unchanged
// (every write, rename, link or change of mode moves the change time).
struct FileSeen {
  FileId id;
  int64_t size = 0;
  FileStamp written;
  FileStamp changed;

  bool SameFile(const FileSeen& other) const { return id == other.id; }
  bool operator==(const FileSeen&) const = default;
};

// A file of a pair was replaced, changed or removed by another process since
// the program looked at it, or is still being written: the pair is passed
// over and stays (whatever was begun is undone), and the run goes on.
// `quiet` when it only has not finished arriving, which needs no word.
class FileChanged : public std::exception {
 public:
  FileChanged(std::string message, bool quiet = false)
      : message_(std::move(message)), quiet_(quiet) {}
  // `path` has gone, is another file, or was written to since the look.
  static FileChanged Gone(const std::string& path) { return {path + " has gone since it was looked at"}; }
  static FileChanged Replaced(const std::string& path) {
    return {path + " is another file than the one looked at"};
  }
  static FileChanged Altered(const std::string& path) { return {path + " changed since it was looked at"}; }
  // `path` was another file when it was to be removed, and yet another took
  // the name while that one stood aside: that one is kept beside it.
  static FileChanged KeptBeside(const std::string& path) {
    return {path + " is another file than the one looked at, and a third took the name as it went back, so it"
                   " is kept as " + RecoveredName(path, 1) + " (or a numbered name after that)"};
  }
  // A writer that lets no one else open the file (Win32's sharing modes) is
  // still writing it: it waits for the next run, quietly.
  static FileChanged StillWritten(const std::string& path) {
    return {path + " is open for writing and shared with no reader", /*quiet=*/true};
  }

  const char* what() const noexcept override { return message_.c_str(); }
  bool quiet() const { return quiet_; }

 private:
  std::string message_;
  bool quiet_;
};

// What an operation on a file of a pair answers: its value, or how another
// process changed the file under it (nothing done, or undone). The change is
// an ordinary outcome, returned for the move to leave the pair on.
template <typename T>
class [[nodiscard]] Checked {
 public:
  Checked(T value) : answer_(std::move(value)) {}
  Checked(FileChanged changed) : answer_(std::move(changed)) {}
  // The change, or null where the operation was done.
  const FileChanged* changed() const { return std::get_if<FileChanged>(&answer_); }
  // The value, where there is no change.
  T& operator*() { return std::get<T>(answer_); }

 private:
  std::variant<T, FileChanged> answer_;
};

// What a path names, found without opening it.
struct FileInfo {
  enum class Kind { Absent, Regular, Directory, Link, Other };
  Kind kind = Kind::Absent;
  int64_t size = 0;
  bool read_only = false;   // owner-write bit clear
  std::string host_path;    // the spelling found on disk ("" when absent)
  FileSeen seen;            // what it was when looked at (when present)
  // Where it was found, for the calls relative to its directory: the
  // directory's handle (-1 for none) and path, and the name in it.
  int dir_handle = -1;
  std::string dir_path;
  std::string name;
};

// A data file held open read-only while it moves: what it was when opened,
// and, where the host gives one, a read lease, which another process's open
// of the file for writing breaks. Closed when dropped, which ends the lease.
class FileHold {
 public:
  enum class Lease {
    Held,         // no other process had it open for writing
    WriterHasIt,  // another process has it open for writing: still arriving
    NotHere,      // the host gives no lease on it (not its owner, say)
  };
  FileHold(Host& host, int fd, FileSeen seen, Lease lease, std::string host_path = {})
      : host_(host), fd_(fd), seen_(seen), lease_(lease), host_path_(std::move(host_path)) {}
  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  const FileSeen& seen() const { return seen_; }
  Lease lease() const { return lease_; }
  // True once another process has opened the file for writing since the
  // lease was taken (false where there is no lease).
  bool Broken();

 private:
  friend class DosFiles;  // links the file held open (LinkSecondName)
  Host& host_;
  int fd_;
  FileSeen seen_;
  Lease lease_;
  std::string host_path_;  // the name it was opened by, as spelled on disk
};

// A directory as the host knows it: its path there and its identity.
struct DirPlace {
  std::string host_path;  // "" for the current directory
  FileId id;
  bool SameAs(const DirPlace& other) const { return id == other.id; }
};

// A pair's move as the run's record of moves notes it (NoteMove), before
// its first old name goes: the paths as the logic knows them, and what each
// file was when looked at.
struct MoveNote {
  bool copied = false;  // by copies, else the data file by a second name
  std::string ticket;   // in FROMDIR, as listed
  FileSeen ticket_seen;
  std::string data;       // in FROMDIR
  std::string data_name;  // its name as stored there
  FileSeen data_seen;
  std::string to_ticket, to_data;  // in TODIR
  FileSeen data_there;             // what stands at to_data: the data file, or its copy
  int ticket_temp = -1;            // by copies: the file number of the ticket's temporary copy
  // The random parts of the hidden names the two take on their way (SetAside).
  std::string ticket_random, data_random;
};

// The DOS-style file services the transfer logic is written against: files
// named by numbers 1 to 255, paths with `\` or `/`, names found without regard
// to case, and every failure raised as a numbered RunError (errors.h). Each
// operation is named for what it does; those that stand for a DOS service
// work as that service does: CommandTail the command tail of the program
// segment prefix; OpenInput, OpenBinary, CloseFile, ReadBlock, WriteBlock
// and FileLength the handle calls (open, close, read, write, the seek to the
// end); AtEnd and ReadLine a text file read to Ctrl-Z; Get/SetFileStamp the
// file's date and time; Delete, Rename and FindDirectory delete, rename and
// the directory lookup; ListFiles find first and find next. The rest
// (a pair's renames, set-aside names, held files, temporary copies) are the
// program's own.
class DosFiles {
 public:
  static constexpr int kLowestFileNumber = 1;
  static constexpr int kHighestFileNumber = 255;
  static constexpr std::size_t kMaxLineBytes = 32 * 1024;

  // `arguments` are the program's arguments without its own name.
  DosFiles(Host& host, std::vector<std::string> arguments);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // The arguments joined by single blanks, from the first non-blank up to the
  // first CR or NUL, a to z raised.
  std::string CommandTail() const;
  // The same as typed, no letter raised: what messages name the directories by.
  std::string TypedTail() const;

  // Opens an existing regular file read-only for lines.
  void OpenInput(const std::string& path, int n);
  // OpenInput for a file of a pair, which may still be arriving:
  // FileChanged::StillWritten, returned with nothing opened, when its writer
  // shares it with no reader.
  [[nodiscard]] std::optional<FileChanged> OpenPairInput(const std::string& path, int n);
  // True when no byte is left before the end or before a Ctrl-Z.
  bool AtEnd(int n);
  // The next line without its end (CR LF, lone CR or lone LF), NUL bytes
  // dropped, at most kMaxLineBytes kept; error 62 when nothing is left.
  std::string ReadLine(int n);

  // Opens a regular file byte by byte, read-write (read-only when the file is
  // read-only), creating it empty when absent.
  void OpenBinary(const std::string& path, int n);
  // Opens, byte by byte and read-only, the file that `expected` saw, as it
  // was then: FileChanged returned, with nothing left open, when the name
  // has gone, names another file, or the file has changed since, or
  // StillWritten. Never creates anything.
  [[nodiscard]] std::optional<FileChanged> OpenAsSeen(const std::string& path, int n, const FileSeen& expected);
  // What the file open on `n` is now.
  FileSeen SeenNow(int n);
  // What the file open on `n` was when it was opened.
  FileSeen SeenWhenOpened(int n);
  // The FileChanged (returned) unless `path` still names the file `expected`
  // saw, unchanged.
  [[nodiscard]] std::optional<FileChanged> CheckStillNamed(const std::string& path, const FileSeen& expected);
  // The FileChanged (returned, with `n` closed) unless the file open on `n`
  // is still as `expected` saw it.
  [[nodiscard]] std::optional<FileChanged> CheckStillSame(int n, const FileSeen& expected,
                                                          const std::string& what);
  // Holds the regular file that Inspect found as `looked` (at its
  // host_path); FileChanged returned, with nothing held, when it has gone
  // or is another file now, and, quietly, when a writer keeps every reader out.
  Checked<std::unique_ptr<FileHold>> HoldFile(const FileInfo& looked);
  int64_t FileLength(int n);
  // Reads `count` bytes at the file's position; bytes past the end are zero.
  void ReadBlock(int n, char* buffer, std::size_t count);
  // Writes all of `count` bytes; a short write closes the file, error 61.
  void WriteBlock(int n, const char* data, std::size_t count);
  // Copies `count` bytes from file `from`'s position to file `to`'s, as many
  // ReadBlock and WriteBlock calls would, but the fastest way the host allows.
  void CopyBlocks(int from, int to, int64_t count);
  // Closes the file; a number that is not open is ignored.
  void CloseFile(int n);
  void CloseAll();
  // The lowest file number not open; error 67 when all are.
  int FreeFileNumber() const;
  bool IsOpen(int n) const;
  FileStamp GetFileStamp(int n);
  void SetFileStamp(int n, FileStamp stamp);

  // Deletes every regular file that the last part matches (`*`, `?` allowed).
  void Delete(const std::string& path);
  // Deletes the one file `path` names, and only while it is the file
  // `expected` saw and unchanged since (looked at again right before the
  // delete, and removed only while it is that file): FileChanged returned
  // otherwise, with nothing deleted.
  [[nodiscard]] std::optional<FileChanged> Delete(const std::string& path, const FileSeen& expected);
  // Moves a file within its file system; never replaces: error 58 when the
  // destination directory holds the new name in any case, 74 across file
  // systems.
  void Rename(const std::string& from, const std::string& to);
  // Two RENAMEFILEs made whole across a kill: every check of both is made
  // before the first file moves, and a hidden record beside the second's
  // new name says what the two are until both are done (FinishPairs). A
  // failure of the checks, or of the first rename (74 among them), moves
  // nothing; a failure of the second puts the first back. With `seen` and
  // `then_seen`, each file must be the one they saw, before its rename and
  // under its new name after it: FileChanged otherwise, with both put back.
  // With `hold` (on the first file), a writer that opened that file while
  // it moved puts both back too, quietly (FileChanged, still arriving).
  void RenamePair(const std::string& from, const std::string& to, const std::string& then_from,
                  const std::string& then_to, const FileSeen* seen = nullptr,
                  const FileSeen* then_seen = nullptr, FileHold* hold = nullptr);
  // Gives the file `from` the second name `to` in its file system (a hard
  // link), with Rename's checks and errors. False, with nothing done,
  // where the file system or the file refuses a second name. The new name
  // is looked at right after: when it is not the file `expected` saw, with
  // the same length and last-write time (`from` was replaced in between),
  // it is removed again and FileChanged returned.
  // With `held` (the hold of `from`), the very file held open gets the
  // second name where the host allows, so no look after the link is needed;
  // nor is its old name looked at here: the caller's removal of that name
  // (RemoveLink) looks at it right before, and takes the pair back where it
  // is no longer the file held.
  Checked<bool> LinkSecondName(const std::string& from, const std::string& to, const FileSeen& expected,
                               FileHold* held = nullptr);
  // Removes the name `path` of a file that stands under another name too, or
  // whose whole copy does, whatever its read-only attribute: as a rename
  // would, it takes the name away and leaves what it named. Only while the
  // name is still the file `expected` saw (Host::UnlinkIfSameAt): FileChanged
  // returned otherwise, with nothing removed.
  [[nodiscard]] std::optional<FileChanged> RemoveLink(const std::string& path, const FileSeen& expected);
  // Puts back, or removes, what a run stopped in the middle of a removal
  // left set aside in `fromdir` and `todir` (see Host::UnlinkIfSameAt), then
  // finishes the moves of pairs that records in `todir` say were under way
  // between `fromdir` and `todir` when a run ended: forward where it can,
  // else back, never touching a name that is no longer the recorded file;
  // records of other directories are left alone. Returns a warning for each
  // record it had to leave.
  std::vector<std::string> FinishPairs(const std::string& fromdir, const std::string& todir);
  // Notes a pair's move in the run's record of moves, a hidden file in the
  // pair's TODIR made at the first pair (one more write a pair, no flush:
  // it is there for a run killed outright, whose writes the kernel keeps).
  // A run that finds a record of its own two directories (FinishPairs)
  // finishes each pair by what stands where: the ticket joins a data file
  // whose old name has gone, the old names of a pair whose ticket has gone
  // go, each name only while it is still the file noted, and never the
  // pair again.
  void NoteMove(const MoveNote& note);
  // The pair NoteMove noted last stands whole in one directory (moved, or
  // taken back), so the record is not needed for it.
  void MoveSettled();
  // The end of the run: its record of moves goes; with `if_settled` (a
  // failure or a stop), only when no pair it notes may stand half way.
  void EndMoves(bool if_settled = false);
  // Renames `path`, never replacing, to a hidden name of its own beside it
  // (AsideName with `random`), where nothing else can take its place, and
  // looks at what went there: FileChanged returned, with the name put back,
  // unless it is the file `expected` saw (with `unchanged`, of the same
  // length and last-write time). Returns a number for the calls below.
  Checked<int> SetAside(const std::string& path, const FileSeen& expected, const std::string& random,
               bool unchanged);
  // Gives a name set aside its name back, never replacing: where another
  // file has taken it meanwhile, the file is kept beside it (RecoveredName)
  // and a warning returned.
  std::optional<std::string> PutBackAside(int aside);
  // Removes a name set aside (its file stands in TODIR, or its copy does).
  void DropAside(int aside);
  // Moves a name set aside to `to` in another directory, never replacing:
  // error 58 when that directory holds the name in any case.
  void MoveAsideTo(int aside, const std::string& to);
  // Gives the file held open the name `path` again, never replacing; false
  // where that cannot be (the name taken, or no host call for it).
  bool RelinkHeld(FileHold& held, const std::string& path);

  // Writes the bare names of `directory`'s regular files that match the DOS
  // `pattern`, one per line ended by CR LF, oldest first and then by name,
  // into `listing`: first under a hidden name of its own beside it, which
  // OpenListing reads, and once that is closed under `listing`, replacing
  // it by rename (or, where the run fails first, at CloseAll). The
  // listing's last part is taken exactly as spelled, never as another case
  // of it: that file may be another's. With `keep_hidden` the listing never
  // takes that name and is removed once read (for a current directory
  // whose files the run moves).
  void ListFiles(const std::string& directory, const std::string& pattern,
                 const std::string& listing, bool keep_hidden = false);
  // The lines ListFiles would write, without writing anything.
  std::vector<std::string> ListNames(const std::string& directory, const std::string& pattern);
  // Opens on `n`, for lines, the very listing the last ListFiles wrote,
  // whatever stands under its name by now; once. Closing `n` gives the
  // listing its name (failing as writing it does), or removes a hidden one.
  void OpenListing(int n);
  // The names that matched but that the last ListFiles left out, where the
  // listing's code page (CP437, on a host of Unicode names) cannot carry
  // them; taken once.
  std::vector<std::string> TakeUnlisted();
  // The names that matched but that the last ListFiles left out because the
  // host would open them as a device or store them altered (HostAlters), so
  // no path could open them as the files they are; taken once.
  std::vector<std::string> TakeHostAltered();

  // Looks at what `path` names without opening it or changing anything.
  FileInfo Inspect(const std::string& path);
  // True when both paths name the same existing file (the same FileId).
  bool SameFile(const std::string& a, const std::string& b);
  // True when both paths name the same existing file through two directory
  // entries (two hard links), not one entry spelled two ways ("IN\X" and
  // "IN\.\X", or a directory and a link to it).
  bool IsSecondName(const std::string& a, const std::string& b);
  // True when the directory of `path` holds its last part in any case.
  bool NameTaken(const std::string& path);
  // True when the host would open a file called `name` as a device, or store
  // the name altered (Win32: CON, NUL.ZIP, a name ending in a dot), so no
  // file could be found again by it. Never on POSIX.
  bool HostAlters(std::string_view name) const;
  // The text `text` (of the host's names, and words) as the screen shows it:
  // on a host of Unicode names, in CP437, with "?" for a character CP437
  // lacks (Utf8ToCp437Shown); elsewhere as it is, bytes being names there.
  std::string AsShown(std::string text) const;
  // A line read from a ticket as text of the host's names: on a host of
  // Unicode names, UTF-8 where it is valid UTF-8, else CP437 read as UTF-8;
  // elsewhere the bytes as they are.
  std::string TicketLineText(std::string line) const;
  // True where the host's names are Unicode (Win32), handed over as UTF-8.
  bool HasUnicodeNames() const;
  // The first `count` characters of such a text: UTF-8 characters on a host
  // of Unicode names, bytes elsewhere.
  std::string FirstCharacters(std::string_view text, std::size_t count) const;
  // True where a rename run moves a read-only file by renames rather than
  // by a second name (HostTraits::read_only_moves_by_rename).
  bool ReadOnlyMovesByRename() const;
  // True where a rename run may move a pair by a second name of its data
  // file, the host being able to give the held file its old name back
  // (HostTraits::relinks_held_files).
  bool CanRelinkHeld() const;
  // What the host joins path parts with, for the paths users are shown.
  char HostSeparator() const;
  // True when the directory that holds `path` lets this process add and
  // remove its entries: a file there can be deleted once it is copied.
  bool DirectoryWritable(const std::string& path);

  // The directory `path` names ("" or "." for the current one), found as
  // every path is, without regard to case; nullopt when it is missing.
  std::optional<DirPlace> FindDirectory(const std::string& path);
  // Locks the directories `from` and `to` for this run (see DirLock), until
  // the returned lock goes; it holds nothing when another run waits for the
  // same two. A missing directory is error 76; a wait longer than `limit`
  // is error 24.
  DirLock LockDirectories(const std::string& from, const std::string& to,
                          const std::function<void()>& waiting, const std::function<void()>& interrupted,
                          std::chrono::milliseconds limit = DirLock::kNoLimit);
  // Deletes the listing ListFiles last wrote, by the name it was written
  // under, and only while that name is still the file written (its
  // identity, looked at right before the delete). False, with nothing done,
  // when it is not, or is gone. A hidden listing is gone once read: true.
  bool RemoveListing();

  // For copies that must never stand partial under their final name: a new
  // hidden file beside `dest`, open for writing on `n`; CommitTemp gives it the
  // permission bits of file `mode_from`, flushes it to stable storage and
  // renames it onto `dest` (replacing it atomically), then flushes the
  // directory; DiscardTemp closes and removes it. Both close `n`.
  void OpenTemp(const std::string& dest, int n);
  // Without `replace`, a `dest` that exists in any case (or appears before
  // the rename) is error 58, as for a rename, and the temp is discarded.
  void CommitTemp(int n, int mode_from, const std::string& dest, bool replace = true);
  void DiscardTemp(int n);

 private:
  struct Impl;
  struct Listing;
  Listing ListMatching(const std::string& directory, const std::string& pattern);
  struct PlannedRename;
  PlannedRename PlanRename(const std::string& from, const std::string& to);
  int HostRename(const PlannedRename& plan);
  void NoteRenamed(const PlannedRename& plan);
  std::optional<Checked<bool>> QuickLink(const std::string& from, const std::string& to,
                                         const FileSeen& expected, FileHold* held);

  Impl* impl_;
};

}  // namespace vostrel
