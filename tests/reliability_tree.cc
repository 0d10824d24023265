/*
 * Plants a known set of tickets and data files, then checks after a run where each one stands and
 * whether it is whole. PlantedSet writes the files and keeps a hash, a size and the expected fate
 * of each. CheckTree walks the whole root, noting the places of each name, and only then judges
 * names against their partners. Broken rules become faults, while states that a stopped run may
 * leave are merely counted. A HashCache passed from check to check spares rereading files that
 * have not changed.
 */
#include "tests/reliability_tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/files/dir_lock.h"
#include "platform/files/hidden_names.h"
#include "platform/files/moves_record.h"
#include "platform/files/pair_record.h"
#include "testing/test_files.h"
#include "testing/tickets.h"

namespace vostrel {

namespace {

std::string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// Data file names as tickets from other systems give them: mostly plain,
// some in lower case, with a blank, with control or non-ASCII bytes, or of
// the full twelve characters a ticket line can carry.
std::string DataName(int i) {
  // The number keeps the names distinct. The cases recur every 50, so 7 gives "d0007.zip" and 57
  // gives "d0057.zip".
  const std::string n = Digits(i, 4);
  switch (i % 50) {
    case 7: return "d" + n + ".zip";
    case 13: return "A B" + n;
    case 21: return "\x01\x7f" + n;
    case 33: return "\xc3\xa9" + n + ".z";
    case 41: return "ABCD" + n + ".ZIP";
    default: return "D" + n + ".BIN";
  }
}

// The low bound is at least 1 in each branch, because AddPair takes a size of 0 to mean a pair
// that must not move.
int64_t DataSize(int i, const SetShape& shape, std::mt19937_64& rng) {
  auto between = [&](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(rng);
  };
  if (i < shape.big_files) return between(1, shape.big_max);
  if (i % 37 == 0) return 12288 * between(1, 4);  // whole copy blocks, no short one
  // Seven in ten of the remaining files have at most 16 KiB, the others 16 to 256 KiB.
  return i % 10 < 7 ? between(1, 16 << 10) : between(16 << 10, 256 << 10);
}

}  // namespace

namespace {

// Words of eight bytes, then the bytes left over; `h` starts from the length.
uint64_t HashMore(uint64_t h, const char* data, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * 0x100000001b3ull;
    // Multiplication carries bits only upwards; the shift brings high bits back down so that they
    // affect the low ones too.
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
  return h;
}

constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

// The same hash as HashBytes, read in pieces: the test never holds a large
// file in memory, so the children it forks start small.
uint64_t HashFile(const std::string& path) {
  Host& host = SystemHost();
  int fd = host.OpenAt(ByPath(path), kOpenRead, 0);
  if (fd < 0) return 0;
  HostStat st;
  if (host.Fstat(fd, &st) != 0) {
    host.Close(fd);
    return 0;
  }
  // The length goes in first, just as in HashBytes; otherwise the two hashes of equal content
  // would differ.
  uint64_t h = kHashStart ^ static_cast<uint64_t>(st.size);
  std::vector<char> chunk(1 << 20);  // a multiple of eight: words never straddle two pieces
  size_t filled = 0;
  for (;;) {
    int64_t got = host.Read(fd, chunk.data() + filled, chunk.size() - filled);
    if (got > 0) filled += static_cast<size_t>(got);
    // A read may return less than was asked, so the chunk is filled before it is hashed. Hashing a
    // short piece in mid-file would send its odd bytes through the bytewise loop and give another
    // result than HashBytes. Only the last piece may be short.
    if (got <= 0 || filled == chunk.size()) {
      h = HashMore(h, chunk.data(), filled);
      filled = 0;
    }
    if (got <= 0) break;
  }
  host.Close(fd);
  return h;
}

}  // namespace

uint64_t HashBytes(const std::string& bytes) {
  return HashMore(kHashStart ^ bytes.size(), bytes.data(), bytes.size());
}

bool IsTempName(const std::string& name) {
  return name.starts_with(".vostrel-") && name.ends_with(".tmp");
}

bool IsLockName(const std::string& name) { return name == kLockFileName || name == kWaitFileName; }

bool IsRecordName(const std::string& name) { return IsPairRecordName(name) || IsMovesRecordName(name); }

// An empty result means that the name is not one of a file set aside; callers test for that.
std::string SetAsideFrom(const std::string& name) { return NameSetAside(name).value_or(""); }

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<HostDirEntry> entries;
  SystemHost().ListDir(dir, &entries);
  std::vector<std::string> names;
  for (const HostDirEntry& entry : entries) names.push_back(entry.name);
  return names;
}

void EmptyDir(const std::string& dir) {
  // Entries has collected the names before the first removal, so deleting does not disturb the
  // listing.
  for (const std::string& name : Entries(dir)) {
    const std::string path = JoinPath(dir, name);
    std::filesystem::remove_all(std::u8string(path.begin(), path.end()));  // UTF-8 on Win32 too
  }
}

long EnvNumber(const char* name, long fallback) {
  // An unset or empty variable gives the fallback, as does a value with anything after the number,
  // such as "200k".
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return *end == '\0' ? value : fallback;
}

void PlantedSet::Add(const std::string& from, const std::string& name, const std::string& bytes,
                     Planted planted) {
  WriteFile(JoinPath(from, name), bytes);
  // The hash comes from the bytes in memory, not from the disk, so a file that was written wrongly
  // shows up as a fault in CheckTree.
  planted.hash = HashBytes(bytes);
  planted.size = static_cast<int64_t>(bytes.size());
  files_[name] = planted;
}

// For a file that already stands in `from`: it must be complete by now, since its present content
// becomes what later checks demand. It is hashed in pieces, so a big file is never held in memory.
void PlantedSet::Register(const std::string& from, const std::string& name, Planted planted) {
  const std::string path = JoinPath(from, name);
  planted.hash = HashFile(path);
  planted.size = FileStat(path).size;
  files_[name] = planted;
}

void PlantedSet::AddPair(const std::string& from, const std::string& ticket, const std::string& data,
                         int64_t size, unsigned seed, const std::string& ticket_text) {
  // An empty data file holds back its ticket as well: both are then expected to stay in FROMDIR.
  const bool movable = size > 0;
  Add(from, data, DataBytes(static_cast<size_t>(size), seed), {Planted::Role::Data, ticket, movable});
  Add(from, ticket, ticket_text.empty() ? TicketText(data) : ticket_text,
      {Planted::Role::Ticket, data, movable});
}

void PlantedSet::AddDecoy(const std::string& where, const std::string& bytes) {
  // The walk looks decoys up by exact path, and it never meets a ".." on its way. "in/../x" must
  // therefore be stored as "x".
  const std::string path = std::filesystem::path(where).lexically_normal().string();
  MakeDirs(std::filesystem::path(path).parent_path().string());
  WriteFile(path, bytes);
  decoys_[path] = HashBytes(bytes);
}

PlantedSet PlantedSet::Build(const Layout& layout, const SetShape& shape, std::mt19937_64& rng) {
  PlantedSet set;
  auto plant = [&](const std::string& name, const std::string& bytes, Planted planted) {
    set.Add(layout.from, name, bytes, planted);
  };
  auto pair = [&](const std::string& ticket, const std::string& data, int64_t size) {
    // Each pair draws its size first and its seed second from the one generator. An extra draw, or
    // another order, changes every later file for the same starting state.
    set.AddPair(layout.from, ticket, data, size, static_cast<unsigned>(rng()));
  };
  auto ticket_only = [&](const std::string& ticket, const std::string& text) {
    plant(ticket, text, {Planted::Role::Ticket, "", false});
  };
  auto decoy = [&](const std::string& where, const std::string& bytes) { set.AddDecoy(where, bytes); };

  // With case ignored, all four fit "*.TI?".
  const char* extensions[] = {".TIC", ".tic", ".Tia", ".TI1"};
  for (int i = 0; i < shape.pairs; ++i)
    pair("T" + Digits(i, 4) + extensions[i % 4], DataName(i), DataSize(i, shape, rng));
  if (!shape.hostile) return set;

  // These tickets name data files that are never planted, so they have to stay.
  for (int i = 0; i < 4; ++i) ticket_only("N" + Digits(i, 2) + ".TIC", TicketText("NOSUCH" + Digits(i, 2) + ".ZIP"));
  for (int i = 0; i < 3; ++i) pair("E" + Digits(i, 2) + ".TIC", "EMPTY" + Digits(i, 2) + ".ZIP", 0);
  ticket_only("NOFILE.TIC", "Area NODEDIFF\r\nDesc no file line\r\n");
  // The data file's name is longer than a ticket line carries: the twelve
  // characters name no file, and the long one is not the program's to move.
  ticket_only("LONG.TIC", TicketText("LONGNAME1234.ZIP"));
  plant("LONGNAME1234.ZIP", "long name", {Planted::Role::Stray, "", false});
  const char* unsafe[] = {"../x", "..\\x", "/etc/passwd", "C:x", "sub/x", ".", "..", "*.*"};
  for (int i = 0; i < 8; ++i) ticket_only("U" + Digits(i, 2) + ".TIC", TicketText(unsafe[i]));
  // Joined to FROMDIR, the names "../x", "sub/x" and "/etc/passwd" would lead to these three
  // files. The check reports a fault if one of them vanishes or changes.
  decoy(layout.from + "/../x", "outside FROMDIR");
  decoy(layout.from + "/sub/x", "below FROMDIR");
  decoy(layout.from + "/etc/passwd", "root:x:0:0");
  plant("C:x", "a name with a colon", {Planted::Role::Stray, "", false});
  // A temporary copy left by an earlier stop: hidden, never a ticket.
  plant(".vostrel-0123456789ab.tmp", TicketText("D0001.BIN").substr(0, 20), {Planted::Role::Stray, "", false});
  plant("README.TXT", "not a ticket", {Planted::Role::Stray, "", false});
  return set;
}

int PlantedSet::movable_pairs() const {
  int count = 0;
  // Only tickets are counted, so a pair counts once and not twice.
  for (const auto& [name, planted] : files_)
    if (planted.role == Planted::Role::Ticket && planted.movable) ++count;
  return count;
}

uint64_t HashCache::HashOf(const std::string& path) {
  HostStat st;
  if (SystemHost().LstatAt(ByPath(path), &st) != 0) return 0;
  auto it = entries_.find(path);
  // A hash is reused only while identity, size and change time all agree. Rewriting a file in
  // place keeps its identity and may keep its size, but it moves the change time.
  if (it != entries_.end() && it->second.id == st.id &&
      it->second.size == static_cast<uint64_t>(st.size) && it->second.ctime_sec == st.ctime_sec &&
      it->second.ctime_nsec == st.ctime_nsec)
    return it->second.hash;
  uint64_t hash = HashFile(path);
  // The stamps were taken before the file was read, so a change made during the read shows as a
  // newer change time at the next call.
  entries_[path] = {st.id, static_cast<uint64_t>(st.size), st.ctime_sec, st.ctime_nsec, hash};
  return hash;
}

namespace {

// These are bits, joined per name: 0 is nowhere, 1 FROMDIR only, 2 TODIR only, 3 both.
constexpr int kInFrom = 1;
constexpr int kInTo = 2;

// Serves a single check: Walk on the root, then Finish. It holds references, so the set, layout,
// cache and report must outlive it.
class TreeWalk {
 public:
  TreeWalk(const PlantedSet& set, const Layout& layout, HashCache& cache, TreeReport& report)
      : set_(set), layout_(layout), cache_(cache), report_(report) {}

  void Walk(const std::string& dir) {
    for (const std::string& name : Entries(dir)) {
      std::string path = JoinPath(dir, name);
      HostStat st;
      // An entry that went away after the listing is skipped; if it was planted and is seen
      // nowhere else, Judge reports it as lost.
      if (SystemHost().LstatAt(ByPath(path), &st) != 0) continue;
      if (st.kind == FileKind::Directory) {
        // The logs directory is left out, as what stands there was not planted.
        if (path != layout_.logs) Walk(path);
        continue;
      }
      File(dir, name, path);
    }
  }

  void Finish() {
    for (const auto& [path, hash] : set_.decoys())
      if (!seen_decoys_.count(path)) Fault("a file outside FROMDIR and TODIR is gone: " + path);
    // Judging waits for the end of the walk because a ticket's verdict depends on its partner,
    // which may stand in a directory visited later.
    for (const auto& [name, planted] : set_.files()) Judge(name, planted);
  }

 private:
  void Fault(const std::string& text) { report_.faults.push_back(text); }

  void File(const std::string& dir, const std::string& name, const std::string& path) {
    if (const std::string from = SetAsideFrom(name); !from.empty()) {
      // Still the file of that name, whole; the next run puts it back or
      // removes it.
      ++report_.set_aside;
      auto it = set_.files().find(from);
      // The listing and the records are the program's own files, so they may be set aside here
      // without having been planted.
      if ((dir == layout_.cwd && from == "TICINFO.DAT") || (dir == layout_.to && IsRecordName(from))) return;
      if ((dir != layout_.from && dir != layout_.to) || it == set_.files().end())
        Fault("a file set aside that was never planted there: " + path);
      else if (cache_.HashOf(path) != it->second.hash)
        Fault("not the whole file: " + path);
      else  // a file on its way may stand only there
        places_[from] |= dir == layout_.from ? kInFrom : kInTo;
      return;
    }
    if (dir == layout_.from || dir == layout_.to) {
      auto it = set_.files().find(name);
      // Only an unplanted temporary name is excused, and only in TODIR. The one Build plants in
      // FROMDIR falls through to the hash check like any other file.
      if (dir == layout_.to && IsTempName(name) && it == set_.files().end()) {
        ++report_.temps_in_to;
        return;
      }
      if (dir == layout_.to && IsRecordName(name) && it == set_.files().end()) {
        ++report_.records_in_to;
        return;
      }
      if (IsLockName(name) && it == set_.files().end()) return;
      if (it == set_.files().end()) {
        Fault("a file that was never planted stands under a final name: " + path);
        return;
      }
      if (cache_.HashOf(path) != it->second.hash)
        Fault("not the whole file: " + path + " (planted with " + std::to_string(it->second.size) + " bytes)");
      places_[name] |= dir == layout_.from ? kInFrom : kInTo;
      return;
    }
    if (dir == layout_.cwd && name == "TICINFO.DAT") {
      report_.listing = true;
      return;
    }
    if (dir == layout_.cwd && IsTempName(name)) {
      ++report_.temps_in_cwd;
      return;
    }
    auto decoy = set_.decoys().find(path);
    if (decoy == set_.decoys().end()) {
      Fault("a file in a third place: " + path);
      return;
    }
    seen_decoys_.insert(path);
    if (cache_.HashOf(path) != decoy->second) Fault("a file outside FROMDIR and TODIR changed: " + path);
  }

  int PlacesOf(const std::string& name) const {
    auto it = places_.find(name);
    return it == places_.end() ? 0 : it->second;
  }

  void Judge(const std::string& name, const Planted& planted) {
    const int places = PlacesOf(name);
    // One line for each name, such as "D0001.BIN@3" for a data file standing in both directories.
    report_.where += name + "@" + std::to_string(places) + "\n";
    if (places == 0) {
      Fault("lost: " + name);
      return;
    }
    if (!planted.movable) {
      if (places & kInTo) Fault("moved what must stay in FROMDIR: " + name);
      return;
    }
    if (planted.role == Planted::Role::Data) {
      // A data file in both places is no fault, since a stop between copying and deleting leaves
      // that. It counts as a duplicate and, still being in FROMDIR, as pending too.
      if (places == (kInFrom | kInTo)) ++report_.duplicate_data;
      if (places & kInFrom) ++report_.pairs_pending;
      return;
    }
    const int data = PlacesOf(planted.partner);
    // The central rule: a ticket may appear in TODIR only when its data file is there. Ticket 2
    // with data 1 is a fault; ticket 1 with data 3 is not.
    if ((places & kInTo) && !(data & kInTo))
      Fault("a ticket in TODIR without its data file: " + name + " (" + planted.partner + ")");
    if (places == (kInFrom | kInTo)) ++report_.duplicate_tickets;
    // The data file has gone ahead and its ticket has not followed: counted, but not a fault. A
    // pair counts as moved only when neither file is left in FROMDIR.
    if (places == kInFrom && data == kInTo) ++report_.orphaned_tickets;
    if (places == kInTo && data == kInTo) ++report_.pairs_moved;
  }

  const PlantedSet& set_;
  const Layout& layout_;
  HashCache& cache_;
  TreeReport& report_;
  // Filled during the walk; a name that is missing here was seen nowhere, which PlacesOf gives as
  // 0.
  std::map<std::string, int> places_;
  std::set<std::string> seen_decoys_;
};

}  // namespace

TreeReport CheckTree(const PlantedSet& set, const Layout& layout, HashCache& cache) {
  TreeReport report;
  TreeWalk walk(set, layout, cache, report);
  walk.Walk(layout.root);
  walk.Finish();
  return report;
}

std::string Faults(const TreeReport& report) {
  std::string text;
  // At most twenty faults are spelled out and the rest only counted: 23 faults end with "... 3
  // more". No faults give an empty string.
  for (size_t i = 0; i < report.faults.size() && i < 20; ++i) text += "\n  " + report.faults[i];
  if (report.faults.size() > 20) text += "\n  ... " + std::to_string(report.faults.size() - 20) + " more";
  return text;
}

}  // namespace vostrel
