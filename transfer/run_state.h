#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dosfiles.h"
#include "platform/slots.h"
#include "transfer/ticket_warnings.h"

namespace vostrel {

// The run-wide variables: they live from the start of a run to its end and
// keep their values from one ticket to the next until they are set again.
struct RunState {
  Slots<std::string, 1, 15> A;     // the command line's words
  std::string FROMDIR;             // source directory, upper-cased
  std::string TODIR;               // destination directory, upper-cased
  int16_t TEMP = 0;                // 1: the two directories share their first two characters
  std::string X;                   // the listing file's name
  Slots<std::string, 0, 1000> A1;  // the listing's lines at 1 to I
  int16_t I = 0;                   // lines read from the listing
  int16_t K = 0;                   // the ticket being handled
  std::string BB;                  // the current ticket's path
  std::string E;                   // the ticket line just read
  std::string EE;                  // the data file's name, from the ticket
  std::string F;                   // the data file in FROMDIR
  std::string R;                   // the ticket's destination
  std::string Q;                   // the data file's destination
  int64_t SIZE = -1;               // the ticket's "Size " line, -1 when it has none that is a number
  FileSeen ticket_seen;            // the ticket as it was when opened for the scan

  // Tickets passed over for a reason the sysop should hear about, reported
  // after the screen is released.
  std::vector<std::string> warnings;
  // What the scan saw of the current ticket's first lines.
  LinesSeen ticket_lines;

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
  int moved = 0;  // pairs moved so far

  // How long the run waits for another that holds its directories.
  std::chrono::milliseconds wait_limit = DirLock::kNoLimit;
};

// The current ticket stays where it is for this run, and the sysop hears why.
inline void WarnLeftInPlace(RunState& s, std::string_view why) {
  s.warnings.push_back(s.BB + ": " + std::string(why) + "; left in place");
}

}  // namespace vostrel
