#pragma once

namespace vostrel {

// The event (a HANDLE) that is set when the first stop arrives, so that a
// wait can end on it; null before InstallStopHandlers.
void* StopEvent();

}  // namespace vostrel
