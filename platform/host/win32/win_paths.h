#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// The form of `path` that Win32 takes as it stands, with no length limit and
// no rewriting of its own: "\\?\C:\dir\name" or "\\?\UNC\server\share\name".
// `path` may use '/' or '\' and be drive-letter, UNC, rooted ("\dir") or
// relative, which is taken against `current`, the absolute current directory
// (a drive-relative "D:name" against the root of D: unless `current` is on
// D:). "." parts are dropped and ".." takes back the part before it, never
// the root. A last part that is a device name (CON, nul.txt) names the
// device, "\\.\CON", as Win32 itself would. A path already in the long or
// device form is left alone. Empty when `path` is relative and `current` is
// not absolute.
std::string LongPath(std::string_view path, std::string_view current);

// True when LongPath needs the current directory to place `path`.
bool NeedsCurrentDir(std::string_view path);

}  // namespace vostrel
