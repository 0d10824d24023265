#include "platform/screen/terminal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/screen/console.h"
#include "platform/host/linux/terminal_sinks.h"
#include "platform/base/signals.h"

namespace vostrel {
namespace {

std::string WrittenTo(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  off_t at = 0;
  while ((got = pread(fd, buffer, sizeof buffer, at)) > 0) {
    bytes.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return bytes;
}

TEST(PlainSinkTest, WritesThePrintedBytesWithCrLfAndNothingForScreenOperations) {
  int fd = memfd_create("plain", 0);
  auto sink = MakePlainSink(fd);
  Console console(sink.get());
  console.ClearWindow();
  console.SetColors(15, 4);
  console.SetWindow(10, 23);
  console.MoveCursor(12, 74);
  console.PrintLine("ab");
  console.MoveCursor(12, 79);
  console.Print(std::string(85, 'x'));  // neither the line end first nor the wrap
  console.PrintNumber(-7);
  console.Print(std::string("\x0c\x07\t\r\n\x00\xDB", 7));
  console.PrintLine("");
  EXPECT_EQ("", WrittenTo(fd));  // gathered until a flush
  console.Flush();
  EXPECT_EQ("ab\r\n" + std::string(85, 'x') + "-7 " + std::string("\x0c\x07\t\r\n\x00\xDB", 7) + "\r\n",
            WrittenTo(fd));
  console.Release();
  close(fd);
}

TEST(PlainSinkTest, LargeOutputKeepsItsOrderAcrossTheBuffer) {
  int fd = memfd_create("plain", 0);
  auto sink = MakePlainSink(fd);
  Console console(sink.get());
  std::string want;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i);
    console.PrintLine(line);
    want += line + "\r\n";
    if (i == 7000) {
      std::string big(100000, static_cast<char>('a' + i % 26));
      console.Print(big);
      want += big;
    }
  }
  EXPECT_LT(0u, WrittenTo(fd).size());  // a full buffer is written without a flush
  console.Release();
  EXPECT_EQ(want, WrittenTo(fd));
  close(fd);
}

// What a child writes through OpenStandardOutput when its standard output is
// a pseudo-terminal of `cols` by `rows` cells (or a pipe, when `cols` is 0)
// and TERM is `term` (unset when null). The child's exit status has bit 1
// set when the echo of typed keys was off while it drew, bit 2 when it was
// still off after the release.
struct Shown {
  std::string bytes;
  int status = -1;
};
Shown OutputOfChild(const char* term, unsigned short cols, unsigned short rows) {
  int master = -1, out_fd = -1, read_fd = -1;
  int pipe_fds[2] = {-1, -1};
  std::string slave_name;
  if (cols == 0) {
    if (pipe(pipe_fds) != 0) return {};
    read_fd = pipe_fds[0];
    out_fd = pipe_fds[1];
  } else {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
    slave_name = ptsname(master);
    read_fd = master;
  }
  pid_t child = fork();
  if (child == 0) {
    if (cols != 0) {
      setsid();
      out_fd = open(slave_name.c_str(), O_RDWR);
      winsize size = {rows, cols, 0, 0};
      if (out_fd < 0 || ioctl(out_fd, TIOCSWINSZ, &size) != 0) _exit(10);
      termios settings = {};
      tcgetattr(out_fd, &settings);
      settings.c_lflag |= ECHO;
      settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(out_fd, TCSANOW, &settings);
    }
    dup2(out_fd, STDOUT_FILENO);
    if (term != nullptr) {
      setenv("TERM", term, 1);
    } else {
      unsetenv("TERM");
    }
    auto sink = OpenStandardOutput();
    Console console(sink.get());
    console.Print("x");
    console.Flush();
    termios during = {}, after = {};
    if (tcgetattr(STDOUT_FILENO, &during) != 0) _exit(0);  // a pipe has no echo
    console.Release();
    tcgetattr(STDOUT_FILENO, &after);
    _exit(((during.c_lflag & ECHO) == 0 ? 1 : 0) | ((after.c_lflag & ECHO) == 0 ? 2 : 0));
  }
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  // Read until the child has closed its end (EOF on a pipe, EIO on a terminal).
  Shown shown;
  char buffer[65536];
  ssize_t got;
  while ((got = read(read_fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) shown.bytes.append(buffer, static_cast<size_t>(got));
  }
  close(read_fd);
  int status = 0;
  waitpid(child, &status, 0);
  shown.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}

TEST(StandardOutputTest, ScreenOnlyOnARealTerminalWithRoomForTheWholeScreen) {
  struct Case {
    const char* what;
    const char* term;
    unsigned short cols, rows;
    bool screen;
  };
  const Case cases[] = {
      {"80 by 25", "screen", 80, 25, true},
      {"larger", "xterm", 132, 50, true},
      {"TERM dumb", "dumb", 80, 25, false},
      {"TERM empty", "", 80, 25, false},
      {"TERM unset", nullptr, 80, 25, false},
      {"79 columns", "screen", 79, 25, false},
      {"24 rows", "screen", 80, 24, false},
      {"a pipe", "screen", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shown shown = OutputOfChild(c.term, c.cols, c.rows);
    EXPECT_EQ(c.screen ? 1 : 0, shown.status) << "1: echo off while drawing, 2: echo still off after";
    if (c.screen) {
      EXPECT_EQ(0u, shown.bytes.rfind("\x1b[?25l", 0)) << shown.bytes;  // hides the cursor first
      EXPECT_NE(std::string::npos, shown.bytes.find("\x1b[?25h"));
    } else {
      EXPECT_EQ("x", shown.bytes);
    }
  }
}

// Runs DiscardKeysAndWaitForKey in a child whose standard input is a fresh
// pseudo-terminal with keys typed ahead, waits until the child has the
// terminal in raw mode, then calls `wake` until the child ends (a signal may
// land just before the read, so a stop is sent again). The child checks that
// the settings came back and that the typed-ahead keys were dropped.
void WaitInChild(const std::function<void(int master, pid_t child, int attempt)>& wake) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  std::string slave_name = ptsname(master);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0 || dup2(slave, STDIN_FILENO) < 0) _exit(10);
    termios before = {};
    tcgetattr(STDIN_FILENO, &before);
    before.c_lflag |= ICANON | ECHO;
    tcsetattr(STDIN_FILENO, TCSANOW, &before);
    if (write(master, "typed ahead", 11) != 11) _exit(10);
    InstallStopHandlers();
    DiscardKeysAndWaitForKey();
    termios after = {};
    tcgetattr(STDIN_FILENO, &after);
    if ((after.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO)) _exit(11);
    termios peek = after;
    peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    peek.c_cc[VMIN] = 0;
    peek.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &peek);
    char left[16];
    _exit(read(STDIN_FILENO, left, sizeof left) > 0 ? 12 : 0);
  }
  // On Linux the master reads the settings of its terminal. Bounded waits.
  bool raw = false;
  for (int i = 0; i < 2000 && !raw; ++i) {
    termios now = {};
    raw = tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0;
    if (!raw) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int status = 0;
  bool ended = false;
  for (int attempt = 0; raw && attempt < 1000 && !ended; ++attempt) {
    wake(master, child, attempt);
    for (int i = 0; i < 10 && !ended; ++i) {
      ended = waitpid(child, &status, WNOHANG) == child;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(master);
  ASSERT_TRUE(raw) << "the child never put the terminal in raw mode";
  ASSERT_TRUE(ended) << "the wait did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "10: no terminal, 11: settings not restored, 12: typed keys kept";
}

TEST(KeyboardTest, WaitDropsTypedKeysAndEndsWithTheNextKeyOrAStop) {
  {
    SCOPED_TRACE("a key");
    WaitInChild([](int master, pid_t, int attempt) {
      if (attempt == 0) {
        ASSERT_EQ(1, write(master, "k", 1));
      }
    });
  }
  {
    SCOPED_TRACE("a stop signal");
    WaitInChild([](int, pid_t child, int) { kill(child, SIGINT); });
  }
}

}  // namespace
}  // namespace vostrel
