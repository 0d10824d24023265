#pragma once

#include <memory>
#include <string_view>

#include "platform/screen/console.h"

namespace vostrel {

// The sink for standard output: the screen when it is a terminal or console
// that can show 80 by 25 cells, the plain stream otherwise.
std::unique_ptr<ConsoleSink> OpenStandardOutput();

// True when both standard input and standard output are terminals (consoles).
bool StandardStreamsInteractive();

// Writes one line of the program's messages (UTF-8 on Windows, the host's
// bytes elsewhere) to standard error. A Windows console is given its
// characters, which its code page would otherwise misread.
void WriteMessageLine(std::string_view line);

// Drops the keys typed so far, then waits for one key, leaving the terminal's
// settings as they were; returns early when a stop arrives.
void DiscardKeysAndWaitForKey();

}  // namespace vostrel
