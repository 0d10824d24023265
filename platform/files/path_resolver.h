#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files/dir_cache.h"
#include "platform/files/dos_names.h"
#include "platform/host/host.h"

namespace vostrel {

// What one path names on the host, found without regard to case.
struct FoundPath {
  HostDir dir;
  std::string name;  // the spelling on disk when found, else as given; "" names `dir` itself
  bool exists = false;
  HostStat stat;     // lstat of it, when it exists

  std::string HostPath() const;
};

// Finds DOS paths on a case-sensitive host, one part at a time: the exact
// spelling where it exists (one lstat), else the single entry equal to it
// ignoring the case of a to z (from the DirCache); two or more such entries
// are error 64, never a guess. Resolved directories are remembered by the
// text they were given as, so a run that names one directory a thousand
// times finds it once.
//
// `operation` is the failure's text, e.g. "cannot open X" with X as given.
class PathResolver {
 public:
  PathResolver(Host& host, DirCache& cache) : host_(host), cache_(cache) {}
  // Closes the directories' handles, which every HostDir it gave out shares.
  ~PathResolver();
  PathResolver(const PathResolver&) = delete;
  PathResolver& operator=(const PathResolver&) = delete;

  // Takes `path` apart: error 76 for a drive letter where the host has none
  // (where it has, "C:\" and "\\server\share" begin an absolute path, and
  // a drive without its root is 64), 64 for a wildcard in a directory part
  // (or, unless `wildcard_last`, in the last part) and for a part made only
  // of blanks.
  DosPath Split(const std::string& path, const std::string& operation, bool wildcard_last = false);

  // The directory the path's last part lies in; error 76 when one on the way
  // is missing or no directory.
  HostDir Dir(const DosPath& path, const std::string& operation);
  // The same, but nullopt instead of error 76.
  std::optional<HostDir> TryDir(const DosPath& path, const std::string& operation);

  // Looks up `name` in `dir`: error 64 when it is ambiguous.
  FoundPath Lookup(const HostDir& dir, const std::string& name, const std::string& operation);
  // True when `dir` holds `name` in any case (ambiguity included).
  bool Holds(const HostDir& dir, const std::string& name, const std::string& operation);
  // Holds for a caller whose next call refuses the exact spelling itself (a
  // rename that never replaces): only the other spellings are looked up.
  bool HoldsBesideExact(const HostDir& dir, const std::string& name, const std::string& operation);

  // Split and Dir in one, for operations that take no wildcard: the
  // directory, and the last part into `last`.
  HostDir DirOf(const std::string& path, const std::string& operation, std::string* last);
  // DirOf for a directory text that DirOf has found before, with no host
  // call and nothing built for a failure; nullptr otherwise (DirOf then
  // finds it, or says what is wrong). Valid until the next ForgetDirs.
  const HostDir* KnownDirOf(std::string_view path, std::string* last) const;
  // DirOf and Lookup in one.
  FoundPath Find(const std::string& path, const std::string& operation);

  // Directories may have moved: resolve them anew. The handles stay open
  // until the end, as copies of the HostDirs found so far may still use them.
  void ForgetDirs() {
    dirs_.clear();
    dir_texts_.clear();
    recent_texts_ = {};
  }

 private:
  std::optional<HostDir> Child(const HostDir& parent, const std::string& part,
                               const std::string& operation);
  void TakeStoredSpelling(FoundPath* found, const std::string& operation);
  // The entry of dir_texts_ for the text of `path` up to its last separator
  // (its end to `dir_end`, 0 when there is none), or nullptr; `wildcard`
  // says whether the last part has one.
  const std::pair<const std::string, HostDir>* KnownDirText(std::string_view path, std::size_t* dir_end,
                                                            bool* wildcard) const;
  std::optional<HostDir> Identify(const std::string& host_path, const std::string& operation);
  // The other spellings of `name` in `dir`, from the cache (listing it once).
  std::vector<std::string> Variants(const HostDir& dir, const std::string& name,
                                    const std::string& operation);
  // True when `dir` holds `name` in a spelling other than the exact one,
  // each the cache lists looked at (and the directory listed again once
  // where one has gone).
  bool HoldsInAnotherCase(const HostDir& dir, const std::string& name, const std::string& operation);

  Host& host_;
  DirCache& cache_;
  std::unordered_map<std::string, HostDir> dirs_;

  // What DirOf resolved, by the text of the path up to its last separator:
  // nearly every path of a run begins with FROMDIR or TODIR, and this spares
  // taking that text apart again for each of them. Only texts past the
  // path's root (drive or share) are kept, so none answers for another share.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, HostDir, TextHash, std::equal_to<>> dir_texts_;
  // The entries of dir_texts_ that KnownDirOf found last, newest first.
  mutable std::array<const std::pair<const std::string, HostDir>*, 2> recent_texts_ = {};
  std::vector<int> handles_;  // of every directory identified, closed at the end
};

}  // namespace vostrel
