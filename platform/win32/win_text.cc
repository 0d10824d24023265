/*
 * Converts between UTF-8 and UTF-16 in two passes, one to measure and one to fill. Widen reports
 * bad input, while Narrow has only an empty string to answer with.
 */
#include "platform/win32/win_text.h"

#include <windows.h>

#include <climits>

namespace vostrel {

// An empty input succeeds here, before the API, which fails on a length of 0. Malformed UTF-8
// returns false instead of being replaced. The explicit length means no terminator is counted and
// embedded NULs are kept.
bool Widen(std::string_view utf8, std::wstring* out) {
  out->clear();
  if (utf8.empty()) return true;
  if (utf8.size() > INT_MAX) return false;
  const int length = static_cast<int>(utf8.size());
  int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (wide <= 0) return false;
  out->resize(static_cast<size_t>(wide));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, out->data(),
                             wide) == wide;
}

// An empty result stands for empty input, input over INT_MAX units and a failed conversion alike.
// With flags 0 an unpaired surrogate becomes U+FFFD, so such a name does not convert back to
// itself.
std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int length = static_cast<int>(utf16.size());
  int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace vostrel
