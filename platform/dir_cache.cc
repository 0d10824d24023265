/*
 * Answers which spellings of a name a directory holds, from listings remembered by directory id
 * and keyed by folded name. Matches reuses a listing while the directory's modification time
 * equals the stored one. Added and Removed enter the program's own changes and renew that time, so
 * they force no new listing; Settle does the renewal for additions that put it off.
 */
#include "platform/dir_cache.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace vostrel {

int DirCache::StatDir(const HostDir& dir, HostStat* st) {
  // The trailing "/." follows a link to the directory, as lookups inside it do.
  return host_.Lstat(dir.path.empty() ? "." : JoinHostPath(dir.path, "."), st);
}

int DirCache::Matches(const HostDir& dir, std::string_view name, std::vector<std::string>* out) {
  out->clear();
  auto known = dirs_.find(dir.id);
  if (known != dirs_.end() && known->second.unstamped) known = dirs_.end();
  // An unsettled listing skips the comparison: its stored time is older than the program's own
  // addition and would wrongly discard it.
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
    // List stored an entry under this id when it succeeded, so the iterator is valid below.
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
    dirs_.erase(dir.id);
    return result;
  }
  Known& known = dirs_[dir.id];
  known.names.clear();
  known.names.reserve(entries->size());
  for (const HostDirEntry& entry : *entries) known.names[FoldCase(entry.name)].push_back(entry.name);
  known.mtime_sec = st.mtime_sec;
  known.mtime_nsec = st.mtime_nsec;
  known.looked_up = false;
  known.unstamped = false;
  known.unsettled = false;
  return 0;
}

void DirCache::Restamp(const HostDir& dir, Known& known, bool settle_later) {
  // A stat for every file moved out of FROMDIR, spared while nothing is
  // looked up there: the first lookup lists it again, which is as true.
  if (!known.looked_up) {
    // The names stay, but Matches will not use them without a new listing.
    known.unstamped = true;
    return;
  }
  if (settle_later) {
    if (!known.unsettled) unsettled_.emplace_back(dir, dir.id);
    known.unsettled = true;
    return;
  }
  // This fresh time also covers an addition still queued for Settle, which then skips it.
  known.unsettled = false;
  HostStat st;
  if (StatDir(dir, &st) == 0) {
    known.mtime_sec = st.mtime_sec;
    known.mtime_nsec = st.mtime_nsec;
  } else {
    dirs_.erase(dir.id);
  }
}

void DirCache::Settle() {
  for (const auto& [dir, id] : unsettled_) {
    auto known = dirs_.find(id);
    // Since being queued the entry may have been dropped, listed again or restamped, or the
    // directory queued twice.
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

void DirCache::Added(const HostDir& dir, const std::string& name, bool settle_later) {
  auto known = dirs_.find(dir.id);
  // A directory never listed needs no update; its first lookup reads the change from disk.
  if (known == dirs_.end()) return;
  std::vector<std::string>& spellings = known->second.names[FoldCase(name)];
  // A file written over an existing one must not show up as two matches.
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
    spellings.push_back(name);
  Restamp(dir, known->second, settle_later);
}

void DirCache::Removed(const HostDir& dir, const std::string& name) {
  auto known = dirs_.find(dir.id);
  if (known == dirs_.end()) return;
  auto names = known->second.names.find(FoldCase(name));
  if (names != known->second.names.end()) {
    // Only the exact spelling goes; others that fold alike remain.
    std::erase(names->second, name);
    if (names->second.empty()) known->second.names.erase(names);
  }
  Restamp(dir, known->second);
}

}  // namespace vostrel
