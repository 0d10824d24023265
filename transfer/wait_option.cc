/*
 * Turns the --wait value into a duration by hand, so signs, blanks and units are refused.
 */
#include "transfer/wait_option.h"

#include <cstddef>

namespace vostrel {

namespace {

// Nine digits: over thirty years, and never an overflow.
constexpr std::size_t kMostDigits = 9;

}  // namespace

std::string ReadWaitSeconds(std::string_view value, std::chrono::milliseconds& limit) {
  long long seconds = 0;
  bool digits = !value.empty() && value.size() <= kMostDigits;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    // For "12x" the sum stops at 12, but digits stays false, so limit is left untouched.
    if (digits) seconds = seconds * 10 + (c - '0');
  }
  if (!digits)
    return "--wait takes a whole number of seconds (0 to 999999999), not \"" + std::string(value) + "\"";
  limit = std::chrono::seconds(seconds);
  return "";
}

}  // namespace vostrel
