#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vostrel {

// The value of "--wait SECONDS" (or "--wait=SECONDS"): how long a run waits
// for another run that holds its directories before it gives up (error 24).
// Sets `limit` and answers "", or answers why `value` is no whole number of
// seconds.
std::string ReadWaitSeconds(std::string_view value, std::chrono::milliseconds& limit);

}  // namespace vostrel
