#pragma once

#include <string>

namespace vostrel {

// A tmpfs mounted on the existing directory `path` with `options` (as
// mount(8) takes them: "size=1m"), for as long as the object lives; mounting
// needs root. It is detached when the object goes, so that a file a child
// left open does not keep it.
class Tmpfs {
 public:
  Tmpfs(const std::string& path, const std::string& options);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  // False when the mount was refused (not root?); the directory is then as it was.
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace vostrel
