#pragma once

#include <cstdint>

namespace vostrel {

// Win32's error code (GetLastError) as the HostError every host reports,
// without the minus; codes with no counterpart are kOther.
int HostErrorFromWin32(uint32_t code);

// Minus the HostError for GetLastError(), for a call that just failed.
int LastHostError();

}  // namespace vostrel
