#include "platform/files/path_resolver.h"

#include "platform/base/errors.h"

namespace vostrel {

namespace {

bool IsDotName(const std::string& part) { return part == "." || part == ".."; }

[[noreturn]] void FailMissingDir(const std::string& operation) {
  Fail(Err::PathNotFound, operation, HostErrorText(kNoEntry));
}

[[noreturn]] void FailAmbiguous(const std::string& operation, const std::string& where) {
  Fail(Err::BadFileName, operation + " (" + where + " matches more than one name ignoring case)");
}

}  // namespace

std::string FoundPath::HostPath() const {
  if (name.empty()) return dir.path.empty() ? "." : dir.path;
  return JoinHostPath(dir.path, name);
}

DosPath PathResolver::Split(const std::string& path, const std::string& operation,
                            bool wildcard_last) {
  std::string root;
  std::string_view rest = path;
  if (host_.Traits().drive_letters) {
    if (!SplitHostRoot(path, &root, &rest))
      Fail(Err::BadFileName, operation + " (a drive needs its root directory, C:\\..., and a share its name)");
  } else if (HasDriveLetter(path)) {
    Fail(Err::PathNotFound, operation + " (this host has no drive " + path.substr(0, 2) + ")");
  }
  DosPath parts = SplitDosPath(rest);
  if (!root.empty()) {
    parts.root = std::move(root);
    parts.absolute = true;
  }
  for (const std::string& dir : parts.dirs) {
    if (dir.empty()) Fail(Err::BadFileName, operation + " (a part of blanks only)");
    if (HasWildcard(dir)) Fail(Err::BadFileName, operation + " (a wildcard in a directory)");
  }
  if (!wildcard_last && HasWildcard(parts.last))
    Fail(Err::BadFileName, operation + " (a wildcard where a name must stand)");
  return parts;
}

HostDir PathResolver::Dir(const DosPath& path, const std::string& operation) {
  std::optional<HostDir> dir = TryDir(path, operation);
  if (!dir) FailMissingDir(operation);
  return *dir;
}

std::optional<HostDir> PathResolver::TryDir(const DosPath& path, const std::string& operation) {
  std::string key = path.root + (path.absolute ? "/" : "");
  for (const std::string& part : path.dirs) key += part + "/";
  if (auto known = dirs_.find(key); known != dirs_.end()) return known->second;

  // Walk down from the deepest level already known.
  std::string level = path.root + (path.absolute ? "/" : "");
  std::optional<HostDir> dir;
  if (auto known = dirs_.find(level); known != dirs_.end()) {
    dir = known->second;
  } else {
    dir = Identify(level, operation);
    if (!dir) return std::nullopt;
    dirs_.emplace(level, *dir);
  }
  for (const std::string& part : path.dirs) {
    level += part + "/";
    if (auto known = dirs_.find(level); known != dirs_.end()) {
      dir = known->second;
      continue;
    }
    dir = Child(*dir, part, operation);
    if (!dir) return std::nullopt;
    dirs_.emplace(level, *dir);
  }
  return dir;
}

std::optional<HostDir> PathResolver::Child(const HostDir& parent, const std::string& part,
                                           const std::string& operation) {
  cache_.Settle();
  if (IsDotName(part)) return Identify(JoinHostPath(parent.path, part), operation);
  std::string exact = JoinHostPath(parent.path, part);
  HostStat st;
  int result = host_.LstatAt(ByPath(exact), &st);
  if (result == 0) return Identify(exact, operation);
  if (result == -kNotDirectory) return std::nullopt;
  if (result != -kNoEntry) FailHost(-result, operation);
  std::vector<std::string> variants = Variants(parent, part, operation);
  if (variants.empty()) return std::nullopt;
  if (variants.size() > 1) FailAmbiguous(operation, exact);
  return Identify(JoinHostPath(parent.path, variants.front()), operation);
}

PathResolver::~PathResolver() {
  for (int fd : handles_) host_.Close(fd);
}

// A directory's identity keys the lookup cache; kOpenLookOnly needs no read
// right. Where the host makes calls relative to a directory, the handle
// stays open, so the names in it are found in the very directory
// identified, with no walk of its path.
std::optional<HostDir> PathResolver::Identify(const std::string& host_path,
                                              const std::string& operation) {
  int fd = host_.OpenAt(ByPath(host_path.empty() ? "." : host_path), kOpenLookOnly | kOpenDirectory, 0);
  if (fd == -kNoEntry || fd == -kNotDirectory) return std::nullopt;
  if (fd < 0) FailHost(-fd, operation);
  HostStat st;
  int result = host_.Fstat(fd, &st);
  if (result < 0) {
    host_.Close(fd);
    FailHost(-result, operation);
  }
  if (!host_.Traits().relative_calls) {
    host_.Close(fd);
    return HostDir{host_path, st.id};
  }
  handles_.push_back(fd);
  return HostDir{host_path, st.id, fd};
}

std::vector<std::string> PathResolver::Variants(const HostDir& dir, const std::string& name,
                                                const std::string& operation) {
  std::vector<std::string> variants;
  int result = cache_.Matches(dir, name, &variants);
  if (result < 0) FailHost(-result, operation + " (listing " + (dir.path.empty() ? "." : dir.path) + ")");
  std::erase(variants, name);  // its exact spelling was just found absent
  return variants;
}

FoundPath PathResolver::Lookup(const HostDir& dir, const std::string& name,
                               const std::string& operation) {
  cache_.Settle();
  FoundPath found{dir, name, false, {}};
  int result = name.empty() ? host_.LstatAt(ByPath(found.HostPath()), &found.stat)
                             : host_.LstatAt(dir.At(name), &found.stat);
  if (result == 0 || name.empty() || IsDotName(name)) {
    if (result < 0 && result != -kNoEntry) FailHost(-result, operation);
    found.exists = result == 0;
    if (found.exists && !name.empty() && !IsDotName(name) && host_.Traits().folds_case)
      TakeStoredSpelling(&found, operation);
    return found;
  }
  if (result != -kNoEntry) FailHost(-result, operation);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<std::string> variants = Variants(dir, name, operation);
    if (variants.empty()) return found;
    if (variants.size() > 1) FailAmbiguous(operation, found.HostPath());
    FoundPath variant{dir, variants.front(), false, {}};
    result = host_.LstatAt(dir.At(variant.name), &variant.stat);
    if (result == 0) {
      variant.exists = true;
      return variant;
    }
    if (result != -kNoEntry) FailHost(-result, operation);
    // Gone behind the program's back: list the directory again, once.
    cache_.Forget(dir);
  }
  return found;
}

// A host that folds case found the name in any case: what is done with the
// file from here on (a copy's name, above all) takes the spelling stored.
void PathResolver::TakeStoredSpelling(FoundPath* found, const std::string& operation) {
  std::string stored;
  int result = host_.StoredSpelling(found->HostPath(), &stored);
  if (result == -kNoEntry) return;  // gone since the look: the next step finds that
  if (result < 0) FailHost(-result, operation);
  found->name = std::move(stored);
}

bool PathResolver::Holds(const HostDir& dir, const std::string& name,
                         const std::string& operation) {
  cache_.Settle();
  HostStat st;
  int result = host_.LstatAt(dir.At(name), &st);
  if (result == 0) return true;
  if (result != -kNoEntry) FailHost(-result, operation);
  return HoldsInAnotherCase(dir, name, operation);
}

bool PathResolver::HoldsBesideExact(const HostDir& dir, const std::string& name,
                                    const std::string& operation) {
  // A host that folds case finds every spelling by the exact one.
  if (host_.Traits().folds_case) return Holds(dir, name, operation);
  cache_.Settle();
  return HoldsInAnotherCase(dir, name, operation);
}

bool PathResolver::HoldsInAnotherCase(const HostDir& dir, const std::string& name,
                                      const std::string& operation) {
  HostStat st;
  int result = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<std::string> variants = Variants(dir, name, operation);
    for (const std::string& variant : variants) {
      result = host_.LstatAt(dir.At(variant), &st);
      if (result == 0) return true;
      if (result != -kNoEntry) FailHost(-result, operation);
    }
    if (variants.empty()) return false;
    cache_.Forget(dir);
  }
  return false;
}

const std::pair<const std::string, HostDir>* PathResolver::KnownDirText(std::string_view path,
                                                                         std::size_t* dir_end,
                                                                         bool* wildcard) const {
  // Past the last separator, found by hand, as find_last_of calls memchr for
  // every byte; the last part's wildcards are looked for on the way.
  std::size_t end = path.size();
  bool wild = false;
  for (; end > 0 && path[end - 1] != '\\' && path[end - 1] != '/'; --end)
    wild = wild || path[end - 1] == '*' || path[end - 1] == '?';
  *dir_end = end;
  *wildcard = wild;
  if (end == 0) return nullptr;
  const std::string_view text = path.substr(0, end);
  // A run names FROMDIR and TODIR in turn: the two texts looked for last
  // are compared before the table is hashed.
  for (const auto* recent : recent_texts_)
    if (recent && recent->first == text) return recent;
  auto found = dir_texts_.find(text);
  if (found == dir_texts_.end()) return nullptr;
  recent_texts_[1] = recent_texts_[0];
  recent_texts_[0] = &*found;
  return &*found;
}

HostDir PathResolver::DirOf(const std::string& path, const std::string& operation,
                            std::string* last) {
  // Only a directory text that was split and found without a failure is
  // kept, so the checks of Split stand for it; the last part is checked as
  // Split would: trailing blanks dropped, no wildcard.
  std::size_t dir_end;
  bool wildcard;
  if (const auto* known = KnownDirText(path, &dir_end, &wildcard); known && !wildcard) {
    *last = DropTrailingBlanks(std::string_view(path).substr(dir_end));
    return known->second;
  }
  DosPath parts = Split(path, operation);
  HostDir dir = Dir(parts, operation);
  // Only a text that holds the whole root, which then stands for the root of
  // every path it begins: "\\srv\" of the share root "\\srv\share" names no
  // directory, and kept it would answer "\\srv\other" as a file in this share.
  if (dir_end > parts.root.size()) dir_texts_.emplace(path.substr(0, dir_end), dir);
  *last = std::move(parts.last);
  return dir;
}

const HostDir* PathResolver::KnownDirOf(std::string_view path, std::string* last) const {
  std::size_t dir_end;
  bool wildcard;
  const auto* known = KnownDirText(path, &dir_end, &wildcard);
  if (!known || wildcard) return nullptr;
  *last = DropTrailingBlanks(path.substr(dir_end));
  if (last->empty()) return nullptr;
  return &known->second;
}

FoundPath PathResolver::Find(const std::string& path, const std::string& operation) {
  std::string last;
  HostDir dir = DirOf(path, operation, &last);
  return Lookup(dir, last, operation);
}

}  // namespace vostrel
