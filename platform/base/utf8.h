/*
 * Encodes one code point into a small value holding its bytes and their count, with no allocation.
 */
#pragma once

// One character's UTF-8 bytes, worked out at compile time where the
// character is known then (the CP437 table).

#include <cstdint>
#include <string_view>

namespace vostrel {

struct Utf8Bytes {
  char bytes[4] = {};
  uint8_t size = 0;

  // Points into this object, so a view of a temporary lasts only until the full expression ends.
  constexpr std::string_view View() const { return {bytes, size}; }
};

// Surrogates and values above 0x10FFFF are not rejected; callers keep them out. U+20AC takes the
// three-byte branch and gives E2 82 AC.
constexpr Utf8Bytes EncodeUtf8(char32_t c) {
  Utf8Bytes out;
  if (c < 0x80) {
    out.bytes[0] = static_cast<char>(c);
    out.size = 1;
  } else if (c < 0x800) {
    out.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    out.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    out.size = 2;
  } else if (c < 0x10000) {
    out.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    out.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    out.size = 3;
  } else {
    out.bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    out.bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out.bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out.bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    out.size = 4;
  }
  return out;
}

}  // namespace vostrel
