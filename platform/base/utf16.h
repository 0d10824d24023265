#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// UTF-16 (Win32's command line and names) as UTF-8, the program's own text;
// a surrogate without its pair becomes U+FFFD, so such a name is seen but
// never taken for another.
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 bytes of the character `c`.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace vostrel
