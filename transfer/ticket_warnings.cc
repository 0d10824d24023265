#include "transfer/ticket_warnings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/files/dos_names.h"
#include "platform/base/word_bytes.h"

namespace vostrel {

namespace {

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Text (no control byte but a tab; code page 437 letters allowed) that
// begins with a keyword: letters and digits from the first byte up to a
// blank, a tab or the line's end.
bool IsKeywordLine(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (IsLetter(line[at]) || (at > 0 && IsDigit(line[at])))) ++at;
  if (at == 0 || (at < line.size() && line[at] != ' ' && line[at] != '\t')) return false;
  // Eight bytes at a time while none is below 32 or DEL (every ticket's
  // line), then byte by byte.
  at = 0;
  for (; at + 8 <= line.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, line.data() + at, 8);
    if (WordHasByteBelow32(word) || WordHasDel(word)) break;
  }
  for (; at < line.size(); ++at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

void LinesSeen::Note(std::string_view line) {
  if (lines >= kLinesLooked) return;
  ++lines;
  if (DropTrailingBlanks(line).empty()) return;
  any_text = true;
  if (!IsKeywordLine(line)) keyword_lines = false;
}

bool LooksLikeTicket(std::string_view listed_name, const LinesSeen& seen) {
  const std::string_view name = DropTrailingBlanks(listed_name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && EqualIgnoringCase(name.substr(dot), ".TIC")) return true;
  return seen.ReadAsText();
}

std::string CutNameWarning(std::string_view file_line, std::string_view looked_for, bool utf8) {
  constexpr std::size_t kKeyword = 5;  // "File "
  if (file_line.size() <= kKeyword) return "";
  const std::string_view whole = DropTrailingBlanks(file_line.substr(kKeyword));
  if (whole.size() <= looked_for.size()) return "";
  // A UTF-8 character is its first byte: every byte but 10xxxxxx.
  const std::size_t characters =
      !utf8 ? whole.size()
            : static_cast<std::size_t>(std::count_if(whole.begin(), whole.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
              }));
  return "names \"" + std::string(whole) + "\" (" + std::to_string(characters) +
         " characters), of which only the first 12, \"" + std::string(looked_for) +
         "\", are looked for, and no such file is there";
}

}  // namespace vostrel
