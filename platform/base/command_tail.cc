#include "platform/base/command_tail.h"

#include "platform/base/utf16.h"

namespace vostrel {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::string> WordsAfterProgramName(std::u16string_view line) {
  // The program's name ends at the first blank outside quotes, the way the
  // C run-time reads it; its quotes only let it hold blanks.
  std::size_t at = 0;
  bool quoted = false;
  while (at < line.size() && (quoted || !IsBlank(line[at]))) {
    if (line[at] == u'"') quoted = !quoted;
    ++at;
  }
  std::vector<std::string> words;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    if (at > start) words.push_back(Utf16ToUtf8(line.substr(start, at - start)));
  }
  return words;
}

}  // namespace vostrel
