#include "platform/base/command_tail.h"

#include <windows.h>

#include "platform/host/win32/win_text.h"

namespace vostrel {

// The C run-time's argv would split on quotes and turn the words into the
// ANSI code page; the command line itself keeps every word as typed.
std::vector<std::string> CommandArguments(int, char**) {
  const wchar_t* line = GetCommandLineW();
  return WordsAfterProgramName(AsUtf16(line != nullptr ? line : L""));
}

}  // namespace vostrel
