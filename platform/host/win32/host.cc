// The Win32 host's own parts: what it is like, where paths are taken from,
// and the one instance the program uses.
#include "platform/host/win32/win_host.h"

#include "platform/files/host_names.h"
#include "platform/host/win32/win_errors.h"
#include "platform/host/win32/win_paths.h"
#include "platform/host/win32/win_text.h"

namespace vostrel {

const HostTraits& WinHost::Traits() const {
  static const HostTraits traits = Win32HostTraits();
  return traits;
}

int WinHost::CurrentDir(std::string* out) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return LastHostError();
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);  // too small: `length` counts the terminator
  }
  *out = Narrow(buffer);
  return 0;
}

int WinHost::WidePath(const std::string& path, std::wstring* out, bool new_name) {
  std::string current;
  if (NeedsCurrentDir(path)) {
    int result = CurrentDir(&current);
    if (result < 0) return result;
  }
  std::string long_path = LongPath(path.empty() ? "." : path, current);
  if (long_path.empty()) return -kInvalid;
  if (Widen(long_path, out)) return 0;
  return new_name ? -kInvalid : -kNoEntry;
}

HANDLE WinHost::HandleOf(int fd) const {
  OpenHandle entry;
  return handles_.Find(fd, &entry) ? entry.handle : INVALID_HANDLE_VALUE;
}

Host& SystemHost() {
  static WinHost host;
  return host;
}

}  // namespace vostrel
