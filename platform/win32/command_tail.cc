#include "platform/command_tail.h"

#include <windows.h>

namespace vostrel {

// The C run-time's argv would split on quotes and turn the words into the
// ANSI code page; the command line itself keeps every word as typed.
std::vector<std::string> CommandArguments(int, char**) {
  const wchar_t* line = GetCommandLineW();
  std::u16string text;
  for (const wchar_t* p = line; p != nullptr && *p != L'\0'; ++p) text.push_back(static_cast<char16_t>(*p));
  return WordsAfterProgramName(text);
}

}  // namespace vostrel
