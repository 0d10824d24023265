#pragma once

// One scratch file for a whole fuzzing run, rewritten for every input, on a
// memory file system where there is one; removed when the run ends.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vostrel {

class FuzzFile {
 public:
  explicit FuzzFile(const char* name) {
    dir_ = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    dir_ += "/vostrel-fuzz-XXXXXX";
    if (mkdtemp(dir_.data()) == nullptr) std::abort();
    path_ = dir_ + "/" + name;
  }
  ~FuzzFile() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }

  const std::string& path() const { return path_; }

  // Makes `size` bytes the whole of the file.
  void Write(const uint8_t* data, size_t size) const {
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    while (size > 0) {
      ssize_t n = write(fd, data, size);
      if (n <= 0) std::abort();
      data += n;
      size -= static_cast<size_t>(n);
    }
    close(fd);
  }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace vostrel
