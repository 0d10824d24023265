#pragma once

// How a DOS text file splits into lines, written out plainly to check the
// program's buffered reader against: a line ends at CR LF, a lone CR or a
// lone LF (NUL bytes between a CR and its LF are dropped with it), NUL bytes
// are dropped everywhere, a Ctrl-Z ends the data, the last line needs no end,
// and a line keeps at most `max_line` bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

inline std::vector<std::string> DosLinesModel(std::string_view bytes, std::size_t max_line) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    while (i < bytes.size()) {
      const char c = bytes[i++];
      if (c == '\n') break;
      if (c == '\r') {
        while (i < bytes.size() && bytes[i] == '\0') ++i;
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      if (c != '\0' && line.size() < max_line) line += c;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vostrel
