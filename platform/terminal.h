#pragma once

#include <memory>

#include "platform/console.h"

namespace vostrel {

// The sink for standard output: the screen when it is a terminal that can
// show 80 by 25 cells (TERM set and not "dumb"), the plain stream otherwise.
std::unique_ptr<ConsoleSink> OpenStandardOutput();

// A sink that shows the model in the top-left 80 by 25 cells of the terminal
// on `fd`, sending only the cells that changed, in one write per flush.
std::unique_ptr<ConsoleSink> MakeScreenSink(int fd);

// A sink that writes printed bytes to `fd` as they are, with CR LF line ends.
std::unique_ptr<ConsoleSink> MakePlainSink(int fd);

// True when both standard input and standard output are terminals.
bool StandardStreamsInteractive();

// Drops the keys typed so far, then waits for one key with the terminal in raw
// mode and restores its settings; returns early when a stop signal arrives.
void DiscardKeysAndWaitForKey();

}  // namespace vostrel
