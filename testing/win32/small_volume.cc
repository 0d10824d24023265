#include "testing/small_volume.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vostrel {

namespace {

// How long a test waits for another to give the volume back.
constexpr auto kLongestWait = std::chrono::minutes(5);

}  // namespace

struct SmallVolume::Held {
  std::string path;  // the directory whose making took the volume
};

SmallVolume::SmallVolume(const TempDir&) {
  const char* volume = std::getenv("VOSTREL_SMALL_VOLUME");
  if (volume == nullptr || *volume == '\0') {
    why_not_ = "no small volume: VOSTREL_SMALL_VOLUME names none (scripts/windows.sh mounts one as root)";
    return;
  }
  // Making a directory is atomic: who makes "held" has the volume.
  const std::filesystem::path held = std::filesystem::path(volume) / "held";
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  std::error_code error;
  while (!std::filesystem::create_directory(held, error)) {
    if (std::chrono::steady_clock::now() > deadline) {
      why_not_ = "the small volume " + std::string(volume) + " stayed held by another test";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  held_ = std::make_unique<Held>(Held{held.generic_string()});
  const std::filesystem::path files = std::filesystem::path(volume) / "files";
  std::filesystem::remove_all(files, error);
  std::filesystem::create_directory(files, error);
  path_ = files.generic_string();
}

SmallVolume::~SmallVolume() {
  std::error_code error;
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
  if (held_) std::filesystem::remove(held_->path, error);
}

}  // namespace vostrel
