#pragma once

namespace vostrel {

// The HostError for a POSIX errno value: the same number on Linux for every
// value HostError names, kOther for any it does not.
int HostErrorFromErrno(int error_number);

}  // namespace vostrel
