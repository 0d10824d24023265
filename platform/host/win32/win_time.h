#pragma once

#include <cstdint>

namespace vostrel {

// Win32 keeps times as 100 ns steps since 1601-01-01 UTC; the program as
// seconds and nanoseconds since 1970-01-01 UTC.
struct UnixTime {
  int64_t sec = 0;
  int64_t nsec = 0;
};

UnixTime UnixFromFileTime(int64_t ticks);
// Nanoseconds below the 100 ns step are dropped (Win32 keeps no finer).
int64_t FileTimeFromUnix(int64_t sec, int64_t nsec);

}  // namespace vostrel
