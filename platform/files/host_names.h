#pragma once

#include <string_view>

#include "platform/host/host.h"

namespace vostrel {

// Names that Win32 does not store as given: it opens the first as a device
// wherever they stand, and trims the second, so a file could never be found
// again by the name a ticket gave it.

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (and the superscript-digit forms),
// CONIN$ and CONOUT$, in any case, with or without an extension, and with
// blanks before the extension.
bool IsDeviceName(std::string_view name);

// A name whose last character is a dot or a blank ("." and ".." excepted).
bool EndsInDotOrBlank(std::string_view name);

// True when a host with `traits` would open `name` as a device or store it
// altered; never on POSIX.
bool HostAltersName(const HostTraits& traits, std::string_view name);

// What a Win32 host is: names found in any case, drive letters, 100 ns
// stamps, the backslash, device names and trimmed names. Here rather than in
// the Win32 back end, so that a test on any host can act as one.
HostTraits Win32HostTraits();

}  // namespace vostrel
