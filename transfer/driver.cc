#include "transfer/driver.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"
#include "transfer/banner.h"
#include "transfer/comline.h"
#include "transfer/km.h"
#include "transfer/listing_place.h"
#include "transfer/move.h"
#include "transfer/paths.h"
#include "transfer/run_lock.h"
#include "transfer/run_state.h"
#include "transfer/screen_layout.h"
#include "transfer/steps.h"
#include "transfer/usage.h"

namespace vostrel {

namespace {

constexpr int16_t kMaxArgs = 30;
constexpr const char* kListingName = "TICINFO.DAT";
// A run moves at most this many pairs, the oldest; the rest wait for the next.
constexpr int16_t kMostTickets = decltype(RunState::listed)::kHigh;

// A listed name that an earlier ticket of this run moved as its data file
// is in TODIR now, not a ticket to read: it is passed over, with a warning.
std::optional<TicketEnd> MovedAsDataFile(RunState& s, const ListedTicket& ticket) {
  if (s.moved_data.empty()) return std::nullopt;
  auto moved = s.moved_data.find(FoldCase(ticket.name));
  if (moved == s.moved_data.end()) return std::nullopt;
  s.warnings.push_back(ticket.path + ": moved to " + s.shown.To() + " as the data file of " + moved->second +
                       ", so not read as a ticket");
  TicketEnd end;
  end.way = TicketEnd::Way::LeftWarned;
  end.why = "moved already, as a data file";
  return end;
}

// Opens the listed ticket for ScanCurrentTicket, noting what it is in
// `ticket.seen`. One its writer still holds, sharing it with no reader (a
// Windows uploader), waits for the next run as a data file still arriving
// does, and so does one this user may not read: the ticket's end is returned
// for those, and the run goes on with the other pairs.
std::optional<TicketEnd> NotOpened(RunState& s, DosFiles& dos, ListedTicket& ticket) {
  std::optional<FileChanged> changed;
  try {
    changed = dos.OpenPairInput(ticket.path, kTicketFile);
  } catch (const RunError& error) {
    // An upload that another local user keeps from this one must not stop
    // every run here: it stays, with a word, and the other pairs move.
    if (error.code() != Err::PermissionDenied) throw;
    return WarnLeftInPlace(s, ticket.path, "cannot be read by this user (" + error.reason() + ")");
  }
  if (changed) return LeftByChange(s, ticket.path, *changed);
  ticket.seen = dos.SeenWhenOpened(kTicketFile);  // what moves must be the ticket read
  return std::nullopt;
}

// One listed ticket's turn: it is opened, scanned and moved with its data file.
TicketEnd TakeTicket(RunState& s, DosFiles& dos, Console& con, Steps& steps, ListedTicket& ticket) {
  if (std::optional<TicketEnd> passed = MovedAsDataFile(s, ticket)) return *passed;
  if (std::optional<TicketEnd> unread = NotOpened(s, dos, ticket)) return *unread;
  ticket.scan = ScanCurrentTicket(dos, steps, s.options.check_crc);
  return MoveTicketPair(s, ticket, dos, con, steps);
}

// The warnings said since the last call go to the log.
void LogWarnings(RunState& s) {
  for (; s.warnings_logged < s.warnings.size(); ++s.warnings_logged)
    s.log->Line(RunLog::kWarning, s.warnings[s.warnings_logged]);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string Bytes(int64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

// What became of the ticket just handled, in the log and in a dry run's list.
void ReportTicket(RunState& s, const ListedTicket& ticket, const TicketEnd& t, double seconds) {
  LogWarnings(s);
  const char* how = t.copied ? "by copy" : "by rename";
  if (t.moved()) {
    s.moved_bytes += t.data_bytes + t.ticket_bytes;
    if (s.options.dry_run) {
      s.plan.push_back(ticket.path + ": would move with " + t.data_path + " (" + Bytes(t.data_bytes) + ") to " +
                       s.shown.To() + ", " + how);
    } else if (s.log->On()) {
      s.log->Line(RunLog::kNotable, "moved " + ticket.path + " (" + Bytes(t.ticket_bytes) + ") and " +
                                        t.data_path + " (" + Bytes(t.data_bytes) + ") to " + s.shown.To() + ", " +
                                        how + ", in " + Seconds(seconds));
    }
    return;
  }
  ++s.stayed;
  const std::string why = t.why.empty() ? "it had its turn" : t.why;
  if (s.options.dry_run) {
    s.plan.push_back(ticket.path + ": stays: " + why);
  } else if (!t.warned() && s.log->On()) {
    s.log->Line(RunLog::kDetail, ticket.path + " stays: " + why);
  }
}

// Takes the directories from the command line, upper-cased and as typed
// (for the messages); false when it holds fewer than two words.
bool ReadCommandLine(RunState& s, DosFiles& dos) {
  int16_t word_count = 0;
  SplitCommandTail(dos.CommandTail(), word_count, s.arguments, kMaxArgs);
  if (word_count < 2) return false;
  // The directories as typed, for the messages.
  Slots<std::string, 1, 15> typed;
  SplitCommandTail(dos.TypedTail(), word_count, typed, kMaxArgs);
  s.shown = ShownPaths(UpperCase(s.arguments(1)), UpperCase(s.arguments(2)), typed(1), typed(2), dos.HostSeparator());
  return true;
}

// The banner, and under it the window the run writes in.
void DrawBanner(Console& con) {
  con.ClearWindow();
  UseColors(con, kBannerColors);
  for (const std::string& line : BannerLines()) con.PrintLine(line);
  con.SetWindow(kWindowTop, kWindowBottom);
}

void LogBeginning(RunState& s) {
  const bool dry = s.options.dry_run;
  s.log->Line(RunLog::kNotable, "vostrel " + std::string(kVersion) + (dry ? " begins a dry run" : " begins") +
                                    ": from " + s.shown.From() + " to " + s.shown.To() + ", " +
                                    (s.renaming == 1 ? "by rename" : "by copy") +
                                    (s.options.check_crc ? ", Crc lines checked" : ""));
}

// Lists FROMDIR's tickets into s.listed, the first 1000 of them; returns the
// names past those, in order. The directory's names are written by the
// program itself; no command interpreter ever sees the directory's text. A
// dry run only reads them.
std::vector<std::string> ListTickets(RunState& s, DosFiles& dos, Steps& steps, bool listing_hidden) {
  const bool dry = s.options.dry_run;
  steps.Check();
  s.listing_name = kListingName;
  std::vector<std::string> names;
  if (dry) {
    names = dos.ListNames(s.from_dir, kTicketPattern);
  } else {
    dos.ListFiles(s.from_dir, kTicketPattern, s.listing_name, listing_hidden);
  }
  for (const std::string& name : dos.TakeUnlisted())
    s.warnings.push_back(JoinDos(s.from_dir, name) +
                         ": its name has a character the listing's code page (CP437) lacks; left in place");
  for (const std::string& name : dos.TakeHostAltered())
    s.warnings.push_back(JoinDos(s.from_dir, name) +
                         ": its name is one this system takes for a device or would store altered, so it cannot"
                         " be opened as a file; left in place");
  LogWarnings(s);

  // The listing's slots hold 1000 names: a longer listing is taken 1000 at a
  // time, oldest first, until the run has moved 1000 pairs, so a burst
  // drains over a few runs and tickets that stay (their data files not there
  // yet) never hold back the ones after them.
  std::vector<std::string> later;  // the names past the first 1000, in order
  const auto take = [&](std::string line) {
    if (s.listed_count == kMostTickets) {
      later.push_back(std::move(line));
      return;
    }
    Increment16(s.listed_count);
    std::string& slot = s.listed(s.listed_count);  // the bound is tested before the line is stored
    slot = std::move(line);
  };
  steps.Check();
  if (dry) {
    for (std::string& name : names) {
      steps.Check();
      take(std::move(name));
    }
  } else {
    // The very file written, read before it takes its name: the run's own
    // names, whatever another run puts under that name.
    dos.OpenListing(kTicketFile);
    while (!dos.AtEnd(kTicketFile)) {
      steps.Check();
      take(dos.ReadLine(kTicketFile));
    }
    steps.Check();
    dos.CloseFile(kTicketFile);
  }
  return later;
}

// The run's share is moved: every listed name after the ticket just handled
// (`handled`), up to `last`, and every name of `later` from `next` on, waits.
void CountWaiting(RunState& s, int16_t handled, int16_t last, const std::vector<std::string>& later,
                  std::size_t next) {
  const auto wait = [&](const std::string& name) {
    if (s.options.dry_run) s.plan.push_back(JoinDos(s.from_dir, name) + ": waits for the next run");
    ++s.waiting;
  };
  for (int16_t k = handled + 1; k <= last; ++k) wait(s.listed(k));
  for (std::size_t k = next; k < later.size(); ++k) wait(later[k]);
}

// Each listed ticket in turn is scanned and moved with its data file, then
// the names of `later`, 1000 at a time, until the run's share is moved.
void MoveListedTickets(RunState& s, DosFiles& dos, Console& con, Steps& steps, std::vector<std::string>& later) {
  std::size_t next = 0;  // the first name of `later` not taken yet
  for (;;) {
    const int16_t last = s.listed_count;
    for (int16_t index = 1; index <= last; Increment16(index)) {
      steps.Check();
      dos.CloseFile(kTicketFile);
      ListedTicket ticket;
      ticket.name = s.listed(index);
      ticket.path = JoinDos(s.from_dir, ticket.name);
      const auto started = std::chrono::steady_clock::now();
      const TicketEnd end = TakeTicket(s, dos, con, steps, ticket);
      ReportTicket(s, ticket, end, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      if (s.moved == kMostTickets) {
        CountWaiting(s, index, last, later, next);
        next = later.size();
        break;
      }
    }
    if (next == later.size()) break;
    steps.Check();
    for (s.listed_count = 0; s.listed_count < kMostTickets && next < later.size(); ++next) {
      Increment16(s.listed_count);
      s.listed(s.listed_count) = std::move(later[next]);
    }
  }
  if (s.waiting > 0) s.notes.push_back(TicketsWaitNote(s.waiting, s.shown.From()));
}

// A run from its command line to its end; every failure leaves by exception.
// Every step of the run's own logic is checked for a stop first.
bool RunSteps(RunState& s, DosFiles& dos, Console& con, Steps& steps) {
  steps.Check();
  if (!ReadCommandLine(s, dos)) return false;

  const bool dry = s.options.dry_run;
  steps.Check();
  // A dry run writes no listing, so it may run from anywhere.
  const bool listing_hidden = !dry && ListingAmongTheMoves(dos, UpperCase(s.arguments(1)), UpperCase(s.arguments(2)));

  steps.Check();
  DrawBanner(con);

  steps.Check();
  s.from_dir = UpperCase(s.arguments(1));
  s.to_dir = UpperCase(s.arguments(2));

  steps.Check();
  s.renaming = 0;
  if (s.from_dir.substr(0, 2) == s.to_dir.substr(0, 2)) s.renaming = 1;
  LogBeginning(s);

  // One run at a time on these directories, from before the listing to the
  // end. A dry run changes nothing, so it takes no lock and finishes no
  // killed run's move.
  steps.Check();
  std::optional<DirLock> lock;
  if (!dry) {
    lock.emplace(TakeRunLock(s, dos, con, steps));
    if (!lock->Held()) return true;
  }

  // Under the lock, a pair a killed run left between its two renames is
  // made whole before anything is listed.
  steps.Check();
  if (!dry)
    for (std::string& warning : dos.FinishPairs(s.from_dir, s.to_dir)) s.warnings.push_back(std::move(warning));

  std::vector<std::string> later = ListTickets(s, dos, steps, listing_hidden);
  MoveListedTickets(s, dos, con, steps, later);

  steps.Check();
  dos.CloseFile(kTicketFile);
  steps.Check();
  con.ClearWindow();
  if (dry) return true;
  // Deleted by the name it was written under, and only while it is still
  // the file written: another one of that name (another run's listing, as
  // runs from one current directory replace one another's) is not the
  // run's to delete, and needs no word.
  steps.Check();
  dos.EndMoves();
  steps.Check();
  dos.RemoveListing();
  return true;
}

}  // namespace

std::string TicketsWaitNote(std::size_t count, const std::string& fromdir) {
  const std::string tickets = count == 1 ? "1 more ticket waits" : std::to_string(count) + " more tickets wait";
  return tickets + " in " + fromdir + " for the next run (a run moves at most " + std::to_string(kMostTickets) +
         " pairs)";
}

Outcome RunTransfer(DosFiles& dos, Console& con, std::function<int()> pending_stop, const RunOptions& options,
                    RunLog* log) {
  Outcome outcome;
  RunState s;
  RunLog no_log;
  s.options = options;
  s.log = log ? log : &no_log;
  s.log->UseShownPaths(&s.shown);
  Steps steps(con, std::move(pending_stop));
  try {
    if (!RunSteps(s, dos, con, steps)) outcome.end = Outcome::End::Usage;
  } catch (const RunError& error) {
    outcome.end = Outcome::End::Failed;
    outcome.exit_status = static_cast<int>(error.code());
    // The host's reason and the error's own text are words, not paths.
    outcome.error_message = RunError(error.code(), s.shown(error.operation()), error.reason()).Message();
  } catch (const Interrupted& stop) {
    outcome.end = Outcome::End::Stopped;
    outcome.signal = stop.signal;
    try {
      con.Print("*Break*");
    } catch (const RunError&) {
      // The screen is the one thing left to tell it on; the signal still ends the run.
    }
  }
  // The single error exit. The record of the run's moves is left only where a pair may stand half
  // way, for the next run to finish.
  if (outcome.end != Outcome::End::Normal) {
    try {
      dos.EndMoves(/*if_settled=*/true);
    } catch (const RunError&) {
    }
  }
  dos.CloseAll();
  LogWarnings(s);
  s.log->UseShownPaths(nullptr);  // the run's state goes; what is left to log is shown already
  for (const std::string& warning : s.warnings) outcome.warnings.push_back(s.shown(warning));
  for (const std::string& note : s.notes) outcome.notes.push_back(s.shown(note));
  for (const std::string& line : s.plan) outcome.plan.push_back(s.shown(line));
  outcome.moved = s.moved;
  outcome.moved_bytes = s.moved_bytes;
  // Every listed ticket that had its turn and stays, or was not reached.
  outcome.left_waiting = s.stayed + s.waiting;
  return outcome;
}

}  // namespace vostrel
