/*
 * Takes DOS-style paths and names apart and compares them by DOS rules, working on text alone
 * without asking the host. SplitDosPath and SplitHostRoot cut up paths, and JoinHostPath builds
 * them. Comparison ignores case through one shared Fold, so FoldCase keys, EqualIgnoringCase and
 * MatchesDosPattern agree on which letters are equal.
 */
#include "platform/files/dos_names.h"

namespace vostrel {

std::string_view DropTrailingBlanks(std::string_view part) {
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  return part;
}

namespace {

// Only ASCII letters fold; other bytes pass unchanged, so the length stays the same and UTF-8
// sequences stay intact.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One part of a name: `?` takes any character or the end, `*` the rest.
bool MatchesPart(std::string_view pattern, std::string_view name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char p = pattern[i];
    // Whatever follows the star in this part is ignored: "A*B" matches "AC".
    if (p == '*') return true;
    if (p == '?') continue;
    if (i >= name.size() || Fold(p) != Fold(name[i])) return false;
  }
  // Leftover name characters fail the match: "T?" takes "T" and "T1" but not "T12".
  return name.size() <= pattern.size();
}

// "A.B.TXT" gives "A.B" and "TXT"; a name without a dot and one ending in a dot both get an empty
// extension.
void SplitAtLastDot(std::string_view whole, std::string_view* base, std::string_view* ext) {
  std::size_t dot = whole.rfind('.');
  if (dot == std::string_view::npos) {
    *base = whole;
    *ext = {};
  } else {
    *base = whole.substr(0, dot);
    *ext = whole.substr(dot + 1);
  }
}

}  // namespace

// "\A\\B\C.TXT" is absolute, with dirs A and B and last "C.TXT"; "A\" gives dirs A and an empty
// last.
DosPath SplitDosPath(std::string_view path) {
  DosPath result;
  result.absolute = !path.empty() && IsSeparator(path.front());
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    // The final part stays, even empty: then the path names its directory.
    if (end >= path.size()) {
      result.last = std::string(DropTrailingBlanks(part));
      return result;
    }
    // Empty parts between separators are one separator.
    if (!part.empty()) result.dirs.emplace_back(DropTrailingBlanks(part));
    start = end + 1;
  }
}

bool HasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// "C:\A" gives root "C:" and rest "\A"; "\\srv\share\x" gives "\\srv\share" and "\x". A path with
// neither form succeeds with an empty root. On false, `root` is empty and `rest` is the whole
// path.
bool SplitHostRoot(std::string_view path, std::string* root, std::string_view* rest) {
  root->clear();
  *rest = path;
  if (HasDriveLetter(path)) {
    // "C:A" depends on the drive's own current directory, so it has no fixed root.
    if (path.size() < 3 || !IsSeparator(path[2])) return false;
    *root = std::string(path.substr(0, 2));
    *rest = path.substr(2);
    return true;
  }
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return true;
  std::size_t server_end = 2;
  while (server_end < path.size() && !IsSeparator(path[server_end])) ++server_end;
  std::size_t share_end = server_end + 1;
  while (share_end < path.size() && !IsSeparator(path[share_end])) ++share_end;
  // Both a server and a share are required: "\\srv" and "\\srv\" are refused.
  if (server_end == 2 || server_end >= path.size() || share_end == server_end + 1) return false;
  *root = "\\\\" + std::string(path.substr(2, server_end - 2)) + "\\" +
          std::string(path.substr(server_end + 1, share_end - server_end - 1));
  *rest = path.substr(share_end);
  return true;
}

bool IsAbsoluteHostPath(std::string_view path) {
  if (!path.empty() && IsSeparator(path.front())) return true;
  return HasDriveLetter(path) && path.size() >= 3 && IsSeparator(path[2]);
}

bool HasWildcard(std::string_view part) {
  // Not find_first_of, which calls memchr for every byte.
  for (char c : part)
    if (c == '*' || c == '?') return true;
  return false;
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = Fold(c);
  return folded;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

std::string JoinHostPath(const std::string& dir, std::string_view name) {
  // An empty directory means the current one, so the name stays relative instead of becoming
  // "/name".
  if (dir.empty()) return std::string(name);
  // Built in place: every lookup joins a path.
  const bool slash = dir.back() != '/';
  std::string path;
  path.reserve(dir.size() + slash + name.size());
  path.append(dir);
  if (slash) path.push_back('/');
  path.append(name);
  return path;
}

// Base and extension must each match, so "*.TXT" takes "A.B.TXT", and "*.*" also takes "README",
// whose empty extension satisfies the star.
bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  SplitAtLastDot(pattern, &pattern_base, &pattern_ext);
  SplitAtLastDot(name, &name_base, &name_ext);
  return MatchesPart(pattern_base, name_base) && MatchesPart(pattern_ext, name_ext);
}

}  // namespace vostrel
