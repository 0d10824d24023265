#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vostrel {

class Console;
class DosFiles;

// How a run ended, for the program's entry to report and turn into its exit.
struct Outcome {
  enum class End {
    Normal,   // every listed ticket had its turn
    Failed,   // a failure ended the run at BOBO; `error_message` and `exit_status` say which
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
};

// One run, from the command line to BOBO: the banner, the listing of
// FROMDIR's tickets, and each ticket's scan and move. Every failure on the
// way is caught here, at the single error exit, and every open file closed.
// `pending_stop` answers the stop signal that has arrived, or 0;
// `wait_limit` is how long to wait for another run that holds the
// directories (--wait).
Outcome RUN(DosFiles& dos, Console& con, std::function<int()> pending_stop,
            std::chrono::milliseconds wait_limit = std::chrono::milliseconds::max());

}  // namespace vostrel
