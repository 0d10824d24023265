#include "platform/base/signals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace vostrel {

namespace {

volatile sig_atomic_t pending_stop = 0;

extern "C" void NoteStop(int signal) {
  if (pending_stop == 0) pending_stop = signal;
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action = {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns to look at the flag
  static_assert(kStopHangUp == SIGHUP && kStopInterrupt == SIGINT && kStopTerminate == SIGTERM);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader that goes away (`vostrel in out | head`) makes the next write
  // fail with EPIPE, which ends the run through its error exit, files closed
  // and temporary copies removed, instead of killing it between two steps.
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) makes a write past it fail with EFBIG,
  // a full disk's error 61 with the copy discarded, instead of killing the
  // process with its temporary copy left behind.
  signal(SIGXFSZ, SIG_IGN);
}

int PendingStop() { return pending_stop; }

void ClearPendingStop() { pending_stop = 0; }

void EndByStop(int kind) {
  const int signal = kind;  // stop kinds are the signal numbers here
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // only reached when the signal is ignored by force
}

}  // namespace vostrel
