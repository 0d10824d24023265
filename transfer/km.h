#pragma once

namespace vostrel {

class DosFiles;
class Steps;
struct RunState;

// The ticket scan: reads the ticket open on file number 2 up to its first line
// that begins with "File " and takes the data file's name from it into EE
// (characters 6 to 17, nothing trimmed). The ticket is closed either way; EE
// is empty when the ticket names no data file, so a ticket is never paired
// with the name an earlier ticket gave. Returns whether a line matched.
bool KM(RunState& s, DosFiles& dos, Steps& steps);

}  // namespace vostrel
