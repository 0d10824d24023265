#pragma once

#include <cstdint>
#include <string_view>

namespace vostrel {

// The Unicode character that shows CP437 byte `byte` on a UTF-8 terminal:
// the glyphs of the control bytes (1 to 31, 127) included, byte 0 as a blank.
char32_t Cp437ToUnicode(uint8_t byte);

// The same character, UTF-8 encoded (one to three bytes).
std::string_view Cp437ToUtf8(uint8_t byte);

}  // namespace vostrel
