#include "transfer/driver.h"

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dosfiles.h"
#include "platform/errors.h"
#include "transfer/banner.h"
#include "transfer/comline.h"
#include "transfer/km.h"
#include "transfer/listing_place.h"
#include "transfer/move.h"
#include "transfer/paths.h"
#include "transfer/run_lock.h"
#include "transfer/run_state.h"
#include "transfer/steps.h"

namespace vostrel {

namespace {

constexpr int16_t kMaxArgs = 30;
constexpr const char* kListingName = "TICINFO.DAT";
// A run moves at most this many pairs, the oldest; the rest wait for the next.
constexpr int16_t kMostTickets = decltype(RunState::A1)::kHigh;

// A listed name that an earlier ticket of this run moved as its data file
// is in TODIR now, not a ticket to read: it is passed over, with a warning.
bool MovedAsDataFile(RunState& s) {
  if (s.moved_data.empty()) return false;
  auto moved = s.moved_data.find(FoldCase(s.A1(s.K)));
  if (moved == s.moved_data.end()) return false;
  s.warnings.push_back(s.BB + ": moved to " + s.TODIR + " as the data file of " + moved->second +
                       ", so not read as a ticket");
  return true;
}

// Opens the listed ticket s.BB for KM. One its writer still holds, sharing
// it with no reader (a Windows uploader), waits for the next run as a data
// file still arriving does; the run goes on with the other pairs.
bool OpenedTicket(RunState& s, DosFiles& dos) {
  try {
    dos.OPENPAIRINPUT(s.BB, kTicketFile);
  } catch (const FileChanged& changed) {
    if (!changed.quiet()) WarnLeftInPlace(s, changed.what());
    return false;
  }
  s.ticket_seen = dos.OPENEDAS(kTicketFile);  // what moves must be the ticket read
  return true;
}

// Steps 2 to 13 of a run; every failure leaves by exception.
bool RunSteps(RunState& s, DosFiles& dos, Console& con, Steps& steps) {
  steps.Check();
  int16_t NUMARGS = 0;
  COMLINE(dos.COMMANDTAIL(), NUMARGS, s.A, kMaxArgs);
  if (NUMARGS < 2) return false;

  steps.Check();
  KeepListingApart(dos, UpperCase(s.A(1)), UpperCase(s.A(2)), kListingName);

  steps.Check();
  con.CLEARVIEW();
  con.SETCOLOR(13, 0);
  for (const std::string& line : BannerLines()) con.PRINTLINE(line);
  con.SETVIEW(10, 23);

  steps.Check();
  s.FROMDIR = UpperCase(s.A(1));
  s.TODIR = UpperCase(s.A(2));

  steps.Check();
  s.TEMP = 0;
  if (s.FROMDIR.substr(0, 2) == s.TODIR.substr(0, 2)) s.TEMP = 1;

  // One run at a time on these directories, from before the listing to the end.
  steps.Check();
  DirLock lock = TakeRunLock(s, dos, con, steps);
  if (!lock.Held()) return true;

  // Under the lock, a pair a killed run left between its two renames is
  // made whole before anything is listed.
  steps.Check();
  for (std::string& warning : dos.FINISHPAIRS(s.FROMDIR, s.TODIR)) s.warnings.push_back(std::move(warning));

  // The directory's names are written by the program itself; no command
  // interpreter ever sees the directory's text.
  steps.Check();
  s.X = kListingName;
  dos.LISTFILES(s.FROMDIR, kTicketPattern, s.X);
  for (const std::string& name : dos.UNLISTED())
    s.warnings.push_back(JoinDos(s.FROMDIR, name) +
                         ": its name has a character the listing's code page (CP437) lacks; left in place");
  for (std::string& warning : dos.ASIDEKEPT()) s.warnings.push_back(std::move(warning));

  // A1 holds 1000 names: a longer listing is taken 1000 at a time, oldest
  // first, for as long as the run has moved fewer than 1000 pairs, so a burst
  // drains over a few runs and tickets that stay (their data files not there
  // yet) never hold back the ones after them.
  steps.Check();
  dos.OPENINPUT(s.X, kTicketFile);
  std::vector<std::string> later;  // the names past the first 1000, in order
  while (!dos.ATEOF(kTicketFile)) {
    steps.Check();
    if (s.I == kMostTickets) {
      later.push_back(dos.READLINE(kTicketFile));
      continue;
    }
    Increment16(s.I);
    std::string& slot = s.A1(s.I);  // the bound is tested before the line is read
    slot = dos.READLINE(kTicketFile);
  }
  steps.Check();
  dos.CLOSEFILE(kTicketFile);

  std::size_t next = 0;  // the first name of `later` not taken yet
  for (;;) {
    const int16_t last = s.I;
    for (s.K = 1; s.K <= last; Increment16(s.K)) {
      steps.Check();
      dos.CLOSEFILE(kTicketFile);
      s.BB = JoinDos(s.FROMDIR, s.A1(s.K));
      if (MovedAsDataFile(s) || !OpenedTicket(s, dos)) continue;
      KM(s, dos, steps);
      MOVETICKET(s, dos, con, steps);
      // NOTATIC
    }
    if (next == later.size() || s.moved >= kMostTickets) break;
    steps.Check();
    for (s.I = 0; s.I < kMostTickets && next < later.size(); ++next) {
      Increment16(s.I);
      s.A1(s.I) = std::move(later[next]);
    }
  }
  if (next < later.size())
    s.notes.push_back(std::to_string(later.size() - next) + " more tickets wait in " + s.FROMDIR +
                      " for the next run (a run moves at most " + std::to_string(kMostTickets) +
                      " pairs)");

  steps.Check();
  dos.CLOSEFILE(kTicketFile);
  steps.Check();
  con.CLEARVIEW();
  // ALLFORTHISMOVE
  // Deleted by the name it was written under, and only while it is still
  // the file written: another one of that name is not the run's to delete.
  steps.Check();
  dos.ENDMOVES();
  steps.Check();
  if (!dos.REMOVELISTING())
    s.warnings.push_back(s.X + ": no longer the listing this run wrote; left in place");
  return true;
}

}  // namespace

Outcome RUN(DosFiles& dos, Console& con, std::function<int()> pending_stop) {
  Outcome outcome;
  RunState s;
  Steps steps(con, std::move(pending_stop));
  try {
    if (!RunSteps(s, dos, con, steps)) outcome.end = Outcome::End::Usage;
  } catch (const RunError& error) {
    outcome.end = Outcome::End::Failed;
    outcome.exit_status = static_cast<int>(error.code());
    // The host's reason and the error's own text are words, not paths.
    outcome.error_message =
        RunError(error.code(), WithSeparator(error.operation(), dos.HOSTSEPARATOR()), error.reason())
            .Message();
  } catch (const Interrupted& stop) {
    outcome.end = Outcome::End::Stopped;
    outcome.signal = stop.signal;
    try {
      con.PRINTTEXT("*Break*");
    } catch (const RunError&) {
      // The screen is the one thing left to tell it on; the signal still ends the run.
    }
  }
  // BOBO
  // The record of the run's moves is left only where a pair may stand half
  // way, for the next run to finish.
  if (outcome.end != Outcome::End::Normal) {
    try {
      dos.ENDMOVES(/*if_settled=*/true);
    } catch (const RunError&) {
    }
  }
  dos.CLOSEALL();
  for (const std::string& warning : s.warnings)
    outcome.warnings.push_back(WithSeparator(warning, dos.HOSTSEPARATOR()));
  for (const std::string& note : s.notes) outcome.notes.push_back(WithSeparator(note, dos.HOSTSEPARATOR()));
  return outcome;
}

}  // namespace vostrel
