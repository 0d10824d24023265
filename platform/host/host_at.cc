// The calls by the whole path that the calls relative to a directory handle
// come down to on a host that has none.
#include "platform/files/dos_names.h"
#include "platform/host/host.h"
#include "platform/files/set_aside.h"

namespace vostrel {

std::string NameAt::Path() const { return JoinHostPath(dir_path, name); }

int Host::StatDir(int, const std::string& dir_path, HostStat* out) {
  return Lstat(dir_path.empty() ? "." : JoinHostPath(dir_path, "."), out);
}

int Host::UnlinkIfSameAt(const NameAt& at, const FileId& id) { return UnlinkSetAside(*this, at, id); }

}  // namespace vostrel
