#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/screen/console.h"

namespace vostrel {

// The host's way to the redirected output: writes all of `bytes` or raises
// the numbered error, with `operation` saying what was being written.
using WriteBytes = std::function<void(std::string_view bytes, const char* operation)>;

// A sink that sends printed bytes as they are, CP437 unchanged, with CR LF
// line ends, through `write`.
std::unique_ptr<ConsoleSink> MakePlainSink(WriteBytes write);

}  // namespace vostrel
