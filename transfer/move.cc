#include "transfer/move.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/crc32.h"
#include "platform/dos_names.h"
#include "platform/dosfiles.h"
#include "platform/errors.h"
#include "transfer/filecopy.h"
#include "transfer/km.h"
#include "transfer/paths.h"
#include "transfer/run_state.h"
#include "transfer/steps.h"
#include "transfer/ticket_warnings.h"

namespace vostrel {

namespace {

constexpr int64_t kCompareBlock = 12288;
// A data file's CRC-32 is taken over blocks of this size.
constexpr std::size_t kCrcBlock = 256 * 1024;

// A name from a ticket (without its trailing blanks) may only name a file
// beside the ticket.
bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:*?") == std::string_view::npos;
}

const char* KindText(FileInfo::Kind kind) {
  switch (kind) {
    case FileInfo::Kind::Directory: return "a directory";
    case FileInfo::Kind::Link: return "a symbolic link";
    default: return "not a regular file";
  }
}

class TicketMove {
 public:
  TicketMove(RunState& s, DosFiles& dos, Console& con, Steps& steps)
      : s_(s), dos_(dos), con_(con), steps_(steps) {}

  void Run() {
    steps_.Check();
    s_.R = JoinDos(s_.TODIR, s_.A1(s_.K));
    con_.SETCOLOR(15, 6);
    con_.MOVECURSOR(10, 15);
    con_.PRINTLINE(dos_.SHOWN("Atempting to move " + s_.BB));
    if (s_.TEMP == 1) {
      con_.MOVECURSOR(11, 6);
      con_.PRINTLINE(dos_.SHOWN("Renaming " + s_.BB + " -> " + s_.R));
    }
    steps_.Check();
    con_.SETCOLOR(15, 4);
    try {
      if (!DataFilePresent()) return;  // NOTATIC: the ticket stays where it is
      if (s_.options.check_crc && !CrcMatches()) return;
      if (s_.options.dry_run) {
        SayWhatWouldMove();
        return;
      }

      // GOTIT9
      steps_.Check();
      s_.Q = JoinDos(s_.TODIR, s_.EE);
      CheckBeforeMoving();

      steps_.Check();
      con_.SETCOLOR(15, 4);
      con_.MOVECURSOR(14, 15);
      con_.PRINTTEXT("Atempting to move ");
      con_.PRINTLINE(dos_.SHOWN(s_.F));
      if (s_.TEMP == 1) {
        con_.MOVECURSOR(15, 6);
        con_.PRINTLINE(dos_.SHOWN("Renaming " + s_.F + " -> " + s_.Q));
      }
      MovePair();
    } catch (const FileChanged& changed) {
      // Another process changed a file of the pair under the move, or the
      // data file is still arriving: the pair stays, whatever was begun is
      // undone, and the next run takes it as it is then.
      if (changed.quiet()) {
        StaysBecause(s_, changed.what());
      } else {
        Warn(changed.what());
      }
      return;
    }
    NotePlaced();

    steps_.Check();
    con_.SETCOLOR(7, 0);
    con_.CLEARVIEW();
  }

 private:
  void Warn(std::string_view text) { WarnLeftInPlace(s_, text); }

  // The probe: the data file must be a plain, non-empty file in FROMDIR
  // that has finished arriving. Nothing is created or changed, so the source
  // directory stays as it was.
  bool DataFilePresent() {
    steps_.Check();
    const std::string_view name = DropTrailingBlanks(s_.EE);
    if (name.empty()) {
      if (LooksLikeTicket(s_.A1(s_.K), s_.ticket_lines)) {
        Warn("names no data file (no \"File \" line with a name)");
      } else {
        StaysBecause(s_, "names no data file, and is not read as a ticket");
      }
      return false;
    }
    if (!IsBareFileName(name)) {
      Warn("names \"" + s_.EE + "\", which is not a file name beside the ticket");
      return false;
    }
    if (dos_.HOSTALTERS(name)) {
      Warn("names \"" + s_.EE + "\", which this system takes for a device or would store altered");
      return false;
    }
    if (EqualIgnoringCase(name, s_.A1(s_.K))) {
      Warn("names itself as its data file");
      return false;
    }
    s_.F = JoinDos(s_.FROMDIR, s_.EE);
    if (!CanTake([&] { source_ = dos_.FILEINFO(s_.F); })) return false;
    switch (source_.kind) {
      case FileInfo::Kind::Absent:
        if (!FinishKilledTicketMove()) {
          if (std::string cut = CutNameWarning(s_.E, s_.EE, dos_.UNICODENAMES()); !cut.empty()) {
            Warn(cut);
          } else {
            StaysBecause(s_, "its data file " + s_.F + " is absent");
          }
        }
        return false;
      case FileInfo::Kind::Regular: {
        // Named from here on as it is stored, which is also how it is found first.
        if (!source_.name.empty()) s_.F = JoinDos(s_.FROMDIR, source_.name);
        if (source_.size == 0) {
          StaysBecause(s_, "its data file " + s_.F + " is empty");
          return false;
        }
        bool another_ticket = false, arriving = false;
        if (!CanTake([&] { another_ticket = IsAnotherTicket(name); })) return false;
        if (another_ticket) {
          Warn("names \"" + s_.EE + "\", which is another ticket");
          return false;
        }
        if (!CanTake([&] { arriving = StillArriving(); })) return false;
        return !arriving;
      }
      default:
        Warn("names \"" + s_.EE + "\", which is " + KindText(source_.kind));
        return false;
    }
  }

  // Runs `look` at the data file. What a remote system may send, or another
  // local user may do to an upload, would otherwise stop every run at this
  // ticket: a name that more files than one match ignoring case (x.zip and
  // X.ZIP for "File X.zip") or one too long for the host (64), and a file
  // this user may not read (70). False for those, with a word: the ticket
  // stays, and the run goes on.
  bool CanTake(const std::function<void()>& look) {
    try {
      look();
      return true;
    } catch (const RunError& error) {
      if (error.code() != Err::BadFileName && error.code() != Err::PermissionDenied) throw;
      hold_.reset();
      Warn("names \"" + s_.EE + "\", which cannot be taken: " + error.operation() +
           (error.reason().empty() ? "" : ": " + error.reason()));
      return false;
    }
  }

  // A data file that the listing takes for a ticket too and that reads as
  // one (it names a data file of its own) is another ticket: moved as this
  // one's data file, it would stand in TODIR without its own. A data file
  // PIC.TIF matches "*.TI?" as well, and is not one.
  bool IsAnotherTicket(std::string_view data_file) {
    if (!MatchesDosPattern(kTicketPattern, data_file)) return false;
    std::string line, name;
    dos_.OPENPAIRINPUT(s_.F, kTicketFile);
    return SCANTICKET(dos_, steps_, line, name) && !DropTrailingBlanks(name).empty();
  }

  // A data file shorter than its ticket's Size line says, or that another
  // process has open for writing, is still arriving: its ticket stays, as
  // for an empty one. The file stays held (and leased, where the host gives
  // leases) while it moves, so a writer that opens it meanwhile is noticed.
  bool StillArriving() {
    if (ShorterThanSize()) return true;
    hold_ = dos_.HOLDFILE(source_);
    source_.seen = hold_->seen();
    source_.size = source_.seen.size;
    if (hold_->lease() == FileHold::Lease::WriterHasIt) {
      StaysBecause(s_, "its data file " + s_.F + " is open for writing (still arriving)");
      return true;
    }
    if (source_.size == 0) {
      StaysBecause(s_, "its data file " + s_.F + " is empty");
      return true;
    }
    return ShorterThanSize();
  }

  bool ShorterThanSize() {
    if (s_.SIZE < 0 || source_.size >= s_.SIZE) return false;
    StaysBecause(s_, "its data file " + s_.F + " has " + std::to_string(source_.size) +
                         " bytes, fewer than the " + std::to_string(s_.SIZE) +
                         " of its Size line (still arriving)");
    return true;
  }

  // With --check-crc, a data file whose CRC-32 is not its ticket's Crc line
  // is still arriving or damaged: it stays, with a warning. The file is read
  // as it was looked at; one that changes as it is read stays too.
  bool CrcMatches() {
    if (s_.CRC < 0) return true;
    const int n = dos_.FREEFILENUMBER();
    dos_.OPENREAD(s_.F, n, source_.seen);
    uint32_t crc = 0;
    try {
      std::vector<char> block(kCrcBlock);
      for (int64_t left = source_.seen.size; left > 0;) {
        steps_.Check();
        const std::size_t count = static_cast<std::size_t>(std::min<int64_t>(left, kCrcBlock));
        dos_.READBLOCK(n, block.data(), count);
        crc = Crc32(crc, block.data(), count);
        left -= static_cast<int64_t>(count);
      }
      dos_.STILLSAME(n, source_.seen, s_.F);
    } catch (...) {
      dos_.CLOSEFILE(n);
      throw;
    }
    dos_.CLOSEFILE(n);
    if (crc == static_cast<uint32_t>(s_.CRC)) return true;
    Warn("its data file " + s_.F + " has the CRC-32 " + CrcText(crc) + ", not the " +
         CrcText(static_cast<uint32_t>(s_.CRC)) + " of its Crc line (still arriving, or damaged)");
    return false;
  }

  static std::string CrcText(uint32_t crc) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int k = 7; k >= 0; --k, crc >>= 4) text[static_cast<std::size_t>(k)] = kDigits[crc & 0xF];
    return text;
  }

  // A dry run: what would stop the pair, as far as looking can tell, or
  // that it would move. Nothing is changed.
  void SayWhatWouldMove() {
    s_.Q = JoinDos(s_.TODIR, s_.EE);
    try {
      if (Copying()) {
        CheckBeforeMoving();
      } else {
        for (const std::string* name : {&s_.Q, &s_.R})
          if (dos_.NAMETAKEN(*name))
            Fail(Err::FileAlreadyExists, "cannot rename to " + *name, "the name is taken");
      }
    } catch (const RunError& error) {
      StaysBecause(s_, "a run would end here: " + error.Message());
      return;
    }
    NotePlaced();
  }

  // A writer opened the data file since it was held.
  bool Reopened() { return hold_ && hold_->Broken(); }
  FileChanged StillBeingWritten() const {
    return FileChanged(s_.F + " was opened for writing as it moved", /*quiet=*/true);
  }
  void CheckNotReopened() {
    if (Reopened()) throw StillBeingWritten();
  }

  bool Copying() const { return s_.TEMP != 1; }

  // What would stop the move half way is found before anything moves.
  // (A rename checks both of its names before either file moves, so only a
  // copy has anything to look at here.)
  void CheckBeforeMoving() {
    if (!Copying()) return;
    CheckSourcesDeletable();
    for (const std::string* name : {&s_.Q, &s_.R}) {
      FileInfo dest = dos_.FILEINFO(*name);
      if (dest.kind == FileInfo::Kind::Regular && dest.read_only)
        Fail(Err::PermissionDenied, "cannot replace " + dest.host_path, "it is read-only");
    }
  }

  // A source is deleted after its copy, so a read-only one must be found first.
  void CheckSourcesDeletable() {
    const FileInfo ticket = dos_.FILEINFO(s_.BB);
    if (source_.read_only)
      Fail(Err::PermissionDenied, "cannot move " + source_.host_path,
           "it is read-only and could not be deleted after its copy");
    if (ticket.read_only)
      Fail(Err::PermissionDenied, "cannot move " + ticket.host_path,
           "it is read-only and could not be deleted after its copy");
    if (!dos_.DIRWRITABLE(s_.BB))
      Fail(Err::PermissionDenied, "cannot move " + ticket.host_path,
           "its directory lets no file be deleted after its copy");
  }

  // The data file first, then its ticket (NAMER1 and SKIPNAMER1, NAMER and
  // SKIPNAMER). Once the data file stands in TODIR a stop waits until its
  // ticket has followed, so a stop never parts the two.
  void MovePair() {
    steps_.Check();
    if (!Copying()) {
      try {
        if (!ReadOnlyRenamedHere() && LinkPair()) return;
        // No second names here (or none for a read-only file): two plain
        // renames, checked together first and made whole across a kill by a
        // record of the pair.
        dos_.RENAMEPAIR(s_.F, s_.Q, s_.BB, s_.R, &source_.seen, &s_.ticket_seen, hold_.get());
        return;
      } catch (const RunError& error) {
        if (error.code() == Err::FileAlreadyExists && FinishKilledMove()) return;
        if (error.code() != Err::RenameAcrossDisks) throw;
      }
      // The two directories share a prefix but not a file system. The copies
      // stand in for renames, which never replace: a taken ticket name ends
      // the run as a rename would. (A taken data file name has ended it already.)
      if (dos_.NAMETAKEN(s_.R)) FailHost(kExists, "cannot rename " + s_.BB + " to " + s_.R);
      CheckSourcesDeletable();
    }
    CopyPair();
  }

  // A read-only file of the pair, where the host may refuse it a second
  // name or the removal of its old one: the pair moves by renames, which
  // keep its attribute and which every host allows.
  bool ReadOnlyRenamedHere() {
    return dos_.READONLYBYRENAME() && (source_.read_only || dos_.FILEINFO(s_.BB).read_only);
  }

  // Moves the pair by second names (hard links): the data file's new name,
  // the ticket's, and only then are the old names removed. A run killed at
  // any moment leaves each file where it was, under both names, or moved,
  // and the next run recognises the second names and finishes the move.
  // False, with nothing done, where the file system has no second names.
  bool LinkPair() {
    // The old names could not be removed: the renames then fail before
    // anything moves.
    if (!dos_.DIRWRITABLE(s_.BB)) return false;
    if (!dos_.LINKFILE(s_.F, s_.Q, source_.seen, hold_.get())) return false;
    Steps::Hold hold(steps_);
    FileSeen joined;
    try {
      joined = TicketJoins();
    } catch (const RunError&) {
      // Nothing moved unless the ticket got there before the failure (its
      // copy took its name, and flushing the directory failed): then the
      // data file's new name must stay beside it.
      if (!TicketArrived()) RemoveQuietly(s_.Q, source_.seen);
      throw;
    } catch (const FileChanged&) {
      RemoveQuietly(s_.Q, source_.seen);
      throw;
    }
    try {
      CheckNotReopened();
      // The data file's old name goes first, looked at right before: a name
      // given meanwhile to another file (a symbolic link, say), or gone,
      // takes the pair back, as a file replaced under a rename would.
      dos_.REMOVELINK(s_.F, source_.seen);
    } catch (const FileChanged&) {
      // The ticket's new name goes before the data file's, so no moment
      // leaves it in TODIR alone.
      dos_.REMOVELINK(s_.R, joined);
      dos_.REMOVELINK(s_.Q, source_.seen);
      throw;
    }
    RemoveSource(s_.BB, s_.ticket_seen, /*copied=*/false);
    return true;
  }

  // The data file stands whole in TODIR: the ticket joins it there, by a
  // second name where it can have one, else by a whole copy. Either way the
  // ticket also stays where it is until the data file's old name has gone,
  // so no stop leaves the ticket in TODIR and its data file behind. Returns
  // what now stands at R.
  FileSeen TicketJoins() {
    try {
      // A read-only ticket that the host may refuse a second name is copied.
      const bool may_link = !dos_.READONLYBYRENAME() || !dos_.FILEINFO(s_.BB).read_only;
      if (may_link && dos_.LINKFILE(s_.BB, s_.R, s_.ticket_seen)) return s_.ticket_seen;
    } catch (const RunError& error) {
      if (error.code() != Err::RenameAcrossDisks) throw;
    }
    PREPARECOPY(s_.BB, s_.R, s_.ticket_seen, dos_, con_, steps_)->Commit();
    return dos_.FILEINFO(s_.R).seen;
  }

  // Both files stand in TODIR, by second names or by whole copies: the
  // sources go, the data file first. A ticket's old name goes whatever its
  // read-only attribute, as a rename would move it. A name that another
  // process has meanwhile given to another file is left to that file: the
  // pair in TODIR is whole either way.
  void RemoveSources(bool copied) {
    RemoveSource(s_.F, source_.seen, copied);
    RemoveSource(s_.BB, s_.ticket_seen, copied);
  }

  // Removes a source once its pair stands whole in TODIR: its old name (a
  // second name), or the file itself (its whole copy stands there). One
  // that another process has replaced or changed since is left, with a word.
  void RemoveSource(const std::string& path, const FileSeen& seen, bool copied) {
    try {
      if (copied) {
        dos_.DELETEFILE(path, seen);
      } else {
        dos_.REMOVELINK(path, seen);
      }
    } catch (const FileChanged& changed) {
      s_.warnings.push_back(s_.BB + ": moved with its data file, but " + changed.what() +
                            ", so it stays");
    }
  }

  // Whether R is this ticket, by a second name or a whole copy.
  bool TicketStandsAtR() {
    return dos_.SECONDNAME(s_.BB, s_.R) || CopiedBefore(s_.BB, s_.R, s_.ticket_seen);
  }

  // The same on a failure path: when it cannot be told, the answer that
  // undoes nothing.
  bool TicketArrived() {
    try {
      return TicketStandsAtR();
    } catch (const RunError&) {
      return true;  // not known: the data file's new name stays, which loses nothing
    } catch (const FileChanged&) {
      return true;
    }
  }

  // Takes back a new name in TODIR (a second name, or a copy that took its
  // name) on the way out of a failure, which stays the one reported.
  void RemoveQuietly(const std::string& path, const FileSeen& seen) {
    try {
      dos_.REMOVELINK(path, seen);
    } catch (const RunError&) {
    } catch (const FileChanged&) {
    }
  }

  // A taken destination that is a killed run's second name, or whole copy,
  // of this data file (and maybe of its ticket) is that run's move, done but
  // for the rest. A whole copy stands for a killed move only across two file
  // systems, the one case where a rename run copies: on one file system it is
  // a file of that name that came before (the same file sent again under
  // another ticket, say), which a rename never replaces.
  bool FinishKilledMove() {
    const bool data_linked = dos_.SECONDNAME(s_.F, s_.Q);
    if (!data_linked && !CopiedBefore(s_.F, s_.Q, source_.seen, /*across_file_systems=*/true))
      return false;
    const bool ticket_there = dos_.FILEINFO(s_.R).kind != FileInfo::Kind::Absent;
    if (ticket_there && !TicketStandsAtR()) return false;
    Steps::Hold hold(steps_);
    FileSeen joined;
    if (!ticket_there) joined = TicketJoins();
    if (Reopened()) {
      // The killed run's move is left as it stood, for a later run, and the
      // ticket that joined it now goes again.
      if (!ticket_there) dos_.REMOVELINK(s_.R, joined);
      throw StillBeingWritten();
    }
    // The pair stands whole in TODIR now: a source changed since is left,
    // with a word, as after a copy of this run's own.
    RemoveSources(/*copied=*/!data_linked);
    return true;
  }

  // Both copies are written whole, each from the very file that was looked
  // at and unchanged through its copy, before either takes its name, so a
  // full disk, a failed copy of the ticket or a file changed meanwhile leaves
  // the pair where it was. Then the data file's copy takes its name, the
  // ticket's, and only then are the sources deleted, each only while its
  // name still stands for the file copied: a run killed anywhere in between
  // leaves copies that the next run recognises and finishes.
  void CopyPair() {
    RefuseToReplacePlaced();
    std::unique_ptr<PreparedCopy> data = PREPARECOPY(s_.F, s_.Q, source_.seen, dos_, con_, steps_);
    std::unique_ptr<PreparedCopy> ticket =
        PREPARECOPY(s_.BB, s_.R, s_.ticket_seen, dos_, con_, steps_);
    CheckNotReopened();
    dos_.STILLNAMED(s_.F, source_.seen);
    dos_.STILLNAMED(s_.BB, s_.ticket_seen);
    Steps::Hold hold(steps_);
    const FileSeen data_copy = data->Commit(/*replace=*/Copying());
    try {
      ticket->Commit(/*replace=*/Copying());
    } catch (const RunError& error) {
      // Copies that stand in for renames never replace: a ticket name taken
      // meanwhile takes the data file's copy back, so neither stays alone.
      if (error.code() == Err::FileAlreadyExists) RemoveQuietly(s_.Q, data_copy);
      throw;
    }
    if (Reopened()) {
      // A writer opened the data file once both copies, whole copies of the
      // file looked at, stood in TODIR: they stay, and so do the sources, for
      // the next run to copy again once the writer is done.
      s_.warnings.push_back(s_.BB + ": copied with its data file, but " + s_.F +
                            " was opened for writing as it moved, so both stay in " + s_.shown.From() +
                            " too");
      return;
    }
    RemoveSources(/*copied=*/true);
  }

  // The data file's name as the run's maps of names in TODIR hold it.
  std::string DataFileKey() const { return FoldCase(DropTrailingBlanks(s_.EE)); }

  // Two files of this run must not meet under one name in TODIR, in any
  // case: a copy would replace the one that came first, and its ticket would
  // stand there with the other's data file.
  void RefuseToReplacePlaced() {
    const std::pair<std::string, const char*> names[] = {{DataFileKey(), "its data file"},
                                                         {FoldCase(s_.A1(s_.K)), "it"}};
    for (const auto& [name, what] : names) {
      auto placed = s_.placed.find(name);
      if (placed == s_.placed.end()) continue;
      throw FileChanged(std::string(what) + " would replace " + placed->second.path + ", which " +
                        placed->second.ticket + " brought there in this run");
    }
  }

  // The names this pair took in TODIR, for the pairs after it.
  void NotePlaced() {
    ++s_.moved;
    s_.ticket.moved = true;
    s_.ticket.copied = Copying();
    s_.ticket.data_bytes = source_.size;
    s_.ticket.ticket_bytes = s_.ticket_seen.size;
    const std::string data_file = DataFileKey();
    s_.moved_data.emplace(data_file, s_.A1(s_.K));
    s_.placed.emplace(data_file, RunState::Placed{s_.Q, s_.BB});
    s_.placed.emplace(FoldCase(s_.A1(s_.K)), RunState::Placed{s_.R, s_.BB});
  }

  // A file at `dest` with the bytes and stamp of `source`, and not `source`
  // itself, is a copy that took its name in a run killed before it could
  // delete the source: that move is done but for the delete. `seen` is what
  // `source` was when looked at; it is read only while it is still that.
  // With `across_file_systems`, only a copy on another file system counts.
  bool CopiedBefore(const std::string& source, const std::string& dest, const FileSeen& seen,
                    bool across_file_systems = false) {
    FileInfo to = dos_.FILEINFO(dest);
    if (to.kind != FileInfo::Kind::Regular || to.size != seen.size || to.seen.SameFile(seen) ||
        (across_file_systems && to.seen.id.volume == seen.id.volume))
      return false;
    const int a = dos_.FREEFILENUMBER();
    dos_.OPENREAD(source, a, seen);
    const int b = dos_.FREEFILENUMBER();
    try {
      dos_.OPENREAD(dest, b, to.seen);
    } catch (...) {
      dos_.CLOSEFILE(a);
      throw;
    }
    bool same = StampKeptAs(dos_.GETFILESTAMP(a), dos_.GETFILESTAMP(b));
    std::vector<char> x(kCompareBlock), y(kCompareBlock);
    for (int64_t left = seen.size; same && left > 0; left -= kCompareBlock) {
      steps_.Check();
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, kCompareBlock));
      dos_.READBLOCK(a, x.data(), n);
      dos_.READBLOCK(b, y.data(), n);
      same = std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin());
    }
    dos_.CLOSEFILE(b);
    dos_.CLOSEFILE(a);
    return same;
  }

  // The data file has gone and the ticket's copy stands in TODIR beside it:
  // a run was killed between that copy and the delete of this ticket.
  // True when it finished that move.
  bool FinishKilledTicketMove() {
    const std::string data = JoinDos(s_.TODIR, s_.EE);
    if (dos_.FILEINFO(data).kind != FileInfo::Kind::Regular) return false;
    if (TicketStandsAtR()) {
      steps_.Check();
      if (s_.options.dry_run) {
        StaysBecause(s_, "a run would remove it: an earlier run moved it with its data file to " +
                             s_.shown.To() + ", but was stopped before its old name went");
        return true;
      }
      dos_.REMOVELINK(s_.BB, s_.ticket_seen);
      StaysBecause(s_, "removed: an earlier run moved it with its data file to " + s_.shown.To() +
                           ", but was stopped before its old name went");
      return true;
    }
    return false;
  }

  RunState& s_;
  DosFiles& dos_;
  Console& con_;
  Steps& steps_;
  FileInfo source_;
  std::unique_ptr<FileHold> hold_;
};

}  // namespace

void MOVETICKET(RunState& s, DosFiles& dos, Console& con, Steps& steps) {
  TicketMove(s, dos, con, steps).Run();
}

}  // namespace vostrel
