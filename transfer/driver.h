#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "transfer/options.h"

namespace vostrel {

class Console;
class DosFiles;
class RunLog;

// How a run ended, for the program's entry to report and turn into its exit.
struct Outcome {
  enum class End {
    Normal,   // every listed ticket had its turn
    Failed,   // a failure ended the run at the error exit; `error_message` and `exit_status` say which
    Stopped,  // a stop signal ended the run; `signal` says which
    Usage,    // fewer than two words on the command line; nothing was touched
  };
  End end = End::Normal;
  int exit_status = 0;
  int signal = 0;
  std::string error_message;
  std::vector<std::string> warnings;
  // What the sysop should know of a run that did its work (tickets left
  // for the next run, a run that left the work to another).
  std::vector<std::string> notes;
  // A dry run's line for each ticket: what a run would do with it.
  std::vector<std::string> plan;
  int moved = 0;             // pairs moved (a dry run: that would move)
  int64_t moved_bytes = 0;   // their tickets' and data files' bytes
  int left_waiting = 0;      // listed tickets that stay, or that the run did not reach
};

// One run, from the command line to its end: the banner, the listing of
// FROMDIR's tickets, and each ticket's scan and move. Every failure on the
// way is caught here, at the single error exit, and every open file closed.
// `pending_stop` answers the stop signal that has arrived, or 0. `log`, when
// given, takes a line for each event of the run but its end.
Outcome RunTransfer(DosFiles& dos, Console& con, std::function<int()> pending_stop, const RunOptions& options = {},
                    RunLog* log = nullptr);

// The note for `count` tickets of `fromdir` that a run left to the next,
// worded for one and for many.
std::string TicketsWaitNote(std::size_t count, const std::string& fromdir);

}  // namespace vostrel
