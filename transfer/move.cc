#include "transfer/move.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/screen/console.h"
#include "platform/host/crc32.h"
#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"
#include "platform/files/hidden_names.h"
#include "transfer/filecopy.h"
#include "transfer/km.h"
#include "transfer/paths.h"
#include "transfer/run_state.h"
#include "transfer/screen_layout.h"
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

// How a move of the pair ended: moved, or left for the next run with
// whatever was begun undone (the ticket's end says why).
enum class Went { Moved, Left };

class TicketMove {
 public:
  TicketMove(RunState& s, const ListedTicket& ticket, DosFiles& dos, Console& con, Steps& steps)
      : s_(s), t_(ticket), dos_(dos), con_(con), steps_(steps) {}

  TicketEnd Run() {
    steps_.Check();
    ticket_destination_ = JoinDos(s_.to_dir, t_.name);
    UseColors(con_, kTicketColors);
    con_.MoveCursor(kTicketRow, kAttemptColumn);
    con_.PrintLine(dos_.AsShown("Atempting to move " + t_.path));
    if (s_.renaming == 1) {
      con_.MoveCursor(kTicketRenameRow, kRenameColumn);
      con_.PrintLine(dos_.AsShown("Renaming " + t_.path + " -> " + ticket_destination_));
    }
    steps_.Check();
    UseColors(con_, kDataFileColors);
    try {
      if (!DataFilePresent()) return end_;  // the ticket stays where it is
      if (s_.options.check_crc && !CrcMatches()) return end_;
      if (s_.options.dry_run) {
        SayWhatWouldMove();
        return end_;
      }

      steps_.Check();
      data_destination_ = JoinDos(s_.to_dir, t_.scan.data_file_name);
      CheckBeforeMoving();

      steps_.Check();
      UseColors(con_, kDataFileColors);
      con_.MoveCursor(kDataFileRow, kAttemptColumn);
      con_.Print("Atempting to move ");
      con_.PrintLine(dos_.AsShown(data_path_));
      if (s_.renaming == 1) {
        con_.MoveCursor(kDataFileRenameRow, kRenameColumn);
        con_.PrintLine(dos_.AsShown("Renaming " + data_path_ + " -> " + data_destination_));
      }
      if (MovePair() == Went::Left) return end_;
    } catch (const FileChanged& changed) {
      LeftOn(changed);
      return end_;
    }
    NotePlaced();

    steps_.Check();
    UseColors(con_, kPlainColors);
    con_.ClearWindow();
    return end_;
  }

 private:
  // The pair stays where it is for this run, quietly: `why` is for the log
  // and the dry run.
  void Stay(std::string why) { end_ = TicketEnd::LeftQuietly(std::move(why)); }
  // The pair stays, and the sysop hears why.
  void Warn(std::string_view text) { end_ = WarnLeftInPlace(s_, t_.path, text); }
  // Another process changed a file of the pair under the move, as the file
  // services found: the pair stays, whatever was begun is undone, and the
  // next run takes it as it is then.
  Went LeftOn(const FileChanged& changed) {
    end_ = LeftByChange(s_, t_.path, changed);
    return Went::Left;
  }

  // The probe: the data file must be a plain, non-empty file in FROMDIR
  // that has finished arriving. Nothing is created or changed, so the source
  // directory stays as it was.
  bool DataFilePresent() {
    steps_.Check();
    const std::string_view name = DropTrailingBlanks(t_.scan.data_file_name);
    if (name.empty()) {
      if (LooksLikeTicket(t_.name, t_.scan.lines)) {
        Warn("names no data file (no \"File \" line with a name)");
      } else {
        Stay("names no data file, and is not read as a ticket");
      }
      return false;
    }
    if (!IsBareFileName(name)) {
      Warn("names \"" + t_.scan.data_file_name + "\", which is not a file name beside the ticket");
      return false;
    }
    if (dos_.HostAlters(name)) {
      Warn("names \"" + t_.scan.data_file_name + "\", which this system takes for a device or would store altered");
      return false;
    }
    if (EqualIgnoringCase(name, t_.name)) {
      Warn("names itself as its data file");
      return false;
    }
    data_path_ = JoinDos(s_.from_dir, t_.scan.data_file_name);
    if (!CanTake([&] { source_ = dos_.Inspect(data_path_); })) return false;
    switch (source_.kind) {
      case FileInfo::Kind::Absent:
        if (!FinishKilledTicketMove()) {
          if (std::string cut = CutNameWarning(t_.scan.line, t_.scan.data_file_name, dos_.HasUnicodeNames()); !cut.empty()) {
            Warn(cut);
          } else {
            Stay("its data file " + data_path_ + " is absent");
          }
        }
        return false;
      case FileInfo::Kind::Regular: {
        // Named from here on as it is stored, which is also how it is found first.
        if (!source_.name.empty()) data_path_ = JoinDos(s_.from_dir, source_.name);
        if (source_.size == 0) {
          Stay("its data file " + data_path_ + " is empty");
          return false;
        }
        std::optional<Checked<bool>> another_ticket;
        bool arriving = false;
        if (!CanTake([&] { another_ticket = IsAnotherTicket(name); })) return false;
        if (const FileChanged* changed = another_ticket->changed()) {
          LeftOn(*changed);
          return false;
        }
        if (**another_ticket) {
          Warn("names \"" + t_.scan.data_file_name + "\", which is another ticket");
          return false;
        }
        if (!CanTake([&] { arriving = StillArriving(); })) return false;
        return !arriving;
      }
      default:
        Warn("names \"" + t_.scan.data_file_name + "\", which is " + KindText(source_.kind));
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
      Warn("names \"" + t_.scan.data_file_name + "\", which cannot be taken: " + error.operation() +
           (error.reason().empty() ? "" : ": " + error.reason()));
      return false;
    }
  }

  // A data file that the listing takes for a ticket too and that reads as
  // one (it names a data file of its own) is another ticket: moved as this
  // one's data file, it would stand in TODIR without its own. A data file
  // PIC.TIF matches "*.TI?" as well, and is not one.
  // Or the change found as it was opened.
  Checked<bool> IsAnotherTicket(std::string_view data_file) {
    if (!MatchesDosPattern(kTicketPattern, data_file)) return false;
    std::string line, name;
    if (std::optional<FileChanged> changed = dos_.OpenPairInput(data_path_, kTicketFile)) return *changed;
    return ScanTicket(dos_, steps_, line, name) && !DropTrailingBlanks(name).empty();
  }

  // A data file shorter than its ticket's Size line says, or that another
  // process has open for writing, is still arriving: its ticket stays, as
  // for an empty one. The file stays held (and leased, where the host gives
  // leases) while it moves, so a writer that opens it meanwhile is noticed.
  bool StillArriving() {
    if (ShorterThanSize()) return true;
    Checked<std::unique_ptr<FileHold>> held = dos_.HoldFile(source_);
    if (const FileChanged* changed = held.changed()) {
      LeftOn(*changed);
      return true;  // it stays, as the change says
    }
    hold_ = std::move(*held);
    source_.seen = hold_->seen();
    source_.size = source_.seen.size;
    if (hold_->lease() == FileHold::Lease::WriterHasIt) {
      Stay("its data file " + data_path_ + " is open for writing (still arriving)");
      return true;
    }
    if (source_.size == 0) {
      Stay("its data file " + data_path_ + " is empty");
      return true;
    }
    return ShorterThanSize();
  }

  bool ShorterThanSize() {
    if (t_.scan.size < 0 || source_.size >= t_.scan.size) return false;
    Stay("its data file " + data_path_ + " has " + std::to_string(source_.size) + " bytes, fewer than the " +
         std::to_string(t_.scan.size) + " of its Size line (still arriving)");
    return true;
  }

  // With --check-crc, a data file whose CRC-32 is not its ticket's Crc line
  // is still arriving or damaged: it stays, with a warning. The file is read
  // as it was looked at; one that changes as it is read stays too.
  bool CrcMatches() {
    if (t_.scan.crc < 0) return true;
    const int n = dos_.FreeFileNumber();
    if (std::optional<FileChanged> opened = dos_.OpenAsSeen(data_path_, n, source_.seen)) {
      LeftOn(*opened);
      return false;
    }
    uint32_t crc = 0;
    std::optional<FileChanged> changed;
    try {
      std::vector<char> block(kCrcBlock);
      for (int64_t left = source_.seen.size; left > 0;) {
        steps_.Check();
        const std::size_t count = static_cast<std::size_t>(std::min<int64_t>(left, kCrcBlock));
        dos_.ReadBlock(n, block.data(), count);
        crc = Crc32(crc, block.data(), count);
        left -= static_cast<int64_t>(count);
      }
      changed = dos_.CheckStillSame(n, source_.seen, data_path_);
    } catch (...) {
      dos_.CloseFile(n);
      throw;
    }
    dos_.CloseFile(n);
    if (changed) {
      LeftOn(*changed);  // the file changed as it was read
      return false;
    }
    if (crc == static_cast<uint32_t>(t_.scan.crc)) return true;
    Warn("its data file " + data_path_ + " has the CRC-32 " + CrcText(crc) + ", not the " +
         CrcText(static_cast<uint32_t>(t_.scan.crc)) + " of its Crc line (still arriving, or damaged)");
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
    data_destination_ = JoinDos(s_.to_dir, t_.scan.data_file_name);
    try {
      if (Copying()) {
        CheckBeforeMoving();
      } else {
        for (const std::string* name : {&data_destination_, &ticket_destination_})
          if (dos_.NameTaken(*name))
            Fail(Err::FileAlreadyExists, "cannot rename to " + *name, "the name is taken");
      }
    } catch (const RunError& error) {
      Stay("a run would end here: " + error.Message());
      return;
    }
    NotePlaced();
  }

  // A writer opened the data file since it was held.
  bool Reopened() { return hold_ && hold_->Broken(); }
  // The pair stays, quietly, as a data file still arriving does.
  Went LeftWhileWritten() {
    Stay(data_path_ + " was opened for writing as it moved");
    return Went::Left;
  }

  bool Copying() const { return s_.renaming != 1; }

  // What would stop the move half way is found before anything moves.
  // (A rename checks both of its names before either file moves, so only a
  // copy has anything to look at here.)
  void CheckBeforeMoving() {
    if (!Copying()) return;
    CheckSourcesDeletable();
    for (const std::string* name : {&data_destination_, &ticket_destination_}) {
      FileInfo dest = dos_.Inspect(*name);
      if (dest.kind == FileInfo::Kind::Regular && dest.read_only)
        Fail(Err::PermissionDenied, "cannot replace " + dest.host_path, "it is read-only");
    }
  }

  // A source is deleted after its copy, so a read-only one must be found first.
  void CheckSourcesDeletable() {
    const FileInfo ticket = dos_.Inspect(t_.path);
    if (source_.read_only)
      Fail(Err::PermissionDenied, "cannot move " + source_.host_path,
           "it is read-only and could not be deleted after its copy");
    if (ticket.read_only)
      Fail(Err::PermissionDenied, "cannot move " + ticket.host_path,
           "it is read-only and could not be deleted after its copy");
    if (!dos_.DirectoryWritable(t_.path))
      Fail(Err::PermissionDenied, "cannot move " + ticket.host_path,
           "its directory lets no file be deleted after its copy");
  }

  // The data file first, then its ticket. Once the data file stands in TODIR a stop waits until its
  // ticket has followed, so a stop never parts the two.
  Went MovePair() {
    steps_.Check();
    if (!Copying()) {
      try {
        if (!ReadOnlyRenamedHere() && dos_.CanRelinkHeld())
          if (std::optional<Went> linked = LinkPair()) return *linked;
        // No second names here (or none for a read-only file, or no way to
        // give the data file its old name back): two plain renames, checked
        // together first and made whole across a kill by a record of the pair.
        dos_.RenamePair(data_path_, data_destination_, t_.path, ticket_destination_, &source_.seen, &t_.seen, hold_.get());
        return Went::Moved;
      } catch (const RunError& error) {
        if (error.code() == Err::FileAlreadyExists)
          if (std::optional<Went> finished = FinishKilledMove()) return *finished;
        if (error.code() != Err::RenameAcrossDisks) throw;
      }
      // The two directories share a prefix but not a file system. The copies
      // stand in for renames, which never replace: a taken ticket name ends
      // the run as a rename would. (A taken data file name has ended it already.)
      if (dos_.NameTaken(ticket_destination_)) FailHost(kExists, "cannot rename " + t_.path + " to " + ticket_destination_);
      CheckSourcesDeletable();
    }
    return CopyPair();
  }

  // A read-only file of the pair, where the host may refuse it a second
  // name or the removal of its old one: the pair moves by renames, which
  // keep its attribute and which every host allows.
  bool ReadOnlyRenamedHere() {
    return dos_.ReadOnlyMovesByRename() && (source_.read_only || dos_.Inspect(t_.path).read_only);
  }

  // Moves the pair by a second name (a hard link) of the data file, made
  // from the very file held open; then DeliverLinked. Nothing, with
  // nothing done, where the file system has no second names.
  std::optional<Went> LinkPair() {
    // The old names could not be removed: the renames then fail before
    // anything moves.
    if (!dos_.DirectoryWritable(t_.path)) return std::nullopt;
    Checked<bool> linked = dos_.LinkSecondName(data_path_, data_destination_, source_.seen, hold_.get());
    if (const FileChanged* changed = linked.changed()) return LeftOn(*changed);
    if (!*linked) return std::nullopt;
    Steps::Hold hold(steps_);
    return DeliverLinked();
  }

  // The data file's path by the name it is stored under, which is the one
  // that goes aside and comes back (a host that folds case would otherwise
  // give it back in the ticket's spelling).
  std::string StoredData() const { return JoinDos(s_.from_dir, source_.name); }

  // What the run's record of moves notes of this pair before its first old
  // name goes, for a run after a kill to finish it.
  MoveNote NoteOf(bool copied, const FileSeen& data_there, int ticket_temp) const {
    MoveNote note;
    note.copied = copied;
    note.ticket = t_.path;
    note.ticket_seen = t_.seen;
    note.data = data_path_;
    note.data_name = source_.name;
    note.data_seen = source_.seen;
    note.to_ticket = ticket_destination_;
    note.to_data = data_destination_;
    note.data_there = data_there;
    note.ticket_temp = ticket_temp;
    note.ticket_random = RandomNameText();
    note.data_random = RandomNameText();
    return note;
  }

  // The data file stands in TODIR under its second name. Its old name goes
  // first: set aside, where no other file can take its place, and removed,
  // with the lease asked after each step, so a writer that opened the file
  // by that name at any moment until it went is seen, and the pair taken
  // back. Then the ticket follows in one rename from a hidden name of its
  // own, where it was checked to be the ticket read: it stands in one
  // directory at every moment, so it reaches TODIR once. The run's record
  // of moves notes the pair first, so that a run after a kill finishes it
  // by what stands where and never takes a data file that came under the
  // old name since for this one.
  Went DeliverLinked() {
    const MoveNote note = NoteOf(/*copied=*/false, source_.seen, -1);
    try {
      dos_.NoteMove(note);
    } catch (...) {
      Settled(UndoLink());
      throw;
    }
    if (RemoveLinkedDataName(note) == Went::Left) return Went::Left;
    Checked<int> aside =
        SetAsideOrUndo(t_.path, t_.seen, note.ticket_random, /*unchanged=*/true, [&] { Settled(Relink()); });
    if (const FileChanged* changed = aside.changed()) {
      Settled(Relink());
      return LeftOn(*changed);
    }
    const int ticket_aside = *aside;
    try {
      dos_.MoveAsideTo(ticket_aside, ticket_destination_);
    } catch (...) {
      Settled(PutBackQuietly(ticket_aside) && Relink());
      throw;
    }
    dos_.MoveSettled();
    return Went::Moved;
  }

  // The data file's old name goes, where its second name stands in TODIR;
  // a writer that opened it meanwhile takes the move back.
  Went RemoveLinkedDataName(const MoveNote& note) {
    Checked<int> aside =
        SetAsideOrUndo(StoredData(), source_.seen, note.data_random, /*unchanged=*/false, [&] { Settled(UndoLink()); });
    if (const FileChanged* changed = aside.changed()) {
      Settled(UndoLink());
      return LeftOn(*changed);
    }
    const int data_aside = *aside;
    if (Reopened()) {
      Settled(PutBackQuietly(data_aside) && UndoLink());
      return LeftWhileWritten();
    }
    try {
      dos_.DropAside(data_aside);
    } catch (...) {
      Settled(PutBackQuietly(data_aside) && UndoLink());
      throw;
    }
    // Nothing can open the file by its old name now; an open that found
    // the name before it went has asked for the file by now.
    if (Reopened()) {
      Settled(Relink());
      return LeftWhileWritten();
    }
    return Went::Moved;
  }

  // Each way back from a linked move ends with the pair whole in FROMDIR,
  // when every step of it was made: the record is then needed no more.
  void Settled(bool whole) {
    if (whole) dos_.MoveSettled();
  }
  // The data file's second name in TODIR goes again; true once it has.
  bool UndoLink() { return RemoveQuietly(data_destination_, source_.seen); }
  // The old name gone: it is given again from the file held open, and only
  // then does the new one go. Where another file has taken the old name
  // meanwhile, the data file stays in TODIR, and its ticket in FROMDIR
  // for the next run to send after it (the record says whose it is).
  bool Relink() {
    if (hold_ && dos_.RelinkHeld(*hold_, StoredData())) return UndoLink();
    s_.warnings.push_back(t_.path + ": " + data_path_ + " went to " + s_.to_dir +
                          " and its name was taken as it went, so the ticket stays for the next run");
    return false;
  }

  // Sets `path` aside, as the file services do; should that fail, `undo`
  // first takes back what the pair had done so far.
  Checked<int> SetAsideOrUndo(const std::string& path, const FileSeen& seen, const std::string& random, bool unchanged,
                              const std::function<void()>& undo) {
    try {
      return dos_.SetAside(path, seen, random, unchanged);
    } catch (...) {
      undo();
      throw;
    }
  }

  // A name set aside goes back; where another file took it, a word.
  void PutBack(int aside) {
    if (std::optional<std::string> kept = dos_.PutBackAside(aside)) s_.warnings.push_back(t_.path + ": " + *kept);
  }
  // The same on a failure path: false where it stays under its hidden
  // name, which the next run puts back.
  bool PutBackQuietly(int aside) {
    try {
      PutBack(aside);
      return true;
    } catch (const RunError&) {
      return false;
    }
  }

  // Both files stand in TODIR, by second names or by whole copies: the
  // sources go, the data file first. A ticket's old name goes whatever its
  // read-only attribute, as a rename would move it. A name that another
  // process has meanwhile given to another file is left to that file: the
  // pair in TODIR is whole either way. (Only a pair that a run of an
  // earlier way left whole in both directories comes here.)
  void RemoveSources(bool copied) {
    RemoveSource(data_path_, source_.seen, copied);
    RemoveSource(t_.path, t_.seen, copied);
  }

  // Removes a source once its pair stands whole in TODIR: its old name (a
  // second name), or the file itself (its whole copy stands there). One
  // that another process has replaced or changed since is left, with a word.
  void RemoveSource(const std::string& path, const FileSeen& seen, bool copied) {
    const std::optional<FileChanged> changed = copied ? dos_.Delete(path, seen) : dos_.RemoveLink(path, seen);
    if (changed) WarnSourceStays(*changed);
  }

  // The pair stands whole in TODIR, but a source of it was changed under
  // the move and stays in FROMDIR: the sysop hears which.
  void WarnSourceStays(const FileChanged& changed) {
    s_.warnings.push_back(t_.path + ": moved with its data file, but " + changed.what() + ", so it stays");
  }

  // Whether R is this ticket, by a second name or a whole copy.
  bool TicketStandsAtR() {
    return dos_.IsSecondName(t_.path, ticket_destination_) || CopiedBefore(t_.path, ticket_destination_, t_.seen);
  }

  // Takes back a new name in TODIR (a second name, or a copy that took its
  // name) on the way out of a failure, which stays the one reported.
  // True once it has gone.
  bool RemoveQuietly(const std::string& path, const FileSeen& seen) {
    try {
      return !dos_.RemoveLink(path, seen);
    } catch (const RunError&) {
    }
    return false;
  }

  // A taken destination that is a killed run's second name, or whole copy,
  // of this data file is that run's move, done but for the rest, which
  // goes on as this run's own would. A whole copy stands for a killed move
  // only across two file systems, the one case where a rename run copies:
  // on one file system it is a file of that name that came before (the
  // same file sent again under another ticket, say), which a rename never
  // replaces.
  // Nothing where the destination is not such a move.
  std::optional<Went> FinishKilledMove() {
    const bool data_linked = dos_.IsSecondName(data_path_, data_destination_);
    if (!data_linked && !CopiedBefore(data_path_, data_destination_, source_.seen, /*across_file_systems=*/true))
      return std::nullopt;
    const bool ticket_there = dos_.Inspect(ticket_destination_).kind != FileInfo::Kind::Absent;
    if (ticket_there && !TicketStandsAtR()) return std::nullopt;
    Steps::Hold hold(steps_);
    if (ticket_there) {
      // Both whole in TODIR already: only the sources are left.
      if (Reopened()) return LeftWhileWritten();
      RemoveSources(/*copied=*/!data_linked);
      return Went::Moved;
    }
    if (data_linked) return DeliverLinked();
    std::unique_ptr<PreparedCopy> ticket = PrepareCopy(t_.path, ticket_destination_, t_.seen, dos_, con_, steps_);
    if (Reopened()) return LeftWhileWritten();
    return DeliverCopied(*ticket, dos_.Inspect(data_destination_).seen);
  }

  // Both copies are written whole, each from the very file that was looked
  // at and unchanged through its copy, before either takes its name, so a
  // full disk, a failed copy of the ticket or a file changed meanwhile leaves
  // the pair where it was. Then the data file's copy takes its name, the
  // ticket's, and only then are the sources deleted, each only while its
  // name still stands for the file copied: a run killed anywhere in between
  // leaves copies that the next run recognises and finishes.
  Went CopyPair() {
    if (std::optional<std::string> clash = ReplacesPlaced()) {
      Warn(*clash);
      return Went::Left;
    }
    std::unique_ptr<PreparedCopy> data = PrepareCopy(data_path_, data_destination_, source_.seen, dos_, con_, steps_);
    std::unique_ptr<PreparedCopy> ticket =
        PrepareCopy(t_.path, ticket_destination_, t_.seen, dos_, con_, steps_);
    if (Reopened()) return LeftWhileWritten();
    if (std::optional<FileChanged> changed = dos_.CheckStillNamed(data_path_, source_.seen)) return LeftOn(*changed);
    if (std::optional<FileChanged> changed = dos_.CheckStillNamed(t_.path, t_.seen)) return LeftOn(*changed);
    Steps::Hold hold(steps_);
    const FileSeen data_copy = data->Commit(/*replace=*/Copying());
    return DeliverCopied(*ticket, data_copy);
  }

  // The data file's copy stands in TODIR. The ticket goes aside in FROMDIR,
  // to a hidden name of its own where it is checked to be the ticket read,
  // and its copy takes its name: so it stands as a ticket in one directory
  // at every moment, and the run's record of moves, noted first, tells a
  // run after a kill which it is (the copy still under its temporary name
  // has not gone across). Then the data file's source goes: set aside,
  // checked unchanged, and removed, with the lease asked once its name has
  // gone, so a writer that opened it by that name until then keeps what it
  // writes there.
  Went DeliverCopied(PreparedCopy& ticket, const FileSeen& data_copy) {
    const MoveNote note = NoteOf(/*copied=*/true, data_copy, ticket.TempNumber());
    if (Reopened()) {
      // Still being written: the pair stays in FROMDIR, its copies go.
      RemoveQuietly(data_destination_, data_copy);
      return LeftWhileWritten();
    }
    dos_.NoteMove(note);
    if (CopiedTicketAcross(ticket, data_copy, note) == Went::Left) return Went::Left;
    RemoveCopiedDataSource(note);
    return Went::Moved;
  }

  // The ticket goes aside and its copy takes its name. Any failure on the
  // way leaves the ticket in FROMDIR (put back, or aside for the next run to
  // tell by its record) and is thrown on; a ticket changed meanwhile leaves
  // the pair (Left).
  Went CopiedTicketAcross(PreparedCopy& ticket, const FileSeen& data_copy, const MoveNote& note) {
    const FileId copy = dos_.SeenNow(ticket.TempNumber()).id;
    // A failure to set it aside: nothing of the ticket has moved.
    Checked<int> aside =
        SetAsideOrUndo(t_.path, t_.seen, note.ticket_random, /*unchanged=*/true, [&] { dos_.MoveSettled(); });
    if (const FileChanged* changed = aside.changed()) {
      // Another ticket under its name: the data file's copy goes again, and
      // the pair stays for the next run to look at afresh.
      RemoveQuietly(data_destination_, data_copy);
      dos_.MoveSettled();
      return LeftOn(*changed);
    }
    const int ticket_aside = *aside;
    try {
      ticket.Commit(/*replace=*/Copying());
    } catch (const RunError& error) {
      // The copy may have taken its name before the failure (flushing TODIR
      // failed, say): then the ticket has gone across and its old name goes;
      // where that cannot be told it stays aside, for the next run to tell
      // by its record.
      bool whole = false;
      try {
        if (dos_.Inspect(ticket_destination_).seen.id == copy) {
          dos_.DropAside(ticket_aside);
        } else {
          PutBack(ticket_aside);
          whole = true;
        }
      } catch (const RunError&) {
      }
      // Copies that stand in for renames never replace: a ticket name taken
      // meanwhile takes the data file's copy back, so neither stays alone.
      if (error.code() == Err::FileAlreadyExists) RemoveQuietly(data_destination_, data_copy);
      if (whole) dos_.MoveSettled();
      throw;
    }
    dos_.DropAside(ticket_aside);
    return Went::Moved;
  }

  // The ticket has gone across: what is left is the data file's source,
  // which the record names for the next run should this run fail now. One
  // changed or opened for writing since its copy stays in FROMDIR too, with
  // a word; the pair stands whole in TODIR either way.
  void RemoveCopiedDataSource(const MoveNote& note) {
    Checked<int> aside = dos_.SetAside(StoredData(), source_.seen, note.data_random, /*unchanged=*/true);
    if (const FileChanged* changed = aside.changed()) {
      WarnSourceStays(*changed);
      dos_.MoveSettled();
      return;
    }
    const int data_aside = *aside;
    if (Reopened()) {
      // A writer opened the data file after its copy was made: what it
      // writes stays in FROMDIR, and the pair, as it was looked at, in TODIR.
      PutBack(data_aside);
      s_.warnings.push_back(t_.path + ": copied with its data file, but " + data_path_ +
                            " was opened for writing as it moved, so it stays in " + s_.shown.From() + " too");
      dos_.MoveSettled();
      return;
    }
    dos_.DropAside(data_aside);
    dos_.MoveSettled();
  }

  // The data file's name as the run's maps of names in TODIR hold it.
  std::string DataFileKey() const { return FoldCase(DropTrailingBlanks(t_.scan.data_file_name)); }

  // Two files of this run must not meet under one name in TODIR, in any
  // case: a copy would replace the one that came first, and its ticket would
  // stand there with the other's data file. The warning for such a pair, if
  // this is one.
  std::optional<std::string> ReplacesPlaced() {
    const std::pair<std::string, const char*> names[] = {{DataFileKey(), "its data file"},
                                                         {FoldCase(t_.name), "it"}};
    for (const auto& [name, what] : names) {
      auto placed = s_.placed.find(name);
      if (placed == s_.placed.end()) continue;
      return std::string(what) + " would replace " + placed->second.path + ", which " + placed->second.ticket +
             " brought there in this run";
    }
    return std::nullopt;
  }

  // The names this pair took in TODIR, for the pairs after it.
  void NotePlaced() {
    ++s_.moved;
    end_.way = TicketEnd::Way::Moved;
    end_.copied = Copying();
    end_.data_bytes = source_.size;
    end_.ticket_bytes = t_.seen.size;
    end_.data_path = data_path_;
    const std::string data_file = DataFileKey();
    s_.moved_data.emplace(data_file, t_.name);
    s_.placed.emplace(data_file, RunState::Placed{data_destination_, t_.path});
    s_.placed.emplace(FoldCase(t_.name), RunState::Placed{ticket_destination_, t_.path});
  }

  // A file at `dest` with the bytes and stamp of `source`, and not `source`
  // itself, is a copy that took its name in a run killed before it could
  // delete the source: that move is done but for the delete. `seen` is what
  // `source` was when looked at; it is read only while it is still that.
  // With `across_file_systems`, only a copy on another file system counts.
  bool CopiedBefore(const std::string& source, const std::string& dest, const FileSeen& seen,
                    bool across_file_systems = false) {
    FileInfo to = dos_.Inspect(dest);
    if (to.kind != FileInfo::Kind::Regular || to.size != seen.size || to.seen.SameFile(seen) ||
        (across_file_systems && to.seen.id.volume == seen.id.volume))
      return false;
    const int a = dos_.FreeFileNumber();
    if (std::optional<FileChanged> changed = dos_.OpenAsSeen(source, a, seen)) throw *changed;
    const int b = dos_.FreeFileNumber();
    try {
      if (std::optional<FileChanged> changed = dos_.OpenAsSeen(dest, b, to.seen)) throw *changed;
    } catch (...) {
      dos_.CloseFile(a);
      throw;
    }
    bool same = StampKeptAs(dos_.GetFileStamp(a), dos_.GetFileStamp(b));
    std::vector<char> x(kCompareBlock), y(kCompareBlock);
    for (int64_t left = seen.size; same && left > 0; left -= kCompareBlock) {
      steps_.Check();
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, kCompareBlock));
      dos_.ReadBlock(a, x.data(), n);
      dos_.ReadBlock(b, y.data(), n);
      same = std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin());
    }
    dos_.CloseFile(b);
    dos_.CloseFile(a);
    return same;
  }

  // The data file has gone and the ticket's copy stands in TODIR beside it:
  // a run was killed between that copy and the delete of this ticket.
  // True when it finished that move, or found the ticket changed (end_ says).
  bool FinishKilledTicketMove() {
    const std::string data = JoinDos(s_.to_dir, t_.scan.data_file_name);
    if (dos_.Inspect(data).kind != FileInfo::Kind::Regular) return false;
    if (TicketStandsAtR()) {
      steps_.Check();
      if (s_.options.dry_run) {
        Stay("a run would remove it: an earlier run moved it with its data file to " + s_.shown.To() +
             ", but was stopped before its old name went");
        return true;
      }
      if (std::optional<FileChanged> changed = dos_.RemoveLink(t_.path, t_.seen)) {
        LeftOn(*changed);
        return true;  // nothing more to do for it in this run
      }
      Stay("removed: an earlier run moved it with its data file to " + s_.shown.To() +
           ", but was stopped before its old name went");
      return true;
    }
    return false;
  }

  RunState& s_;
  const ListedTicket& t_;
  DosFiles& dos_;
  Console& con_;
  Steps& steps_;
  std::string ticket_destination_;  // the ticket's path in TODIR
  std::string data_path_;           // the data file in FROMDIR
  std::string data_destination_;    // its path in TODIR
  FileInfo source_;
  std::unique_ptr<FileHold> hold_;
  TicketEnd end_;  // what became of the pair
};

}  // namespace

TicketEnd MoveTicketPair(RunState& s, const ListedTicket& ticket, DosFiles& dos, Console& con, Steps& steps) {
  return TicketMove(s, ticket, dos, con, steps).Run();
}

}  // namespace vostrel
