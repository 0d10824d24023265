// The ticket scan over arbitrary ticket bytes: ScanCurrentTicket must take the data file's
// name from the first line that begins with "File " (characters 6 to 17),
// never keep a name from an earlier ticket, and close the ticket either way;
// with --check-crc, the Crc of the first line whose keyword is Crc.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/dos_lines_model.h"
#include "fuzz/fuzz_file.h"
#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"
#include "transfer/km.h"
#include "transfer/steps.h"

using namespace vostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile ticket("T.TIC");
  static DosFiles dos(SystemHost(), {});
  ticket.Write(data, size);

  std::string expected;
  bool expect_found = false;
  int64_t expected_crc = -1;
  bool crc_seen = false;
  const bool check_crc = size > 0 && (data[0] & 1);
  for (const std::string& line :
       DosLinesModel(std::string_view(reinterpret_cast<const char*>(data), size), DosFiles::kMaxLineBytes)) {
    if (!expect_found && line.starts_with("File ")) {
      expected = line.substr(5, 12);
      expect_found = true;
    } else if (!crc_seen && IsCrcLine(line)) {
      expected_crc = CrcLineValue(line);
      crc_seen = true;
    }
    if (expect_found && (crc_seen || !check_crc)) break;
  }
  if (!check_crc) expected_crc = -1;
  if (expected_crc < -1 || expected_crc > 0xFFFFFFFFll) std::abort();

  Console console;
  Steps steps(console, nullptr);
  dos.OpenInput(ticket.path(), 2);
  const TicketScan scan = ScanCurrentTicket(dos, steps, check_crc);
  if (scan.named != expect_found || scan.data_file_name != expected || scan.crc != expected_crc || dos.IsOpen(2))
    std::abort();
  return 0;
}
