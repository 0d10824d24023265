// The calls by the whole path that the calls relative to a directory handle
// come down to on a host that has none.
#include "platform/dos_names.h"
#include "platform/host.h"
#include "platform/set_aside.h"

namespace vostrel {

std::string NameAt::Path() const { return JoinHostPath(dir_path, name); }

int Host::StatDir(int, const std::string& dir_path, HostStat* out) {
  return Lstat(dir_path.empty() ? "." : JoinHostPath(dir_path, "."), out);
}

int Host::UnlinkIfSame(const std::string& path, const FileId& id) {
  const std::string::size_type cut = path.find_last_of(Traits().separator == '/' ? "/" : "/\\");
  if (cut == std::string::npos) return UnlinkSetAside(*this, NameAt{-1, "", path}, id);
  // The separator stays with the directory, so a root stays a root.
  const std::string dir = path.substr(0, cut + 1);
  const std::string name = path.substr(cut + 1);
  return UnlinkSetAside(*this, NameAt{-1, dir, name}, id);
}

int Host::UnlinkIfSameAt(const NameAt& at, const FileId& id) {
  if (at.dir < 0) return UnlinkIfSame(at.Path(), id);
  return UnlinkSetAside(*this, at, id);
}

}  // namespace vostrel
