#include "transfer/wait_option.h"

#include <string_view>

namespace vostrel {

namespace {

constexpr std::string_view kName = "--wait";
// Nine digits: over thirty years, and never an overflow.
constexpr std::size_t kMostDigits = 9;

}  // namespace

int ReadWaitOption(const std::vector<std::string>& arguments, std::size_t at,
                   std::chrono::milliseconds& limit, std::string& error) {
  if (at >= arguments.size()) return 0;
  const std::string& word = arguments[at];
  std::string_view value;
  int taken;
  if (word == kName) {
    if (at + 1 >= arguments.size()) {
      error = "--wait needs a number of seconds";
      return -1;
    }
    value = arguments[at + 1];
    taken = 2;
  } else if (word.size() > kName.size() && word.compare(0, kName.size(), kName) == 0 &&
             word[kName.size()] == '=') {
    value = std::string_view(word).substr(kName.size() + 1);
    taken = 1;
  } else {
    return 0;
  }
  long long seconds = 0;
  bool digits = !value.empty() && value.size() <= kMostDigits;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) seconds = seconds * 10 + (c - '0');
  }
  if (!digits) {
    error = "--wait takes a whole number of seconds (0 to 999999999), not \"" + std::string(value) + "\"";
    return -1;
  }
  limit = std::chrono::seconds(seconds);
  return taken;
}

}  // namespace vostrel
