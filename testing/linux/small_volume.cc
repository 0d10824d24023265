/*
 * Mounts a 1 MiB tmpfs below a test's temporary directory, owned through Held. If the mount is
 * refused, path_ stays empty and why_not_ is set.
 */
#include "testing/small_volume.h"

#include "testing/linux/tmpfs.h"

namespace vostrel {

struct SmallVolume::Held {
  explicit Held(const std::string& mount_point) : tmpfs(mount_point, "size=1m") {}
  Tmpfs tmpfs;
};

SmallVolume::SmallVolume(const TempDir& dir) {
  std::string mount_point = dir.At("small-volume");
  MakeDirs(mount_point);
  held_ = std::make_unique<Held>(mount_point);
  if (!held_->tmpfs.mounted()) {
    held_.reset();
    why_not_ = "cannot mount a tmpfs here (not root?)";
    return;
  }
  path_ = mount_point;
}

// Defined here because unique_ptr needs the complete Held to delete it.
SmallVolume::~SmallVolume() = default;

}  // namespace vostrel
