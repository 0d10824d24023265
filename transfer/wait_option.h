#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vostrel {

// "--wait SECONDS" (or "--wait=SECONDS"), given before the two directories:
// how long a run waits for another run that holds them before it gives up
// (error 24). Without it a run waits for as long as the other takes.
//
// Reads the option at arguments[at]: the number of arguments it took (2 or
// 1), 0 when arguments[at] is not this option, or -1 with `error` set when
// its value is no whole number of seconds.
int ReadWaitOption(const std::vector<std::string>& arguments, std::size_t at,
                   std::chrono::milliseconds& limit, std::string& error);

}  // namespace vostrel
