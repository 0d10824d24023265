#pragma once

namespace vostrel {

// The one-line usage shown with a usage error.
extern const char kUsageLine[];
// What `vostrel --help` prints.
extern const char kHelpText[];
// The version CMake sets.
extern const char kVersion[];

}  // namespace vostrel
