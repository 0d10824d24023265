#pragma once

#include <string>
#include <string_view>

#include "platform/files/dos_names.h"

namespace vostrel {

// Path text as the logic handles it: `\` and `/` both separate, and only the
// letters a to z have a case.

// DIR, one backslash, NAME: nothing is tested or dropped.
inline std::string JoinDos(const std::string& dir, const std::string& name) {
  return dir + "\\" + name;
}

// The text after the last separator.
std::string LastPart(std::string_view path);
// The text up to and including the last separator ("" when there is none).
std::string DirectoryPart(std::string_view path);
// Only a to z change.
std::string UpperCase(std::string_view text);

// A message as the user reads it: the paths in it joined with the host's
// `separator` in place of '/', which host paths are joined with inside.
// What stands between double quotes is quoted from a ticket and kept as is.
std::string WithSeparator(std::string_view text, char separator);

}  // namespace vostrel
