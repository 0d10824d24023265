#pragma once

#include <memory>
#include <string>

#include "testing/test_files.h"

namespace vostrel {

// A volume of about 1 MiB for a test to fill, other than the one TempDir is
// on. POSIX: a tmpfs the test mounts itself (as root) in `dir`, unmounted
// when the object goes. Win32: a fresh directory on the small volume that
// scripts/windows.sh mounts and names in VOSTREL_SMALL_VOLUME, held by one
// test at a time (tests run in parallel) and emptied when the object goes.
class SmallVolume {
 public:
  explicit SmallVolume(const TempDir& dir);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  // The directory to fill; "" where there is no small volume, and then
  // WhyNot() says why, for GTEST_SKIP.
  const std::string& Path() const { return path_; }
  const std::string& WhyNot() const { return why_not_; }

 private:
  struct Held;  // what to release: the mount (POSIX), the hold on the volume (Win32)
  std::string path_;
  std::string why_not_;
  std::unique_ptr<Held> held_;
};

}  // namespace vostrel
