#pragma once

// What a live inbound must hold after runs that raced other writers, checked
// by content: every file in FROMDIR and TODIR is one whole version that some
// writer wrote; the last version of every name is still in one of the two;
// TODIR holds only regular files; every ticket in TODIR has beside it a
// whole version of the data file it names.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/reliability_tree.h"

namespace vostrel {

// Every version of every file the test and its writers put into FROMDIR.
// Writers on other threads add versions as they write them.
class Versions {
 public:
  // `bytes` stood as `name`. A version that is not `whole` (a data file
  // still growing) may stand in FROMDIR but not beside its ticket in TODIR.
  // The latest version added for a name is the one that must survive.
  void Add(const std::string& name, const std::string& bytes, bool whole = true);
  // The same, for a ticket: the data file it names is taken from its text.
  void AddTicket(const std::string& name, const std::string& bytes);
  // The last version of `name` counts as whole after all: its writer has
  // stopped, and what it wrote is all there is.
  void MarkLastWhole(const std::string& name);
  // `name` was taken away on purpose: its last version need not survive.
  void Withdraw(const std::string& name);
  // Forgets everything (a new trial).
  void Clear();

  // Writes `bytes` to `dir/name` and adds them as a version.
  void Plant(const std::string& dir, const std::string& name, const std::string& bytes);
  void PlantTicket(const std::string& dir, const std::string& name, const std::string& bytes);

  struct Known {
    std::set<uint64_t> all, whole;
    uint64_t last = 0;
    bool ticket = false;
    bool withdrawn = false;
  };
  // A copy of what is known, taken under the lock.
  std::map<std::string, Known> Snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Known> names_;
};

// A ticket's text naming `data`, with a `Size ` line of `size` bytes when
// `size` is not negative.
std::string LiveTicket(const std::string& data, int64_t size = -1);

// The name in a ticket's first `File ` line, as the program reads it.
std::string DataNameOf(const std::string& ticket_text);

struct LiveCheck {
  std::vector<std::string> faults;
  int tickets_in_from = 0;  // tickets still waiting in FROMDIR
  int tickets_in_to = 0;
};

// Looks at FROMDIR and TODIR against what was written. Hidden files in FROMDIR
// (a writer's own temporary names) and links there are passed over.
LiveCheck CheckLive(const Versions& versions, const std::string& from, const std::string& to,
                    HashCache& cache);

// The faults as one text for an assertion message.
std::string Faults(const LiveCheck& check);

}  // namespace vostrel
