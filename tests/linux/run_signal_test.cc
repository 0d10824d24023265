// Whole runs stopped by a signal (POSIX: SIGINT, SIGTERM, SIGHUP).
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "testing/scenario.h"

namespace vostrel {
namespace {

// Blocks the program on a full output pipe once it is moving tickets, then
// sends `signal`: the run must stop at its next step and end by that signal.
ProgramResult RunStoppedBy(Scenario& s, int signal, const std::string& from, const std::string& to,
                           bool& sent) {
  ProgramOptions options;
  options.while_running = [&](pid_t pid, int out_fd) {
    for (int i = 0; i < 2000; ++i) {
      int pending = 0;
      ioctl(out_fd, FIONREAD, &pending);
      if (pending >= 60000) break;
      usleep(5000);
    }
    sent = kill(pid, signal) == 0;
  };
  return s.Run({from, to}, options);  // renames: quick, and plenty of output
}

using StopTest = Scenario;

TEST_F(StopTest, SignalsStopTheRunAndEndItBySignal) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string from = dir_.MakeDir("in" + std::to_string(signal));
    const std::string to = dir_.MakeDir("out" + std::to_string(signal));
    for (int i = 0; i < 400; ++i) {
      dir_.Make("in" + std::to_string(signal) + "/t" + std::to_string(i) + ".tic",
                TicketText("D" + std::to_string(i) + ".BIN"));
      dir_.Make("in" + std::to_string(signal) + "/D" + std::to_string(i) + ".BIN", "data");
    }
    bool sent = false;
    ProgramResult r = RunStoppedBy(*this, signal, from, to, sent);
    ASSERT_TRUE(sent);
    EXPECT_EQ(r.signal, signal) << r.err;
    EXPECT_NE(r.out.find("*Break*"), std::string::npos);
    EXPECT_EQ(r.out.find("Hit any key"), std::string::npos);  // output is redirected
    EXPECT_TRUE(Listed());
    EXPECT_TRUE(PathExists(from + "/t399.tic"));  // stopped before the end
  }
}

}  // namespace
}  // namespace vostrel
