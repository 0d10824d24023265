#pragma once

#include <string>

namespace vostrel {

class DosFiles;
class Steps;
struct RunState;

// The listing and each ticket are read on this file number.
inline constexpr int kTicketFile = 2;
// The names the listing takes for tickets.
inline constexpr const char* kTicketPattern = "*.TI?";

// The scan itself: reads the file open on kTicketFile up to its first line
// that begins with "File ", each line read into `E`, and takes the data
// file's name from it into `EE` (characters 6 to 17, nothing trimmed). The
// file is closed either way; EE is empty when no line matched. Returns
// whether a line matched.
bool SCANTICKET(DosFiles& dos, Steps& steps, std::string& E, std::string& EE);

// The ticket scan of the run: SCANTICKET into the run's E and EE, so a
// ticket is never paired with the name an earlier ticket gave.
bool KM(RunState& s, DosFiles& dos, Steps& steps);

}  // namespace vostrel
