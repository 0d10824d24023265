#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// Names as CP437 bytes, the DOS code page, for a host whose names are
// Unicode (UTF-8 here): how the listing carries them.

// False when a character of `utf8` has no CP437 byte (or `utf8` is no valid
// UTF-8); `out` is then unspecified.
bool Utf8ToCp437(std::string_view utf8, std::string* out);

// Each byte as the character CP437 gives it, in UTF-8.
std::string Cp437ToUtf8Text(std::string_view bytes);

}  // namespace vostrel
