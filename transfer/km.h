#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/dosfiles.h"
#include "transfer/ticket_warnings.h"

namespace vostrel {

class Steps;

// The listing and each ticket are read on this file number.
inline constexpr int kTicketFile = 2;
// The names the listing takes for tickets.
inline constexpr const char* kTicketPattern = "*.TI?";

// The scan itself: reads the file open on kTicketFile up to its first line
// that begins with "File ", each line read into `ticket_line`, and takes the
// data file's name from it into `data_file_name` (characters 6 to 17,
// nothing trimmed). With `size`, it also reads on to the first line that
// begins with "Size " and sets `*size` to the decimal number it holds (-1
// when there is no such line, or it holds no such number), so a data file
// still arriving can be told; `ticket_line` keeps the "File " line. The file
// is closed either way; `data_file_name` is empty when no line matched. Returns whether a line matched. Each line
// read is also noted in `seen`, if given. With `crc`, it reads on to the
// first Crc line too (CrcLineValue), -1 when there is none.
bool ScanTicket(DosFiles& dos, Steps& steps, std::string& ticket_line, std::string& data_file_name,
                int64_t* size = nullptr, LinesSeen* seen = nullptr, int64_t* crc = nullptr);

// The number of a "Size " line: decimal digits, blanks after them allowed;
// -1 for anything else.
int64_t SizeLineValue(std::string_view line);

// True for a line whose keyword is Crc, in any case.
bool IsCrcLine(std::string_view line);
// The CRC-32 a Crc line gives: the keyword, blanks or tabs, eight hex
// digits, blanks or tabs after them allowed; -1 for anything else.
int64_t CrcLineValue(std::string_view line);

// What the scan of one ticket found. Each ticket has its own, so a ticket
// is never paired with the name an earlier ticket gave.
struct TicketScan {
  bool named = false;          // a "File " line was found
  std::string line;            // that line, or else the last line read
  std::string data_file_name;  // the data file's name from it; empty when none
  int64_t size = -1;           // its "Size " line, -1 when it has none that is a number
  int64_t crc = -1;            // its Crc line (with `check_crc`), -1 when it has none that is one
  LinesSeen lines;             // what the scan saw of its first lines
};

// The ticket scan of the run: ScanTicket of the file open on kTicketFile,
// with its Size line, and its Crc line with `check_crc`.
TicketScan ScanCurrentTicket(DosFiles& dos, Steps& steps, bool check_crc);

// The listed ticket a run is handling: its name, where it is, and what was
// read of it.
struct ListedTicket {
  std::string name;  // as the listing gives it
  std::string path;  // in FROMDIR
  FileSeen seen;     // the ticket as it was when opened for the scan
  TicketScan scan;
};

}  // namespace vostrel
