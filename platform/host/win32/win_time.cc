/*
 * Shifts times between the 1601 and 1970 epochs in 64-bit integer arithmetic.
 */
#include "platform/host/win32/win_time.h"

namespace vostrel {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kEpochDifference = 116'444'736'000'000'000;  // 1601 to 1970, in ticks

}  // namespace

UnixTime UnixFromFileTime(int64_t ticks) {
  int64_t since_1970 = ticks - kEpochDifference;
  int64_t sec = since_1970 / kTicksPerSecond;
  int64_t rest = since_1970 % kTicksPerSecond;
  // Division rounds toward zero: one tick before 1970 gives sec 0, rest -1, and leaves here as sec
  // -1 with 999999900 ns.
  if (rest < 0) {  // before 1970: the nanoseconds stay positive
    rest += kTicksPerSecond;
    --sec;
  }
  return UnixTime{sec, rest * 100};
}

int64_t FileTimeFromUnix(int64_t sec, int64_t nsec) {
  return kEpochDifference + sec * kTicksPerSecond + nsec / 100;
}

}  // namespace vostrel
