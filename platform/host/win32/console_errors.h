#pragma once

#include <string>

namespace vostrel {

// Fails with the numbered error for Win32 error `code` (GetLastError) met by
// the console or the standard streams; a broken pipe (ERROR_NO_DATA) is an
// ordinary write error like any other.
[[noreturn]] void FailConsole(unsigned long code, std::string operation);

}  // namespace vostrel
