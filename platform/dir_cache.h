#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host.h"

namespace vostrel {

// A directory by identity, so two spellings of one directory share an entry.
struct DirId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const DirId&) const = default;
};

struct DirIdHash {
  std::size_t operator()(const DirId& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.device) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.inode));
  }
};

// A directory as found on the host.
struct HostDir {
  std::string path;  // the host's spelling: "" for the current directory, "/" for the root
  DirId id;
};

// What each directory holds, by name folded to lower case, for the lookups
// whose exact spelling is absent. A directory is listed once, on the first
// such lookup, and then kept true through the program's own changes (Added,
// Removed), so a run over many files costs no scan per operation.
class DirCache {
 public:
  explicit DirCache(Host& host) : host_(host) {}

  // The real names in directory `id` (listed through `host_dir`, "" being the
  // current directory) that equal `name` ignoring case. 0, or -errno when the
  // directory cannot be listed.
  int Matches(DirId id, const std::string& host_dir, std::string_view name,
              std::vector<std::string>* out);

  // Replaces what is known of `id` with a fresh listing.
  void Fill(DirId id, const std::vector<HostDirEntry>& entries);
  // The next lookup lists the directory again.
  void Forget(DirId id) { dirs_.erase(id); }
  void Clear() { dirs_.clear(); }

  // The program's own changes; nothing happens for a directory not listed yet.
  void Added(DirId id, const std::string& name);
  void Removed(DirId id, const std::string& name);

 private:
  using Names = std::unordered_map<std::string, std::vector<std::string>>;
  Host& host_;
  std::unordered_map<DirId, Names, DirIdHash> dirs_;
};

}  // namespace vostrel
