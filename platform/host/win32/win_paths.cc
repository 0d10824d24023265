#include "platform/host/win32/win_paths.h"

#include <algorithm>
#include <vector>

#include "platform/files/dos_names.h"
#include "platform/files/host_names.h"

namespace vostrel {

namespace {

constexpr std::string_view kLongPrefix = "\\\\?\\";
constexpr std::string_view kLongUncPrefix = "\\\\?\\UNC\\";
constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::string WithBackslashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// The current directory in the plain form: "C:\dir" or "\\server\share\dir".
std::string PlainCurrent(std::string_view current) {
  std::string plain = WithBackslashes(current);
  // Tested before the shorter prefix, which it also starts with: otherwise \\?\UNC\srv\sh would
  // become UNC\srv\sh, which is not absolute.
  if (plain.starts_with(kLongUncPrefix)) return "\\\\" + plain.substr(kLongUncPrefix.size());
  if (plain.starts_with(kLongPrefix)) return plain.substr(kLongPrefix.size());
  return plain;
}

bool IsAbsolute(std::string_view plain) {
  return plain.starts_with("\\\\") || (HasDriveLetter(plain) && plain.size() >= 3 && plain[2] == '\\');
}

// "C:" or "\\server\share" of an absolute plain path.
std::string_view RootOf(std::string_view plain) {
  if (!plain.starts_with("\\\\")) return plain.substr(0, 2);
  std::size_t server_end = plain.find('\\', 2);
  if (server_end == std::string_view::npos) return plain;
  std::size_t share_end = plain.find('\\', server_end + 1);
  return plain.substr(0, share_end);
}

// The root stays out of the parts, so ".." can never climb above a drive or share: \..\.. under C:
// leaves C:\. Empty parts are dropped, which absorbs doubled and trailing backslashes.
std::string Collapse(std::string_view root, std::string_view rest, bool devices) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = std::min(rest.find('\\', start), rest.size());
    std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Only the last part can name a device: C:\in\con.tic becomes \\.\CON, losing directory and
  // extension, while C:\con\x.tic stays a file.
  if (devices && !parts.empty() && IsDeviceName(parts.back())) {
    std::string_view base = DropTrailingBlanks(parts.back().substr(0, parts.back().find('.')));
    std::string device(kDevicePrefix);
    for (char c : base) device.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return device;
  }
  std::string out(root);
  out.push_back('\\');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('\\');
    out.append(parts[i]);
  }
  return out;
}

}  // namespace

// IsAbsolute of the path with backslashes, read from either separator.
bool NeedsCurrentDir(std::string_view path) {
  const bool unc = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  const bool drive_root = HasDriveLetter(path) && path.size() >= 3 && IsSeparator(path[2]);
  return !unc && !drive_root;
}

std::string LongPath(std::string_view path, std::string_view current) {
  std::string plain = WithBackslashes(path);
  // Returned as given, with no collapsing or device check, so \\?\C:\in\CON still names a file.
  if (plain.starts_with(kLongPrefix) || plain.starts_with(kDevicePrefix)) return plain;
  if (IsAbsolute(plain)) {
    std::string_view root = RootOf(plain);
    std::string_view rest = std::string_view(plain).substr(root.size());
    if (plain.starts_with("\\\\"))
      return Collapse(std::string(kLongUncPrefix) + std::string(root.substr(2)), rest, false);
    return Collapse(std::string(kLongPrefix) + std::string(root), rest, true);
  }
  std::string base = PlainCurrent(current);
  // An empty result means the current directory was itself not absolute; callers must check for
  // it.
  if (!IsAbsolute(base)) return {};
  if (HasDriveLetter(plain)) {
    // "D:name": against the current directory when it is on D:, else D:'s root.
    const bool same_drive = HasDriveLetter(base) && (base[0] | 0x20) == (plain[0] | 0x20);
    // With D:\work current, d:name joins to D:\work and E:name to E:\; Collapse removes the extra
    // backslash.
    std::string anchor = same_drive ? base : plain.substr(0, 2) + "\\";
    return LongPath(anchor + "\\" + plain.substr(2), current);
  }
  if (plain.starts_with("\\")) return LongPath(std::string(RootOf(base)) + plain, current);
  // An empty path ends up as the current directory itself.
  return LongPath(base + "\\" + plain, current);
}

}  // namespace vostrel
