#pragma once

#include <stdexcept>
#include <string>

#include "platform/host/win32/win_text.h"

namespace vostrel {

// A test's path or argument as the wide calls take it; the tests' own names
// are always UTF-8.
inline std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  if (!Widen(utf8, &wide)) throw std::invalid_argument("not UTF-8: " + utf8);
  return wide;
}

}  // namespace vostrel
