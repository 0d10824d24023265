/*
 * Converts text between UTF-8 and CP437. A strict decoder takes one character at a time, and a
 * reverse map, built once from the byte-to-character table, finds its byte. The callers differ in
 * what they do with bad input: refuse it, show "?", or read the whole text as CP437.
 */
#include "platform/screen/cp437_text.h"

#include <cstdint>
#include <unordered_map>

#include "platform/screen/cp437.h"

namespace vostrel {

namespace {

// The byte for each character; byte 0, which shows as a blank too, is never
// written for one.
const std::unordered_map<char32_t, uint8_t>& ByteOf() {
  static const std::unordered_map<char32_t, uint8_t> bytes = [] {
    std::unordered_map<char32_t, uint8_t> map;
    // Starting at 1 makes the blank map to 32.
    for (int byte = 1; byte < 256; ++byte) map.emplace(Cp437ToUnicode(static_cast<uint8_t>(byte)), byte);
    return map;
  }();
  return bytes;
}

// The next character of `text` from `*at`, moving past it; false for bytes
// that are not UTF-8 (overlong forms and surrogates included).
bool NextChar(std::string_view text, std::size_t* at, char32_t* out) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*at);
  const int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
  // `*at` must be inside the text, as the lead byte is already read. A sequence cut off by the end
  // fails here; on any failure `*at` stays put, so the caller decides how far to skip.
  if (extra < 0 || *at + static_cast<std::size_t>(extra) >= text.size() + (extra == 0)) return false;
  // The shift leaves the lead byte's payload: 0x1F, 0x0F or 0x07.
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    const uint8_t next = byte(*at + i);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  // The smallest value for each length: C0 AF decodes to 0x2F, below 0x80, and is refused as
  // overlong.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *at += static_cast<std::size_t>(extra) + 1;
  *out = c;
  return true;
}

bool IsUtf8(std::string_view text) {
  char32_t c;
  for (std::size_t at = 0; at < text.size();)
    if (!NextChar(text, &at, &c)) return false;
  return true;
}

}  // namespace

bool Utf8ToCp437(std::string_view utf8, std::string* out) {
  out->clear();
  const auto& byte_of = ByteOf();
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c;
    if (!NextChar(utf8, &at, &c)) return false;
    auto found = byte_of.find(c);
    if (found == byte_of.end()) return false;
    out->push_back(static_cast<char>(found->second));
  }
  return true;
}

std::string Utf8ToCp437Shown(std::string_view utf8) {
  const auto& byte_of = ByteOf();
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c;
    if (!NextChar(utf8, &at, &c)) {
      out.push_back('?');
      // Skips a single byte, so decoding can pick up again at the very next one.
      ++at;
      continue;
    }
    auto found = c < 0x80 ? byte_of.end() : byte_of.find(c);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (found != byte_of.end() && found->second >= 0x80) {
      out.push_back(static_cast<char>(found->second));
    } else {
      out.push_back('?');
    }
  }
  return out;
}

std::string TicketTextToUtf8(std::string_view bytes) {
  // Decided for the text as a whole: one invalid byte makes every byte from 128 up read as CP437.
  if (IsUtf8(bytes)) return std::string(bytes);
  std::string text;
  for (char c : bytes) {
    if (static_cast<uint8_t>(c) < 0x80) {
      text.push_back(c);
    } else {
      text.append(Cp437ToUtf8(static_cast<uint8_t>(c)));
    }
  }
  return text;
}

std::string_view FirstUtf8Characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; at < text.size() && count > 0; --count) {
    char32_t c;
    // An invalid byte counts as one character. The result is a view into `text` and must not
    // outlive its storage.
    if (!NextChar(text, &at, &c)) ++at;
  }
  return text.substr(0, at);
}

std::string Cp437ToUtf8Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out.append(Cp437ToUtf8(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace vostrel
