#pragma once

#include <cstdint>
#include <ctime>

namespace vostrel {

// This process's id, as `ps` and the host's tools show it.
uint64_t CurrentProcessId();

// `when` in the host's local time zone.
std::tm LocalTime(std::time_t when);

}  // namespace vostrel
