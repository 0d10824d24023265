#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vostrel {

// What became of a listed ticket, for the log and the dry run.
struct TicketEnd {
  enum class Way {
    Moved,        // it moved with its data file (in a dry run: it would)
    LeftWarned,   // it stays, and a warning says why
    LeftQuietly,  // it stays, for a reason only the log and the dry run tell
  };
  Way way = Way::LeftQuietly;
  std::string why;        // why it stays
  bool copied = false;    // moved by copy and delete, not by rename
  int64_t data_bytes = 0;
  int64_t ticket_bytes = 0;
  std::string data_path;  // the data file it moved with, as it was found in FROMDIR

  bool moved() const { return way == Way::Moved; }
  bool warned() const { return way == Way::LeftWarned; }

  static TicketEnd LeftQuietly(std::string because) {
    TicketEnd end;
    end.why = std::move(because);
    return end;
  }
};

}  // namespace vostrel
