#include "platform/host/win32/console_errors.h"

#include <utility>

#include "platform/base/errors.h"
#include "platform/host/host_errors.h"
#include "platform/host/win32/win_errors.h"

namespace vostrel {

void FailConsole(unsigned long code, std::string operation) {
  // The file host's reading of the code; one it has no name for is, on the
  // console or a standard stream, an I/O error of the device.
  int error = HostErrorFromWin32(static_cast<uint32_t>(code));
  FailHost(error == kOther ? kIO : error, std::move(operation));
}

}  // namespace vostrel
