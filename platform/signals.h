#pragma once

namespace vostrel {

// SIGINT (Ctrl-Break at the terminal), SIGTERM and SIGHUP only set a flag; the
// program's logic looks at it before every step and stops there. SIGPIPE and
// SIGXFSZ are ignored, so a write to a vanished reader, or past a file-size
// limit, fails like any other write.
void InstallStopHandlers();

// The stop signal that arrived first, or 0.
int PendingStop();

// Forgets a pending stop (tests run several runs in one process).
void ClearPendingStop();

// Ends the process by `signal` with its default disposition, so that a
// calling shell sees the signal and stops too.
[[noreturn]] void EndBySignal(int signal);

}  // namespace vostrel
