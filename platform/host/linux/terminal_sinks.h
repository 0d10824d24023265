#pragma once

#include <memory>

#include "platform/screen/console.h"

namespace vostrel {

// A sink that shows the model in the top-left 80 by 25 cells of the terminal
// on `fd` with VT escapes, sending only the cells that changed, in one write
// per flush.
std::unique_ptr<ConsoleSink> MakeScreenSink(int fd);

// The plain sink writing to `fd`.
std::unique_ptr<ConsoleSink> MakePlainSink(int fd);

}  // namespace vostrel
