#pragma once

namespace vostrel {

// The one-line usage shown with a usage error.
extern const char kUsageLine[];
// The version CMake sets.
extern const char kVersion[];

}  // namespace vostrel
