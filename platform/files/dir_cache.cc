/*
 * Answers which real names in a directory equal a given name ignoring case, from listings
 * remembered by directory identity. Matches compares the directory's write time with the noted one
 * and goes through List when nothing is known or the time differs. Added and Removed edit a
 * remembered listing and then note the new time, so the program's own changes don't look like
 * another process's. Changes left unsettled wait in a queue that Settle empties.
 */
#include "platform/files/dir_cache.h"

#include <algorithm>

#include "platform/files/dos_names.h"

namespace vostrel {

int DirCache::StatDir(const HostDir& dir, HostStat* st) {
  return host_.StatDir(dir.handle, dir.path, st);
}

int DirCache::Matches(const HostDir& dir, std::string_view name, std::vector<std::string>* out) {
  out->clear();
  auto known = dirs_.find(dir.id);
  // An unsettled listing skips the time check: its noted time predates the program's own change,
  // so comparing would force a needless scan.
  if (known != dirs_.end() && !known->second.unsettled) {
    HostStat st;
    int result = StatDir(dir, &st);
    if (result < 0) return result;
    if (st.mtime_sec != known->second.mtime_sec || st.mtime_nsec != known->second.mtime_nsec)
      known = dirs_.end();  // changed behind the program's back
  }
  if (known == dirs_.end()) {
    std::vector<HostDirEntry> entries;
    int result = List(dir, &entries);
    if (result < 0) return result;
    known = dirs_.find(dir.id);
  }
  known->second.looked_up = true;
  auto names = known->second.names.find(FoldCase(name));
  if (names != known->second.names.end()) *out = names->second;
  return 0;
}

int DirCache::List(const HostDir& dir, std::vector<HostDirEntry>* entries) {
  // Stamped before listing: a change while listing shows as a newer time.
  HostStat st;
  int result = StatDir(dir, &st);
  if (result < 0) return result;
  result = host_.ListDir(dir.path.empty() ? "." : dir.path, entries);
  if (result < 0) {
    // The old listing must not outlive a failed scan, or a later lookup could answer from it.
    dirs_.erase(dir.id);
    return result;
  }
  Known& known = dirs_[dir.id];
  known.names.clear();
  known.names.reserve(entries->size());
  // Spellings that differ only in case share one key: "A.TXT" and "a.txt" both go under "a.txt".
  for (const HostDirEntry& entry : *entries) known.names[FoldCase(entry.name)].push_back(entry.name);
  known.mtime_sec = st.mtime_sec;
  known.mtime_nsec = st.mtime_nsec;
  known.looked_up = false;
  known.unsettled = false;
  return 0;
}

void DirCache::Restamp(const HostDir& dir, Known& known, bool settle_later) {
  if (settle_later) {
    // The flag keeps a directory from being queued again while it is still waiting.
    if (!known.unsettled) unsettled_.emplace_back(dir, dir.id);
    known.unsettled = true;
    return;
  }
  known.unsettled = false;
  HostStat st;
  if (StatDir(dir, &st) == 0) {
    known.mtime_sec = st.mtime_sec;
    known.mtime_nsec = st.mtime_nsec;
  } else {
    // This destroys the entry `known` refers to, so callers must not touch it after Restamp.
    dirs_.erase(dir.id);
  }
}

void DirCache::Settle() {
  for (const auto& [dir, id] : unsettled_) {
    auto known = dirs_.find(id);
    // The entry may have been dropped, relisted or restamped since it was queued; then there is
    // nothing left to settle.
    if (known == dirs_.end() || !known->second.unsettled) continue;
    known->second.unsettled = false;
    HostStat st;
    if (StatDir(dir, &st) == 0) {
      known->second.mtime_sec = st.mtime_sec;
      known->second.mtime_nsec = st.mtime_nsec;
    } else {
      dirs_.erase(known);
    }
  }
  unsettled_.clear();
}

bool DirCache::KeptTrue(const HostDir& dir, std::unordered_map<DirId, Known, DirIdHash>::iterator* known) {
  *known = dirs_.find(dir.id);
  if (*known == dirs_.end()) return false;
  if ((*known)->second.looked_up) return true;
  // A stat for every file moved out of FROMDIR, and the upkeep of its
  // names, spared while nothing is looked up there: the first lookup lists
  // it again, which is as true.
  dirs_.erase(*known);
  return false;
}

void DirCache::Added(const HostDir& dir, const std::string& name, bool settle_later) {
  std::unordered_map<DirId, Known, DirIdHash>::iterator known;
  if (!KeptTrue(dir, &known)) return;
  std::vector<std::string>& spellings = known->second.names[FoldCase(name)];
  // A name already present, as when a file is replaced, must not be reported twice by Matches.
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
    spellings.push_back(name);
  Restamp(dir, known->second, settle_later);
}

void DirCache::Removed(const HostDir& dir, const std::string& name) {
  std::unordered_map<DirId, Known, DirIdHash>::iterator known;
  if (!KeptTrue(dir, &known)) return;
  auto names = known->second.names.find(FoldCase(name));
  if (names != known->second.names.end()) {
    std::erase(names->second, name);
    if (names->second.empty()) known->second.names.erase(names);
  }
  Restamp(dir, known->second);
}

}  // namespace vostrel
