#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/host.h"

namespace vostrel {

// A directory by identity, so two spellings of one directory share an entry.
using DirId = FileId;

struct DirIdHash {
  std::size_t operator()(const DirId& id) const {
    return std::hash<uint64_t>()(id.volume * 0x9E3779B97F4A7C15ull ^ id.high * 0xC2B2AE3D27D4EB4Full ^
                                 id.low);
  }
};

// A directory as found on the host.
struct HostDir {
  std::string path;  // the host's spelling: "" for the current directory, "/" for the root
  DirId id;
  // The directory held open since it was identified, for the calls relative
  // to it; -1 for none. The PathResolver that found it owns it.
  int handle = -1;

  NameAt At(const std::string& name) const { return NameAt{handle, path, name}; }
};

// What each directory holds, by name folded to lower case, for the lookups
// whose exact spelling is absent. A directory is listed once, on the first
// such lookup, and then kept true through the program's own changes (Added,
// Removed). Its last-write time is noted with each listing and with each of
// the program's own changes; a lookup that finds it changed otherwise (another
// process put a file there) lists the directory again. So a run over many
// files costs one lstat per lookup, not a scan. A listing that no lookup has
// used yet (FROMDIR's, made for the ticket listing) is dropped at the
// program's first change there, not kept true: a later lookup lists the
// directory afresh.
class DirCache {
 public:
  explicit DirCache(Host& host) : host_(host) {}

  // The real names in `dir` that equal `name` ignoring case. 0, or minus a HostError
  // when the directory cannot be looked at or listed.
  int Matches(const HostDir& dir, std::string_view name, std::vector<std::string>* out);

  // Lists `dir` afresh into `entries`, renewing what is known of it.
  int List(const HostDir& dir, std::vector<HostDirEntry>* entries);
  // The next lookup lists the directory again.
  void Forget(const HostDir& dir) { dirs_.erase(dir.id); }

  // The program's own changes; nothing happens for a directory not listed yet.
  // The directory's new time is noted right after, or, with `settle_later`,
  // by the next change or Settle: so the two names of a pair, made one right
  // after the other, cost one look at the directory, not two. Until then a
  // lookup there trusts the listing the program keeps true itself, as its
  // look before the first change was made a moment ago.
  void Added(const HostDir& dir, const std::string& name, bool settle_later = false);
  void Removed(const HostDir& dir, const std::string& name);
  // Notes the time of each directory whose change was left to settle later.
  // Every lookup by path settles first.
  void Settle();

 private:
  struct Known {
    std::unordered_map<std::string, std::vector<std::string>> names;
    int64_t mtime_sec = 0;
    int64_t mtime_nsec = 0;
    bool looked_up = false;  // a lookup has used this listing
    bool unsettled = false;  // changed by the program since the last Settle
  };

  // Stat of the directory itself; 0 or minus a HostError.
  int StatDir(const HostDir& dir, HostStat* st);
  void Restamp(const HostDir& dir, Known& known, bool settle_later = false);
  // Finds `dir`'s listing for a change of the program's own: true when it is
  // kept true, false when there is none or it was dropped (no lookup used it).
  bool KeptTrue(const HostDir& dir, std::unordered_map<DirId, Known, DirIdHash>::iterator* known);

  Host& host_;
  std::unordered_map<DirId, Known, DirIdHash> dirs_;
  std::vector<std::pair<HostDir, DirId>> unsettled_;  // the directories to settle
};

}  // namespace vostrel
