/*
 * Reads an open ticket line by line until its first File, Size and, if asked for, Crc lines are
 * met, in whatever order they come, or the file ends. A malformed number gives -1 instead of an
 * error and its line still counts as met, so a later good one is ignored. The scan closes the
 * file, so each scan needs it opened anew.
 */
#include "transfer/km.h"

#include "platform/files/dos_names.h"
#include "platform/files/dosfiles.h"
#include "transfer/steps.h"
#include "transfer/ticket_warnings.h"

namespace vostrel {

int64_t SizeLineValue(std::string_view line) {
  // The line must have at least five characters, or substr throws; ScanTicket passes only lines
  // that begin with "Size ".
  std::string_view digits = line.substr(5);
  const std::size_t end = digits.find_last_not_of(" \t");
  if (end == std::string_view::npos) return -1;
  digits = digits.substr(0, end + 1);
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    // Tested before multiplying, so `value` never overflows: after 922337203685477580 a 7 still
    // fits, giving INT64_MAX, and an 8 gives -1.
    if (value > (INT64_MAX - (c - '0')) / 10) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsCrcLine(std::string_view line) {
  return line.size() > 3 && EqualIgnoringCase(line.substr(0, 3), "CRC") && IsBlank(line[3]);
}

int64_t CrcLineValue(std::string_view line) {
  if (!IsCrcLine(line)) return -1;
  std::size_t at = 3;
  while (at < line.size() && IsBlank(line[at])) ++at;
  std::string_view rest = line.substr(at);
  const std::size_t end = rest.find_last_not_of(" \t");
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(0, end + 1);
  // Eight hex digits come to at most 4294967295, so no real value can be mistaken for -1.
  if (rest.size() != 8) return -1;
  int64_t value = 0;
  for (char c : rest) {
    const int digit = HexValue(c);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool ScanTicket(DosFiles& dos, Steps& steps, std::string& ticket_line, std::string& data_file_name, int64_t* size,
                LinesSeen* seen, int64_t* crc) {
  data_file_name.clear();
  if (size) *size = -1;
  if (crc) *crc = -1;
  bool named = false;
  // A value the caller did not ask for counts as found, so the loop does not read on for it.
  bool sized = size == nullptr;
  bool checked = crc == nullptr;
  while (!(named && sized && checked) && !dos.AtEnd(kTicketFile)) {
    steps.Check();
    std::string line = dos.ReadLine(kTicketFile);
    if (seen) seen->Note(line);
    if (!named && line.starts_with("File ")) {
      // Names as DOS software writes them, in CP437, are found too where
      // names are Unicode.
      line = dos.TicketLineText(std::move(line));
      data_file_name = dos.FirstCharacters(std::string_view(line).substr(5), 12);
      named = true;
      ticket_line = std::move(line);
    } else if (!sized && line.starts_with("Size ")) {
      *size = SizeLineValue(line);
      sized = true;
    } else if (!checked && IsCrcLine(line)) {
      *crc = CrcLineValue(line);
      checked = true;
    }
    // Once the File line is kept, later lines must not overwrite it.
    if (!named) ticket_line = std::move(line);
  }
  dos.CloseFile(kTicketFile);
  return named;
}

TicketScan ScanCurrentTicket(DosFiles& dos, Steps& steps, bool check_crc) {
  TicketScan scan;
  scan.named = ScanTicket(dos, steps, scan.line, scan.data_file_name, &scan.size, &scan.lines,
                          check_crc ? &scan.crc : nullptr);
  return scan;
}

}  // namespace vostrel
