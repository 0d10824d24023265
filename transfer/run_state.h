#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/dosfiles.h"
#include "platform/base/slots.h"
#include "transfer/options.h"
#include "transfer/run_log.h"
#include "transfer/shown_text.h"
#include "transfer/ticket_end.h"
#include "transfer/ticket_warnings.h"

namespace vostrel {

// The run-wide variables: they live from the start of a run to its end and
// keep their values from one ticket to the next until they are set again.
struct RunState {
  Slots<std::string, 1, 15> arguments;  // the command line's words
  std::string from_dir;                 // source directory, upper-cased
  std::string to_dir;                   // destination directory, upper-cased
  int16_t renaming = 0;                 // 1: the two directories share their first two characters
  std::string listing_name;             // the listing file's name
  Slots<std::string, 0, 1000> listed;   // the listing's lines at 1 to I
  int16_t listed_count = 0;             // lines read from the listing

  // Tickets passed over for a reason the sysop should hear about, reported
  // after the screen is released.
  std::vector<std::string> warnings;

  // Said on standard error after the warnings, without their prefix.
  std::vector<std::string> notes;

  // The data files moved so far in this run, by their names folded to lower
  // case, each with the ticket that named it: a listed name among them has
  // gone to TODIR already (a data file PIC.TIF matches the ticket pattern too).
  std::unordered_map<std::string, std::string> moved_data;

  // The names this run has put into TODIR, folded to lower case: a copy
  // never replaces one of them.
  struct Placed {
    std::string path;    // as it was moved to
    std::string ticket;  // the ticket whose pair it belongs to
  };
  std::unordered_map<std::string, Placed> placed;
  int moved = 0;  // pairs moved so far (in a dry run, that would move)

  RunOptions options;
  RunLog* log = nullptr;  // never null during a run
  ShownPaths shown;       // how messages name files: the host's paths

  int64_t moved_bytes = 0;    // data files' and tickets' bytes moved
  int stayed = 0;             // tickets that had their turn and stay
  int waiting = 0;            // listed names not reached, past the run's share
  std::size_t warnings_logged = 0;
  std::vector<std::string> plan;  // a dry run's line for each ticket
};

// The ticket at `ticket_path` stays where it is for this run, and the sysop
// hears why.
inline TicketEnd WarnLeftInPlace(RunState& s, std::string_view ticket_path, std::string_view why) {
  s.warnings.push_back(std::string(ticket_path) + ": " + std::string(why) + "; left in place");
  TicketEnd end;
  end.way = TicketEnd::Way::LeftWarned;
  end.why = why;
  return end;
}

// The ticket at `ticket_path` stays because another process changed a file
// of its pair under the run: quietly where the change says so (a file still
// being written), else with a warning.
inline TicketEnd LeftByChange(RunState& s, std::string_view ticket_path, const FileChanged& changed) {
  if (changed.quiet()) return TicketEnd::LeftQuietly(changed.what());
  return WarnLeftInPlace(s, ticket_path, changed.what());
}

}  // namespace vostrel
