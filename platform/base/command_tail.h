#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// The words the program was started with, after its own name. POSIX: argv as
// the shell split it. Win32: the command line as the console hands it over,
// split on blanks and tabs only, in UTF-8; quotes group nothing there and stay
// part of the words, as the program's own rule for its arguments has it.
std::vector<std::string> CommandArguments(int argc, char** argv);

// The split of a whole Win32 command line: the program's name skipped (in
// quotes when it holds blanks, as Windows writes it), then the words between
// runs of blanks and tabs, each converted to UTF-8.
std::vector<std::string> WordsAfterProgramName(std::u16string_view command_line);

}  // namespace vostrel
