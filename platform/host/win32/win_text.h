#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// The program speaks UTF-8; Win32's wide calls speak UTF-16. These convert at
// that edge and nowhere else.

// False when `utf8` is not valid UTF-8: such a name could only be guessed at,
// and a guess may be another file.
bool Widen(std::string_view utf8, std::wstring* out);

// The same UTF-16 units as char16_t, which the program's own UTF-16 code
// takes (wchar_t is 16 bits on Windows).
std::u16string AsUtf16(std::wstring_view wide);

// A name from the host, as Utf16ToUtf8 converts it (a lone surrogate, which
// no UTF-8 can carry, becomes U+FFFD).
std::string Narrow(std::wstring_view utf16);

}  // namespace vostrel
