/*
 * Mounts a tmpfs on construction and detaches it on destruction; a refused mount only leaves a
 * flag unset, while a failed unmount fails the running test.
 */
#include "testing/linux/tmpfs.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace vostrel {

Tmpfs::Tmpfs(const std::string& path, const std::string& options) : path_(path) {
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

Tmpfs::~Tmpfs() {
  if (!mounted_) return;
  EXPECT_EQ(umount2(path_.c_str(), MNT_DETACH), 0) << "cannot unmount " << path_ << ": " << std::strerror(errno);
}

}  // namespace vostrel
