#include "platform/win32/console_errors.h"

#include <windows.h>

#include <utility>

#include "platform/errors.h"
#include "platform/host_errors.h"

namespace vostrel {

namespace {

// The few reasons a console or standard-stream call gives, as the portable
// errors; what else it may say is an I/O error of the device.
int ConsoleHostError(unsigned long code) {
  switch (code) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE: return kBrokenPipe;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kNoSpace;
    case ERROR_ACCESS_DENIED: return kAccess;
    case ERROR_INVALID_HANDLE: return kBadHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return kNoMemory;
    case ERROR_INVALID_PARAMETER: return kInvalid;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return kWouldBlock;
    case ERROR_OPERATION_ABORTED: return kInterrupted;
    default: return kIO;
  }
}

}  // namespace

void FailConsole(unsigned long code, std::string operation) {
  FailHost(ConsoleHostError(code), std::move(operation));
}

}  // namespace vostrel
