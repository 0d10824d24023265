#pragma once

// What another process does between a killed run and the next one, and the
// check that follows them: each ticket reaches TODIR once, beside its own
// data file, and a file that came again under a data file's name stays in
// FROMDIR as it came.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vostrel {

class TempDir;

// A ticket and its data file, as a test plants them in FROMDIR.
struct PlantedPair {
  std::string ticket, data, ticket_bytes, data_bytes;
};

// A fresh inbound in `root`: "in" holds `pairs` and a ticket c.tic whose data
// file is absent, "out" is empty (what either held goes, read-only or not),
// and no listing is left.
void PlantInbound(TempDir& root, const std::vector<PlantedPair>& pairs);

// For one trial in `root`, whose FROMDIR is "in" and TODIR "out".
class DeliveryCheck {
 public:
  DeliveryCheck(TempDir& root, const std::vector<PlantedPair>& pairs) : root_(root), pairs_(pairs) {}

  // Takes each ticket in TODIR with the data file it names, as a tosser
  // does, counting how often each ticket came.
  void Consume();
  // Writes new bytes under each data file's name that stands free in FROMDIR.
  void Resend();
  // After a last run and Consume: each ticket delivered once, nothing of its
  // pair left in FROMDIR but what was sent again, and no record of a move or
  // file set aside left in either directory.
  void ExpectEachDeliveredOnce();

 private:
  TempDir& root_;
  const std::vector<PlantedPair>& pairs_;
  std::map<std::string, int> delivered_;
  std::set<std::string> resent_;
};

}  // namespace vostrel
