#pragma once

// The promise a run must keep whatever stops it, as a check of the disk: every
// planted file exists, whole, in FROMDIR or TODIR and nowhere else; no ticket
// stands in TODIR without its data file; nothing stands partial under a final
// name; the only strays are hidden temporary copies.

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace vostrel {

// A file the test made, and what it must still be.
struct Planted {
  enum class Role {
    Ticket,
    Data,
    Stray,  // a file in FROMDIR that is neither: it must never move
  };
  Role role = Role::Stray;
  std::string partner;   // a ticket's data file, a data file's ticket ("" when none)
  bool movable = false;  // a ticket (or data file) the program must move
  uint64_t hash = 0;
  int64_t size = 0;
};

// Where the files of one run live. `root` is walked whole: everything under
// it that is not in `from`, `to`, `cwd` (the listing) or `logs` must be a
// decoy, unchanged.
struct Layout {
  std::string root;
  std::string from;
  std::string to;
  std::string cwd;
  std::string logs;
};

// The size of a source directory the tests build.
struct SetShape {
  int pairs = 300;          // complete ticket pairs, data files of 1 byte to 256 KiB
  int big_files = 3;        // of those, this many with 1 to `big_max` bytes
  int64_t big_max = 6 << 20;
  bool hostile = true;      // tickets without data, with unsafe names, empty data files
};

// What FROMDIR held at the start, and the decoys around it.
class PlantedSet {
 public:
  // Makes the files in `layout.from` (and the decoys beside it).
  static PlantedSet Build(const Layout& layout, const SetShape& shape, std::mt19937_64& rng);

  const std::map<std::string, Planted>& files() const { return files_; }
  const std::map<std::string, uint64_t>& decoys() const { return decoys_; }
  int movable_pairs() const;

  // Writes `bytes` as `name` in FROMDIR and remembers it.
  void Add(const std::string& from, const std::string& name, const std::string& bytes, Planted planted);
  // Remembers the file `name` that the test wrote in FROMDIR itself.
  void Register(const std::string& from, const std::string& name, Planted planted);
  // A ticket (`ticket_text`, or one naming `data`) and its data file of `size`
  // bytes; an empty data file makes a pair the program passes over.
  void AddPair(const std::string& from, const std::string& ticket, const std::string& data,
               int64_t size, unsigned seed, const std::string& ticket_text = "");
  // Writes a file outside FROMDIR and TODIR that must stay as it is.
  void AddDecoy(const std::string& path, const std::string& bytes);

 private:
  std::map<std::string, Planted> files_;   // by name in FROMDIR
  std::map<std::string, uint64_t> decoys_;  // by full path
};

// A look at the tree after a run.
struct TreeReport {
  std::vector<std::string> faults;  // broken promises, one line each
  int pairs_moved = 0;              // movable pairs whole in TODIR, ticket only there
  int pairs_pending = 0;            // movable pairs whose data file is still in FROMDIR
  int orphaned_tickets = 0;         // ticket in FROMDIR only, its data file in TODIR only
  int duplicate_tickets = 0;        // the same ticket in both directories
  int duplicate_data = 0;           // the same data file in both directories
  int temps_in_to = 0;              // hidden .vostrel-*.tmp files in TODIR
  int records_in_to = 0;            // hidden .vostrel-*.pair records of pairs under way
  int temps_in_cwd = 0;             // the same beside the listing
  int set_aside = 0;                // files set aside by a removal cut short, anywhere
  bool listing = false;             // TICINFO.DAT in cwd
  std::string where;                // where every planted file stands, to see progress
};

// Remembers file hashes by identity and change time, so a look after every
// kill reads only the files that changed.
class HashCache {
 public:
  uint64_t HashOf(const std::string& path);

 private:
  struct Entry {
    FileId id;
    uint64_t size;
    int64_t ctime_sec, ctime_nsec;
    uint64_t hash;
  };
  std::map<std::string, Entry> entries_;
};

TreeReport CheckTree(const PlantedSet& set, const Layout& layout, HashCache& cache);

// The faults as one text for an assertion message.
std::string Faults(const TreeReport& report);

// True for the names of the program's hidden temporary copies.
bool IsTempName(const std::string& name);
// True for the names of the program's records of pairs under way.
bool IsRecordName(const std::string& name);
// The name a file set aside for a moment of its removal had (a run killed
// in that moment leaves it); "" for any other name.
std::string SetAsideFrom(const std::string& name);
// True for the run lock's own files, which a host that locks no directory
// (Win32) keeps in FROMDIR and TODIR.
bool IsLockName(const std::string& name);

uint64_t HashBytes(const std::string& bytes);

// The names directly in `dir`, as the host stores them ("." and ".." left out).
std::vector<std::string> Entries(const std::string& dir);
// Removes everything in `dir`, which stays; a refusal throws, failing the test.
void EmptyDir(const std::string& dir);

// A whole number from the environment, or `fallback`.
long EnvNumber(const char* name, long fallback);

}  // namespace vostrel
