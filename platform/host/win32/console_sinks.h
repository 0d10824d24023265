#pragma once

#include <memory>

#include "platform/screen/console.h"

namespace vostrel {

// True when `handle` (a HANDLE) is a console whose screen buffer has room for
// 80 by 25 cells.
bool ConsoleCanShowScreen(void* handle);

// A sink that draws the model as cells on the console `handle`, at the top
// left of its window, writing only the cells that changed at each flush.
std::unique_ptr<ConsoleSink> MakeConsoleScreenSink(void* handle);

// The plain sink writing to `handle` (a file, a pipe or a console) with
// WriteFile, bypassing the C run-time's text mode.
std::unique_ptr<ConsoleSink> MakeHandleSink(void* handle);

}  // namespace vostrel
