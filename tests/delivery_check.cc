/*
 * Acts as the other programs around a run and judges the result with gtest expectations that do
 * not stop the test. Consume adds to delivered_ and Resend to resent_, and ExpectEachDeliveredOnce
 * reads both, so one object must serve a whole trial and Consume must follow the last run before
 * the final check.
 */
#include "tests/delivery_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/reliability_tree.h"

namespace vostrel {

namespace {

// Removes a delivered file as a tosser does, read-only or not (a Win32 host
// refuses to remove a read-only file).
void Take(const std::string& path) {
  SetMode(path, 0644);
  std::filesystem::remove(path);
}

}  // namespace

void PlantInbound(TempDir& root, const std::vector<PlantedPair>& pairs) {
  for (const char* dir : {"in", "out"}) {
    if (!root.Exists(dir)) continue;
    for (const std::string& name : Entries(root.At(dir))) SetMode(root.At(dir) + "/" + name, 0644);
    std::filesystem::remove_all(root.At(dir));
  }
  // On a first trial there is no listing yet; remove then just returns false.
  std::filesystem::remove(root.At("TICINFO.DAT"));
  root.MakeDir("out");
  for (const PlantedPair& pair : pairs) {
    root.Make("in/" + pair.ticket, pair.ticket_bytes);
    root.Make("in/" + pair.data, pair.data_bytes);
  }
  root.Make("in/c.tic", TicketText("C.ARJ"));
}

void DeliveryCheck::Consume() {
  for (const PlantedPair& pair : pairs_) {
    // The ticket decides: a data file standing in TODIR without it is left for the next run to
    // deal with.
    if (!root_.Exists("out/" + pair.ticket)) continue;
    // Counts add up over calls, so a ticket taken after the kill and delivered again by the next
    // run shows as 2.
    ++delivered_[pair.ticket];
    EXPECT_EQ(root_.Read("out/" + pair.ticket), pair.ticket_bytes) << pair.ticket;
    EXPECT_TRUE(root_.Exists("out/" + pair.data)) << pair.ticket << " delivered without its data file";
    if (root_.Exists("out/" + pair.data)) {
      EXPECT_EQ(root_.Read("out/" + pair.data), pair.data_bytes) << pair.ticket << " delivered beside another file";
      Take(root_.At("out/" + pair.data));
    }
    // Taking the ticket away frees its name, so a second delivery is seen as a new one.
    Take(root_.At("out/" + pair.ticket));
  }
}

void DeliveryCheck::Resend() {
  for (const PlantedPair& pair : pairs_) {
    if (root_.Exists("in/" + pair.data)) continue;
    // These bytes differ from the planted ones, so a mix-up of the two files shows in either
    // directory.
    root_.Make("in/" + pair.data, "sent again: " + pair.data);
    resent_.insert(pair.data);
  }
}

void DeliveryCheck::ExpectEachDeliveredOnce() {
  for (const PlantedPair& pair : pairs_) {
    // A ticket that never came has no entry yet, and the lookup makes one with 0, which fails here
    // as well.
    EXPECT_EQ(delivered_[pair.ticket], 1) << pair.ticket << " reached TODIR that many times";
    EXPECT_FALSE(root_.Exists("in/" + pair.ticket)) << pair.ticket << " left in FROMDIR";
    if (resent_.count(pair.data)) {
      EXPECT_EQ(root_.Read("in/" + pair.data), "sent again: " + pair.data) << "what came again is lost";
    } else {
      EXPECT_FALSE(root_.Exists("in/" + pair.data)) << pair.data << " left in FROMDIR";
    }
  }
  for (const char* dir : {"in", "out"})
    for (const std::string& name : Entries(root_.At(dir)))
      EXPECT_TRUE(!IsRecordName(name) && SetAsideFrom(name).empty()) << dir << "/" << name;
}

}  // namespace vostrel
