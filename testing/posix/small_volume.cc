/*
 * Mounts a 1 MiB tmpfs below the given directory; a refused mount leaves path_ empty and puts the
 * reason in why_not_.
 */
#include "testing/small_volume.h"

#include <sys/mount.h>

namespace vostrel {

SmallVolume::SmallVolume(const TempDir& dir) {
  std::string mount_point = dir.At("small-volume");
  MakeDirs(mount_point);
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) {
    why_not_ = "cannot mount a tmpfs here (not root?)";
    return;
  }
  path_ = held_ = mount_point;
}

SmallVolume::~SmallVolume() {
  if (!held_.empty()) umount2(held_.c_str(), MNT_DETACH);
}

}  // namespace vostrel
