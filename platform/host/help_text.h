#pragma once

namespace vostrel {

// What `vostrel --help` prints: the host's own words for its paths, its
// stops and its manual (platform/host/linux/, platform/host/win32/).
extern const char kHelpText[];

}  // namespace vostrel
