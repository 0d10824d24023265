#pragma once

#include <ostream>

#include "platform/host/host.h"

namespace vostrel {

// What Host::UnlinkIfSameAt answered, as one value for a test to compare:
// its result (0, or minus a HostError) and, where it did not fail, what it
// found under the name.
struct Unlinked {
  int result = 0;
  NameWas was = NameWas::Removed;

  friend bool operator==(const Unlinked&, const Unlinked&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Unlinked& u) {
    if (u.result < 0) return out << "error " << -u.result;
    if (u.was == NameWas::Removed) return out << "removed";
    return out << (u.was == NameWas::OtherFile ? "other file" : "other file kept beside");
  }
};

inline Unlinked UnlinkIfSame(Host& host, const NameAt& at, const FileId& id) {
  Unlinked answer;
  answer.result = host.UnlinkIfSameAt(at, id, &answer.was);
  if (answer.result < 0) answer.was = NameWas::Removed;
  return answer;
}

inline constexpr Unlinked kRemoved{0, NameWas::Removed};
inline constexpr Unlinked kOtherFileThere{0, NameWas::OtherFile};
inline constexpr Unlinked kOtherFileKeptBeside{0, NameWas::OtherFileKeptBeside};
inline constexpr Unlinked UnlinkFailed(int host_error) { return Unlinked{-host_error, NameWas::Removed}; }

}  // namespace vostrel
