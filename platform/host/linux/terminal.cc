/*
 * Picks the sink for standard output and deals directly with the terminal for messages and a key
 * wait. OpenStandardOutput draws the screen only where CanShowScreen accepts the descriptor, and
 * otherwise sends plain bytes through WriteAll. The key wait changes the terminal's settings for
 * its own duration and looks at PendingStop when a signal interrupts it.
 */
#include "platform/screen/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/screen/plain_sink.h"
#include "platform/host/linux/host_errno.h"
#include "platform/host/linux/plain_write.h"
#include "platform/host/linux/terminal_sinks.h"
#include "platform/base/signals.h"

namespace vostrel {

namespace {

// A terminal that can show the whole screen: TERM names a real one and the
// window has room for 80 by 25 cells.
bool CanShowScreen(int fd) {
  if (!isatty(fd)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  // A terminal that reports 0 by 0 passes the ioctl but fails here, so it gets plain output.
  return size.ws_col >= Console::kCols && size.ws_row >= Console::kRows;
}

// Puts the saved settings back however the wait ends.
class SettingsRestorer {
 public:
  SettingsRestorer(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~SettingsRestorer() { tcsetattr(fd_, TCSANOW, &saved_); }
  SettingsRestorer(const SettingsRestorer&) = delete;
  SettingsRestorer& operator=(const SettingsRestorer&) = delete;

 private:
  int fd_;
  termios saved_;
};

}  // namespace

std::unique_ptr<ConsoleSink> MakePlainSink(int fd) {
  return MakePlainSink([fd](std::string_view bytes, const char* operation) { WriteAll(fd, bytes, operation); });
}

std::unique_ptr<ConsoleSink> OpenStandardOutput() {
  if (CanShowScreen(STDOUT_FILENO)) return MakeScreenSink(STDOUT_FILENO);
  return MakePlainSink(STDOUT_FILENO);
}

void WriteMessageLine(std::string_view line) {
  // A view need not end in a null byte, so its length goes in as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

bool StandardStreamsInteractive() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

void DiscardKeysAndWaitForKey() {
  termios saved = {};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    FailErrno("cannot read the settings of the terminal on standard input");
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  termios raw = saved;
  // ISIG is left as it was, so where it is set Ctrl-C still raises SIGINT during the wait.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    FailErrno("cannot set up the terminal on standard input to wait for a key");
  }
  // Built only after the change succeeded; every return below then restores `saved`.
  SettingsRestorer restore(STDIN_FILENO, saved);
  char key = 0;
  for (;;) {
    ssize_t got = read(STDIN_FILENO, &key, 1);
    if (got >= 0) return;  // a key, or the end of the input
    if (errno != EINTR) FailErrno("cannot read a key from standard input");
    // Other signals just restart the read; a stop returns with its flag still set for the caller.
    if (PendingStop() != 0) return;
  }
}

}  // namespace vostrel
