/*
 * Turns UTF-8 into UTF-16 through MultiByteToWideChar, which can refuse malformed input, and goes
 * back through the program's own Utf16ToUtf8 once the units are copied to char16_t.
 */
#include "platform/host/win32/win_text.h"

#include <windows.h>

#include <climits>
#include <string>

#include "platform/base/utf16.h"

namespace vostrel {

bool Widen(std::string_view utf8, std::wstring* out) {
  out->clear();
  // MultiByteToWideChar fails on a length of 0, so empty text succeeds here.
  if (utf8.empty()) return true;
  if (utf8.size() > INT_MAX) return false;
  const int length = static_cast<int>(utf8.size());
  // This call only counts the units, with no terminator among them.
  int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (wide <= 0) return false;
  out->resize(static_cast<size_t>(wide));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, out->data(),
                             wide) == wide;
}

std::u16string AsUtf16(std::wstring_view wide) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return std::u16string(wide.begin(), wide.end());
}

std::string Narrow(std::wstring_view utf16) { return Utf16ToUtf8(AsUtf16(utf16)); }

}  // namespace vostrel
