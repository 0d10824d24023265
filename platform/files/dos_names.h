#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// A path as the logic writes it, taken apart: `\` and `/` both separate, runs
// of separators count as one, and each part loses its trailing blanks as DOS
// drops them. An empty `last` means the path ends in a separator (or is empty)
// and names the directory itself.
struct DosPath {
  // "C:" or "\\server\share" on a host with drive letters (SplitHostRoot);
  // empty otherwise.
  std::string root;
  bool absolute = false;           // began with a separator, or with a root
  std::vector<std::string> dirs;   // the parts before the last
  std::string last;
};

DosPath SplitDosPath(std::string_view path);

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A part without its trailing blanks, as DOS drops them.
std::string_view DropTrailingBlanks(std::string_view part);

// True when the path begins with a drive letter and a colon ("C:\IN"): this
// host has no drives.
bool HasDriveLetter(std::string_view path);

// On a host with drive letters: the root `path` begins with, "C:" of "C:\IN"
// or "\\SERVER\SHARE" of "\\SERVER\SHARE\IN" (either separator), into
// `root` and the rest into `rest`; a path with neither gives an empty root.
// False for a drive without its root directory ("C:IN", which would depend
// on that drive's own current directory) and for a share without a name.
bool SplitHostRoot(std::string_view path, std::string* root, std::string_view* rest);

// True when a host path stands on its own: begins with a separator, or with
// a drive and a separator.
bool IsAbsoluteHostPath(std::string_view path);

bool HasWildcard(std::string_view part);

// a to z lowered; every other byte kept. The one case folding of the program.
std::string FoldCase(std::string_view text);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Joins a host directory ("" for the current one, "/" for the root) and a name.
std::string JoinHostPath(const std::string& dir, std::string_view name);

// Matches a name against a DOS pattern, case ignored. Both split at their last
// dot into name and extension (none: an empty extension) and are matched
// part by part: `*` takes the rest of its part, `?` one character or none
// past the part's end, anything else itself.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

}  // namespace vostrel
