#pragma once

#include <string_view>

namespace vostrel {

// Writes all of `bytes` to `fd`, going on after partial writes, interrupted
// writes and a full non-blocking descriptor. A failure raises the error that
// errno maps to, with `operation` saying what was being written.
void WriteAll(int fd, std::string_view bytes, const char* operation);

}  // namespace vostrel
