#include "platform/host/win32/console_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/base/errors.h"

namespace vostrel {
namespace {

// The console reads Win32's codes as the file host does; what the file host
// has no name for is an I/O error of the device, never "unknown".
TEST(ConsoleErrorsTest, CodesAreReadAsTheFileHostReadsThem) {
  struct Case {
    unsigned long code;
    Err error;
    const char* reason;
  };
  const Case cases[] = {
      {ERROR_NO_DATA, Err::PathFileAccessError, "Broken pipe"},
      {ERROR_DISK_FULL, Err::DiskFull, "No space left on device"},
      {ERROR_ACCESS_DENIED, Err::PermissionDenied, "Permission denied"},
      {ERROR_SHARING_VIOLATION, Err::PathFileAccessError, "Resource temporarily unavailable"},
      {ERROR_WRITE_PROTECT, Err::PermissionDenied, "Read-only file system"},
      {12345, Err::DeviceIOError, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      FailConsole(c.code, "cannot write to the console");
      ADD_FAILURE() << "no failure";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), c.error);
      EXPECT_EQ(error.reason(), c.reason);
    }
  }
}

}  // namespace
}  // namespace vostrel
