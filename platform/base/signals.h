#pragma once

namespace vostrel {

// Why the run was asked to stop. The numbers are POSIX's signal numbers, so
// that a stop and the signal behind it are one value on POSIX hosts.
enum StopKind : int {
  kStopHangUp = 1,      // SIGHUP; the console window closed, a log-off or shut-down (Win32)
  kStopInterrupt = 2,   // SIGINT; Ctrl-C or Ctrl-Break at the console (Win32)
  kStopTerminate = 15,  // SIGTERM
};

// A stop only sets a flag; the program's logic looks at it before every step
// and stops there. On POSIX hosts SIGPIPE and SIGXFSZ are ignored, so a write
// to a vanished reader, or past a file-size limit, fails like any other write
// (on Win32 both are ordinary write errors anyway).
void InstallStopHandlers();

// The stop (a StopKind) that arrived first, or 0.
int PendingStop();

// Forgets a pending stop (tests run several runs in one process).
void ClearPendingStop();

// Ends the process the way the host ends a process stopped by `kind`, so that
// a calling shell sees the stop and stops too: by the signal itself on POSIX,
// with STATUS_CONTROL_C_EXIT on Win32.
[[noreturn]] void EndByStop(int kind);

}  // namespace vostrel
