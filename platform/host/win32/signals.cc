#include "platform/base/signals.h"

#include <windows.h>

#include <atomic>

#include "platform/host/win32/stop_event.h"

namespace vostrel {

namespace {

// Windows ends the process some 5 seconds after a close, log-off or shut-down
// event, and at once when the handler returns: the handler holds on for this
// long, so that the run can stop at its next step and end by itself.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<int> pending_stop{0};
HANDLE stop_event = nullptr;

// Runs on a thread of its own that the console starts for each event.
BOOL WINAPI NoteStop(DWORD event) {
  int kind = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: kind = kStopInterrupt; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: kind = kStopHangUp; break;
    default: return FALSE;
  }
  int none = 0;
  pending_stop.compare_exchange_strong(none, kind);
  if (stop_event != nullptr) SetEvent(stop_event);
  if (kind == kStopHangUp) Sleep(kCloseGraceMs);  // ended by the run's own exit, if it is in time
  return TRUE;
}

}  // namespace

void InstallStopHandlers() {
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A parent may have started the program with Ctrl-C ignored; a stop is
  // still a stop at its next step, as with a signal handler on POSIX.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(NoteStop, TRUE);
}

int PendingStop() { return pending_stop.load(); }

void ClearPendingStop() {
  pending_stop = 0;
  if (stop_event != nullptr) ResetEvent(stop_event);
}

void* StopEvent() { return stop_event; }

// Every stop ends with the Ctrl-C status: Windows has no other for a stop,
// and a calling batch file or console sees it as an interrupted program.
void EndByStop(int) { ExitProcess(STATUS_CONTROL_C_EXIT); }

}  // namespace vostrel
