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

// Names for the screen: each character of `utf8` as its CP437 byte, and the
// stated replacement "?" for a character CP437 lacks, for one it has only
// among its control bytes (which the screen would act on: a bell, a line
// end), and for each byte that is no UTF-8.
std::string Utf8ToCp437Shown(std::string_view utf8);

// A ticket's text as UTF-8: as it is where it is valid UTF-8, else read as
// CP437, the code page DOS software writes names in (bytes below 128 stay).
std::string TicketTextToUtf8(std::string_view bytes);

// The first `count` characters of the UTF-8 `text`, or all of it.
std::string_view FirstUtf8Characters(std::string_view text, std::size_t count);

}  // namespace vostrel
