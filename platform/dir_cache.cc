#include "platform/dir_cache.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace vostrel {

int DirCache::Matches(DirId id, const std::string& host_dir, std::string_view name,
                      std::vector<std::string>* out) {
  out->clear();
  auto dir = dirs_.find(id);
  if (dir == dirs_.end()) {
    std::vector<HostDirEntry> entries;
    int result = host_.ListDir(host_dir.empty() ? "." : host_dir, &entries);
    if (result < 0) return result;
    Fill(id, entries);
    dir = dirs_.find(id);
  }
  auto names = dir->second.find(FoldCase(name));
  if (names != dir->second.end()) *out = names->second;
  return 0;
}

void DirCache::Fill(DirId id, const std::vector<HostDirEntry>& entries) {
  Names& names = dirs_[id];
  names.clear();
  names.reserve(entries.size());
  for (const HostDirEntry& entry : entries) names[FoldCase(entry.name)].push_back(entry.name);
}

void DirCache::Added(DirId id, const std::string& name) {
  auto dir = dirs_.find(id);
  if (dir == dirs_.end()) return;
  std::vector<std::string>& spellings = dir->second[FoldCase(name)];
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
    spellings.push_back(name);
}

void DirCache::Removed(DirId id, const std::string& name) {
  auto dir = dirs_.find(id);
  if (dir == dirs_.end()) return;
  auto names = dir->second.find(FoldCase(name));
  if (names == dir->second.end()) return;
  std::erase(names->second, name);
  if (names->second.empty()) dir->second.erase(names);
}

}  // namespace vostrel
