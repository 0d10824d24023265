#pragma once

#include <string>

namespace vostrel {

// The HostError for a POSIX errno value: the same number on Linux for every
// value HostError names, kOther for any it does not.
int HostErrorFromErrno(int error_number);

// Fails `operation` with the reason the errno of the call that just failed
// gives.
[[noreturn]] void FailErrno(std::string operation);

}  // namespace vostrel
