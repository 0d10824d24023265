// DosFiles: the run's record of moves, and the names a move sets aside on
// its way. A pair moved by a second name or by copies stands for a moment
// in both directories; the record says which pair that is, so that a run
// after a kill finishes it by what stands where, never delivers it again,
// and never takes a file that came under an old name since for the pair's.

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"
#include "platform/files/hidden_names.h"
#include "platform/files/moves_record.h"
#include "platform/files/pair_record.h"
#include "platform/files/set_aside.h"

namespace vostrel {

namespace {

constexpr std::size_t kMaxMovesRecordBytes = 16 * 1024 * 1024;
constexpr std::size_t kCompareBytes = 64 * 1024;

// Reads `n` bytes, all of them, from `fd`.
bool ReadFully(Host& host, int fd, char* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const int64_t r = host.Read(fd, buffer + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

NotedFile Noted(const FileSeen& seen) {
  return {seen.id, seen.size, seen.written.sec, seen.written.nsec};
}

bool IsNoted(const HostStat& st, const NotedFile& f) {
  return st.kind == FileKind::Regular && st.id == f.id && st.size == f.size && st.mtime_sec == f.mtime_sec &&
         st.mtime_nsec == f.mtime_nsec;
}

// Whether `copy` is a whole copy of the noted file `source`: a regular
// file of its size, with its stamp as the copy's file system keeps it, and
// its bytes. Neither is followed through a link; an absent one is none.
bool IsWholeCopy(Host& host, const NameAt& source, const NotedFile& f, const NameAt& copy) {
  const int a = host.OpenAt(source, kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  if (a < 0) return false;
  const int b = host.OpenAt(copy, kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  if (b < 0) {
    host.Close(a);
    return false;
  }
  HostStat x, y;
  bool same = host.Fstat(a, &x) == 0 && host.Fstat(b, &y) == 0 && IsNoted(x, f) &&
              y.kind == FileKind::Regular && y.size == f.size && !(y.id == f.id) &&
              StampKeptAs({f.mtime_sec, f.mtime_nsec}, {y.mtime_sec, y.mtime_nsec});
  std::vector<char> bx(kCompareBytes), by(kCompareBytes);
  for (int64_t left = f.size; same && left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, kCompareBytes));
    same = ReadFully(host, a, bx.data(), n) && ReadFully(host, b, by.data(), n) &&
           std::equal(bx.begin(), bx.begin() + static_cast<std::ptrdiff_t>(n), by.begin());
    left -= static_cast<int64_t>(n);
  }
  host.Close(b);
  host.Close(a);
  return same;
}

}  // namespace

void DosFiles::NoteMove(const MoveNote& note) {
  Impl& impl = *impl_;
  const std::string operation = "cannot note the move of " + note.ticket;
  std::string ticket, to_ticket, to_data, ignored;
  const HostDir from = impl.paths.DirOf(note.ticket, operation, &ticket);
  const HostDir to = impl.paths.DirOf(note.to_ticket, operation, &to_ticket);
  impl.paths.DirOf(note.to_data, operation, &to_data);
  NotedMove move;
  move.copied = note.copied;
  move.ticket = ticket;
  move.ticket_aside = AsideName(ticket, note.ticket_random);
  move.ticket_file = Noted(note.ticket_seen);
  move.data = note.data_name;
  move.data_aside = AsideName(note.data_name, note.data_random);
  move.data_file = Noted(note.data_seen);
  move.to_ticket = to_ticket;
  move.to_data = to_data;
  move.data_there = Noted(note.data_there);
  if (note.ticket_temp >= 0) move.ticket_temp = impl.files.Need(note.ticket_temp, "note").name;
  std::string text = FormatNotedMove(move);
  const bool first = impl.moves_fd < 0;
  if (first) {
    std::string random;
    for (int attempt = 0; attempt < 100 && impl.moves_fd < 0; ++attempt) {
      impl.moves_name = std::string(kTempPrefix) + RandomNameText() + std::string(kMovesRecordSuffix);
      impl.moves_fd = impl.host.OpenAt(to.At(impl.moves_name),
                                       kOpenReadWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow, 0600);
      if (impl.moves_fd < 0 && impl.moves_fd != -kExists) {
        const int error = -impl.moves_fd;
        impl.moves_fd = -1;
        FailHost(error, operation + " (making " + JoinHostPath(to.path, impl.moves_name) + ")");
      }
    }
    if (impl.moves_fd < 0) Fail(Err::FileAlreadyExists, operation + " (no free name for its record)");
    impl.moves_dir = to;
    impl.cache.Added(to, impl.moves_name);
    text = FormatMovesHeading({from.path, from.id}, {to.path, to.id}) + text;
  }
  // One write a pair: a kill cannot leave half of it, and a line cut short
  // would be no pair anyway.
  if (int error = WriteFully(impl.host, impl.moves_fd, text.data(), text.size()); error != 0) {
    const std::string path = JoinHostPath(impl.moves_dir.path, impl.moves_name);
    if (first) {
      // A record with nothing in it goes again, so no run finds it.
      impl.host.Close(impl.moves_fd);
      impl.moves_fd = -1;
      if (impl.host.UnlinkAt(impl.moves_dir.At(impl.moves_name)) == 0)
        impl.cache.Removed(impl.moves_dir, impl.moves_name);
    }
    FailWrite(error, path);
  }
  impl.moves_unsettled = true;
}

void DosFiles::MoveSettled() { impl_->moves_unsettled = false; }

void DosFiles::EndMoves(bool if_settled) {
  Impl& impl = *impl_;
  if (impl.moves_fd < 0 || (if_settled && impl.moves_unsettled)) return;
  impl.host.Close(impl.moves_fd);
  impl.moves_fd = -1;
  const int result = impl.host.UnlinkAt(impl.moves_dir.At(impl.moves_name));
  if (result < 0 && result != -kNoEntry)
    FailHost(-result, "cannot remove " + JoinHostPath(impl.moves_dir.path, impl.moves_name));
  impl.cache.Removed(impl.moves_dir, impl.moves_name);
}

Checked<int> DosFiles::SetAside(const std::string& path, const FileSeen& expected,
                                const std::string& random, bool unchanged) {
  Impl& impl = *impl_;
  Impl::Aside a;
  std::string last;
  const HostDir* known = impl.paths.KnownDirOf(path, &last);
  int result = -kNoEntry;
  if (known && last != "." && last != "..") {
    // The common case: the exact spelling, and the rename itself tells
    // whether it is there.
    a.dir = *known;
    a.name = last;
    a.aside = AsideName(a.name, random);
    result = impl.host.RenameNoReplaceAt(a.dir.At(a.name), a.dir.At(a.aside));
  }
  if (result == -kNoEntry) {
    FoundPath found = impl.paths.Find(path, "cannot look at " + path);
    if (std::optional<FileChanged> changed = ChangeSinceSeen(path, found, expected, /*unchanged=*/false))
      return *changed;
    a.dir = found.dir;
    a.name = found.name;
    a.aside = AsideName(a.name, random);
    result = impl.host.RenameNoReplaceAt(a.dir.At(a.name), a.dir.At(a.aside));
    if (result == -kNoEntry) return FileChanged::Gone(path);
  }
  if (result < 0)
    FailHost(-result, "cannot rename " + JoinHostPath(a.dir.path, a.name) + " to " + JoinHostPath(a.dir.path, a.aside));
  impl.cache.Removed(a.dir, a.name);
  impl.cache.Added(a.dir, a.aside);
  a.id = expected.id;
  impl.asides.push_back(std::move(a));
  const int n = static_cast<int>(impl.asides.size()) - 1;
  // No other process knows the hidden name: what stands there stays what
  // is looked at now.
  HostStat st;
  result = impl.host.LstatAt(impl.asides[n].dir.At(impl.asides[n].aside), &st);
  const bool same = result == 0 && st.kind == FileKind::Regular && st.id == expected.id;
  const bool as_seen = same && (!unchanged || (st.size == expected.size && st.mtime_sec == expected.written.sec &&
                                                st.mtime_nsec == expected.written.nsec));
  if (as_seen) return n;
  std::optional<std::string> kept = PutBackAside(n);
  if (result < 0) FailHost(-result, "cannot look at " + JoinHostPath(impl.asides[n].dir.path, impl.asides[n].aside));
  if (kept) return FileChanged::KeptBeside(path);
  if (!same) return FileChanged::Replaced(path);
  return FileChanged::Altered(path);
}

std::optional<std::string> DosFiles::PutBackAside(int n) {
  Impl& impl = *impl_;
  Impl::Aside& a = impl.asides.at(static_cast<std::size_t>(n));
  if (a.aside.empty()) return std::nullopt;
  const std::string aside_path = JoinHostPath(a.dir.path, a.aside);
  int result = impl.host.RenameNoReplaceAt(a.dir.At(a.aside), a.dir.At(a.name));
  if (result == 0) {
    impl.cache.Removed(a.dir, a.aside);
    impl.cache.Added(a.dir, a.name);
    a.aside.clear();
    return std::nullopt;
  }
  if (result != -kExists) FailHost(-result, "cannot put back " + aside_path + " as " + a.name);
  std::string kept_as;
  result = KeepRecovered(impl.host, a.dir.At(a.aside), a.name, &kept_as);
  if (result < 0) FailHost(-result, "cannot put back " + aside_path + " as " + a.name);
  impl.cache.Forget(a.dir);
  a.aside.clear();
  return JoinHostPath(a.dir.path, a.name) + " was taken by another file as it moved, so it is kept as " +
         JoinHostPath(a.dir.path, kept_as);
}

void DosFiles::DropAside(int n) {
  Impl& impl = *impl_;
  Impl::Aside& a = impl.asides.at(static_cast<std::size_t>(n));
  if (a.aside.empty()) return;
  int result = impl.host.UnlinkAt(a.dir.At(a.aside));
  // A read-only file refuses a plain delete there (Win32): its name goes by
  // the removal that sets the attribute aside for a moment on that very
  // file, which it still is.
  if (result == -kAccess && impl.host.Traits().read_only_moves_by_rename) {
    NameWas was = NameWas::Removed;
    result = impl.host.UnlinkIfSameAt(a.dir.At(a.aside), a.id, &was);
    if (result == 0 && was != NameWas::Removed) result = -kAccess;
  }
  if (result < 0) FailHost(-result, "cannot remove " + JoinHostPath(a.dir.path, a.aside));
  impl.cache.Removed(a.dir, a.aside);
  a.aside.clear();
}

void DosFiles::MoveAsideTo(int n, const std::string& to) {
  Impl& impl = *impl_;
  Impl::Aside& a = impl.asides.at(static_cast<std::size_t>(n));
  const std::string from = JoinHostPath(a.dir.path, a.name);
  std::string operation = "cannot rename " + from + " to " + to;
  std::string last;
  const HostDir dir = impl.paths.DirOf(to, operation, &last);
  if (last.empty()) Fail(Err::BadFileName, operation + " (no new name)");
  // A new name equal to the old one ignoring case keeps the old spelling.
  const std::string name = EqualIgnoringCase(last, a.name) ? a.name : last;
  operation = "cannot rename " + from + " to " + JoinHostPath(dir.path, name);
  // The rename refuses the exact name itself, in the same words.
  if (impl.paths.HoldsBesideExact(dir, name, operation)) FailHost(kExists, operation);
  const int result = impl.host.RenameNoReplaceAt(a.dir.At(a.aside), dir.At(name));
  if (result < 0) FailHost(-result, operation);
  impl.cache.Removed(a.dir, a.aside);
  impl.cache.Added(dir, name);
  a.aside.clear();
}

bool DosFiles::RelinkHeld(FileHold& held, const std::string& path) {
  Impl& impl = *impl_;
  std::string last;
  const HostDir dir = impl.paths.DirOf(path, "cannot link " + path, &last);
  if (last.empty() || impl.host.LinkOpenAt(held.fd_, dir.At(last)) != 0) return false;
  impl.cache.Added(dir, last);
  return true;
}

void DosFiles::Impl::FinishMoves(const HostDir& from, const HostDir& to, const std::string& name,
                                 std::vector<std::string>* warnings) {
  const std::string path = JoinHostPath(to.path, name);
  int fd = host.OpenAt(to.At(name), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  if (fd == -kNoEntry) return;
  // One this run may not read (another user's) is not its own to finish.
  if (fd == -kAccess || fd == -kNotPermitted) {
    warnings->push_back(path + ": a record of moves this run may not read; left alone");
    return;
  }
  if (fd == -kLoop) {
    warnings->push_back(path + ": not a whole record of moves; left alone");
    return;
  }
  if (fd < 0) FailHost(-fd, "cannot open the record " + path);
  HostStat record_stat;
  std::string text;
  const int result = ReadRecordFile(host, fd, kMaxMovesRecordBytes, &record_stat, &text);
  if (result < 0) FailHost(-result, "cannot read the record " + path);
  // The record goes by itself once done, looked at right before (no name
  // set aside: a kill then would hide it from the next run).
  auto remove_record = [&] {
    HostStat now;
    if (host.LstatAt(to.At(name), &now) != 0 || now.id != record_stat.id) return;
    const int removed = host.UnlinkAt(to.At(name));
    if (removed < 0 && removed != -kNoEntry) FailHost(-removed, "cannot remove the record " + path);
    cache.Removed(to, name);
  };
  // Empty: a run killed as it made the record, before any pair was noted.
  if (text.empty() && record_stat.kind == FileKind::Regular) {
    remove_record();
    return;
  }
  std::optional<MovesRecord> record =
      text.size() > kMaxMovesRecordBytes ? std::nullopt : ParseMovesRecord(text);
  if (!record) {
    warnings->push_back(path + ": not a whole record of moves; left alone");
    return;
  }
  // Only a record of moves from this FROMDIR to this TODIR is this run's to
  // finish: another's is left as it is.
  if (record->from.id != from.id || record->to.id != to.id || from.id == to.id) return;
  for (const NotedMove& move : record->moves) FinishMove(from, to, move, path, warnings);
  remove_record();
}

namespace {

// Finishes one move that a record of moves notes, by what stands where:
// looks at both directories first, then takes the step that fits how the
// pair was moved (by copies, or by a second name) and how far it got.
class MoveFinisher {
 public:
  MoveFinisher(Host& given_host, DirCache& given_cache, PathResolver& given_paths, const HostDir& given_from,
               const HostDir& given_to, const NotedMove& move, const std::string& record_path,
               std::vector<std::string>* given_warnings)
      : host(given_host), cache(given_cache), paths(given_paths), from(given_from), to(given_to), m(move),
        warnings(given_warnings), operation("cannot finish the move that " + record_path + " notes"),
        ticket_path(JoinHostPath(from.path, m.ticket)) {}

  void Finish() {
    Look();
    if (m.copied) {
      FinishCopied();
      return;
    }
    if (!ticket_named && !ticket_aside) {
      FinishTicketGone();
      return;
    }
    FinishRenamed();
  }

 private:
  // The looks the steps go by, in the order they are taken.
  void Look() {
    ticket_named = IsNotedAt(from, m.ticket, m.ticket_file);
    ticket_aside = IsNotedAt(from, m.ticket_aside, m.ticket_file);
    data_named = IsNotedAt(from, m.data, m.data_file);
    data_aside = IsNotedAt(from, m.data_aside, m.data_file, &data_look);
    there = paths.Lookup(to, m.to_data, operation);
    data_there = there.exists && IsNoted(there.stat, m.data_there);
  }

  // Whether `name` of `dir` is the noted file `f`, and its look.
  bool IsNotedAt(const HostDir& dir, const std::string& name, const NotedFile& f, HostStat* st = nullptr) {
    HostStat look;
    const int result = host.LstatAt(dir.At(name), &look);
    if (result == -kNoEntry || result == -kNameTooLong) return false;
    if (result < 0) FailHost(-result, operation + " (looking at " + JoinHostPath(dir.path, name) + ")");
    if (st) *st = look;
    return IsNoted(look, f);
  }

  int Rename(const HostDir& a, const std::string& a_name, const HostDir& b, const std::string& b_name) {
    return RenameNoReplaceNoted(host, cache, a, a_name, b, b_name);
  }

  // A name set aside in FROMDIR goes back, or beside its name where that is taken.
  bool PutBack(const std::string& aside, const std::string& name) {
    int result = Rename(from, aside, from, name);
    if (result == -kExists) {
      std::string kept_as;
      result = KeepRecovered(host, from.At(aside), name, &kept_as);
      cache.Forget(from);
      if (result == 0)
        warnings->push_back(JoinHostPath(from.path, aside) + ": set aside by a run that was stopped, and " +
                            JoinHostPath(from.path, name) + " is taken, so it is kept as " +
                            JoinHostPath(from.path, kept_as));
    }
    if (result < 0 && result != -kNoEntry) FailHost(-result, operation + " (putting back " + name + ")");
    return result == 0;
  }

  // A hidden name the record gives, looked at just before: it is the run's
  // own, so it goes by itself, with no name set aside again.
  void Drop(const std::string& aside) {
    const int result = host.UnlinkAt(from.At(aside));
    if (result == 0) cache.Removed(from, aside);
    if (result < 0 && result != -kNoEntry) FailHost(-result, operation + " (removing " + aside + ")");
  }

  // Removes the noted data file's old name: set aside first under the
  // hidden name the record gives, so that a kill in between leaves it where
  // the next run looks, and removed only when it is the file noted.
  void RemoveData() {
    const int result = Rename(from, m.data, from, m.data_aside);
    if (result == -kNoEntry) return;
    if (result < 0) FailHost(-result, operation + " (removing " + m.data + ")");
    if (IsNotedAt(from, m.data_aside, m.data_file)) {
      Drop(m.data_aside);
    } else {
      PutBack(m.data_aside, m.data);
    }
  }

  // A pair moved by copies. The ticket's copy takes its name while the
  // ticket stands aside: the copy still under its temporary name has not. A
  // source goes only where TODIR holds it whole, or where neither file of
  // the pair is there any more (a consumer took it): a temporary copy gone
  // all the same (a failure took it away, or a hand) leaves the data file's
  // copy there, and the ticket's name free or another file's.
  void FinishCopied() {
    HostStat temp_look;
    const int temp = host.LstatAt(to.At(m.ticket_temp), &temp_look);
    const bool temp_left = temp == 0 && temp_look.kind == FileKind::Regular;
    HostStat ticket_look;
    const int ticket_there = host.LstatAt(to.At(m.to_ticket), &ticket_look);
    if (ticket_there < 0 && ticket_there != -kNoEntry && ticket_there != -kNameTooLong)
      FailHost(-ticket_there, operation + " (looking at " + JoinHostPath(to.path, m.to_ticket) + ")");
    const bool pair_taken = ticket_there != 0 && !there.exists;
    bool sent = !ticket_named && !ticket_aside;
    if (ticket_aside && !temp_left)
      sent = pair_taken || IsWholeCopy(host, from.At(m.ticket_aside), m.ticket_file, to.At(m.to_ticket));
    if (ticket_aside) {
      if (sent) {
        Drop(m.ticket_aside);
      } else {
        ticket_named = PutBack(m.ticket_aside, m.ticket);
      }
    }
    // The temporary copy is the run's own, by the name the record gives it.
    if (temp_left && host.UnlinkAt(to.At(m.ticket_temp)) == 0) cache.Removed(to, m.ticket_temp);
    if (!sent || !(data_there || pair_taken)) {
      // Not delivered, or its data file no longer whole in TODIR: the data
      // file stays in FROMDIR, for the move to copy the pair again.
      if (data_aside) PutBack(m.data_aside, m.data);
      if (sent && (data_aside || data_named))
        warnings->push_back(JoinHostPath(from.path, m.data) + ": its ticket went to TODIR in a run that was "
                            "stopped, and its copy there is no longer whole; left in place");
      return;
    }
    // Delivered: the sources go.
    if (data_aside) Drop(m.data_aside);
    if (data_named) RemoveData();
  }

  // A pair moved by a second name whose ticket has gone on (or been taken
  // away): the data file's old names go where it stands in TODIR too.
  void FinishTicketGone() {
    if (data_aside) {
      if (data_there || data_look.links > 1) {
        Drop(m.data_aside);
      } else {
        PutBack(m.data_aside, m.data);
      }
    }
    if (data_named && data_there) RemoveData();
  }

  // A pair moved by a second name whose ticket is still in FROMDIR.
  void FinishRenamed() {
    if (data_aside) ReturnDataName();
    if (data_named || !data_there) {
      if (ticket_aside) PutBack(m.ticket_aside, m.ticket);
      if (!data_named)
        warnings->push_back(ticket_path + ": its data file " + m.data +
                            " went to TODIR in a run that was stopped and is no longer there; left in place");
      return;
    }
    TicketFollows();
  }

  // The data file set aside gets its old name again where it is free, and
  // the move's own look finds both names and finishes; where another file
  // has taken it, the file noted goes on beside its ticket.
  void ReturnDataName() {
    const int result = Rename(from, m.data_aside, from, m.data);
    if (result == 0) {
      data_named = true;
    } else if (result == -kExists && data_there) {
      Drop(m.data_aside);
    } else if (result == -kExists) {
      PutBack(m.data_aside, m.data);
    } else if (result != -kNoEntry) {
      FailHost(-result, operation + " (putting back " + m.data + ")");
    }
  }

  // The data file's old name has gone and it stands in TODIR: the ticket
  // follows, from a hidden name of its own, checked there.
  // The hidden name is the one the record gives, so that a kill on the way
  // leaves it where the next run looks.
  void TicketFollows() {
    const std::string& aside = m.ticket_aside;
    if (!ticket_aside) {
      const int result = Rename(from, m.ticket, from, aside);
      if (result == -kNoEntry || result == -kExists) return;
      if (result < 0) FailHost(-result, operation + " (renaming " + ticket_path + ")");
      if (!IsNotedAt(from, aside, m.ticket_file)) {
        PutBack(aside, m.ticket);
        return;
      }
    }
    const std::string target = JoinHostPath(to.path, m.to_ticket);
    int result = paths.Holds(to, m.to_ticket, operation) ? -kExists : Rename(from, aside, to, m.to_ticket);
    if (result == 0) return;
    PutBack(aside, m.ticket);
    if (result != -kExists) FailHost(-result, operation + " (renaming " + ticket_path + " to " + target + ")");
    warnings->push_back(ticket_path + ": its data file went to TODIR in a run that was stopped, and " + target +
                        " is taken; left in place");
  }

  Host& host;
  DirCache& cache;
  PathResolver& paths;
  const HostDir& from;
  const HostDir& to;
  const NotedMove& m;
  std::vector<std::string>* warnings;
  const std::string operation;
  const std::string ticket_path;

  bool ticket_named = false;
  bool ticket_aside = false;
  bool data_named = false;
  HostStat data_look;
  bool data_aside = false;
  FoundPath there;
  bool data_there = false;
};

}  // namespace

void DosFiles::Impl::FinishMove(const HostDir& from, const HostDir& to, const NotedMove& m,
                                const std::string& record_path, std::vector<std::string>* warnings) {
  MoveFinisher(host, cache, paths, from, to, m, record_path, warnings).Finish();
}

}  // namespace vostrel
