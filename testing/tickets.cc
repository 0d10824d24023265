/*
 * Builds the text of a ticket that names data_file, ending each line with line_end. Apart from the
 * File and Size lines the content is fixed, so the Crc does not depend on the data.
 */
#include "testing/tickets.h"

namespace vostrel {

std::string TicketText(const std::string& data_file, const std::string& line_end, long long size) {
  const std::string lines[] = {"Area NODEDIFF", "Origin 2:5020/1", "From 2:5020/1",
                               "File " + data_file, "Desc Weekly update", "Crc 1A2B3C4D",
                               size >= 0 ? "Size " + std::to_string(size) : "",
                               "Path 2:5020/1 1767225600 Thu Jan 01 00:00:00 2026 UTC",
                               "Seenby 2:5020/1", "Pw PASSWORD"};
  std::string text;
  // An empty entry is a line left out: a negative size gives no Size line, while 0 gives "Size 0".
  for (const std::string& line : lines)
    if (!line.empty()) text += line + line_end;
  return text;
}

}  // namespace vostrel
