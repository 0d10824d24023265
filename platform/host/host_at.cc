// The host's own ways for the calls on a name that a host may make
// otherwise: by the whole path, and the removal by a name set aside.
#include "platform/files/dos_names.h"
#include "platform/host/host.h"
#include "platform/files/set_aside.h"

namespace vostrel {

std::string NameAt::Path() const { return JoinHostPath(dir_path, name); }

int Host::StatDir(int, const std::string& dir_path, HostStat* out) {
  const std::string path = dir_path.empty() ? "." : JoinHostPath(dir_path, ".");
  return LstatAt(ByPath(path), out);
}

int Host::UnlinkIfSameAt(const NameAt& at, const FileId& id, NameWas* found) {
  return UnlinkSetAside(*this, at, id, found);
}

}  // namespace vostrel
