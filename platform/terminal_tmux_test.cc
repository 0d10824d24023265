// Runs the console demo in a real terminal, a detached tmux session of 80 by
// 25 cells, and compares what tmux shows with the console model.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "testing/test_files.h"
#include "testing/vt_model.h"
#include "tests/console_demo/demo_drawing.h"

namespace vostrel {
namespace {

constexpr int kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs a program without a shell and returns its exit status and output.
Outcome Run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    unsetenv("TMUX");  // also when the tests themselves run inside tmux
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
    if (got > 0) outcome.out.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// A tmux server of our own on a socket in a temporary directory, killed
// however the test ends.
class TmuxServer {
 public:
  TmuxServer(std::string tmux, const TempDir& dir) : tmux_(std::move(tmux)), socket_(dir.At("tmux.sock")) {}
  ~TmuxServer() { Tmux({"kill-server"}); }
  Outcome Tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {tmux_, "-u", "-S", socket_});
    return Run(args);
  }

 private:
  std::string tmux_;
  std::string socket_;
};

TEST(TerminalTmuxTest, DemoShowsTheModelsGlyphsAndColoursAndLeavesTheCursorAfterIt) {
#ifndef VOSTREL_CONSOLE_DEMO
  GTEST_SKIP() << "the console demo is not built";
#else
  std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed: the real-terminal test is skipped";
  TempDir dir;
  std::string conf = dir.Make("tmux.conf", "set -g status off\nset -g default-terminal screen\n");
  TmuxServer server(tmux, dir);
  // The shell writes a mark after the demo ends, where a prompt would appear.
  Outcome started = server.Tmux({"-f", conf, "new-session", "-d", "-x", "80", "-y", "25", "sh", "-c",
                                 "\"$0\"; printf END; exec sleep 600", VOSTREL_CONSOLE_DEMO});
  ASSERT_EQ(0, started.status) << "tmux did not start";

  std::string screen;
  for (int i = 0; i < 400 && screen.find("END") == std::string::npos; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = server.Tmux({"capture-pane", "-p", "-e", "-N"}).out;
  }
  ASSERT_NE(std::string::npos, screen.find("END")) << "the demo did not finish:\n" << screen;
  Outcome cursor = server.Tmux({"display-message", "-p", "#{cursor_flag} #{cursor_y} #{cursor_x}"});

  Console model;
  DrawDemo(model);
  int mark_row = model.CursorRow(), mark_col = model.CursorCol();

  if (!screen.empty() && screen.back() == '\n') screen.pop_back();
  std::string lines;
  for (char c : screen) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  VtModel vt(25, 80);
  vt.Feed(lines);
  ASSERT_TRUE(vt.Problems().empty()) << vt.Problems().front();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (row == mark_row && col >= mark_col && col < mark_col + 3) continue;
      const Cell& cell = model.At(row, col);
      VtModel::Cell want{Cp437ToUnicode(cell.ch), kAnsi[cell.attr & 15], kAnsi[(cell.attr >> 4) & 7],
                         (cell.attr & 0x80) != 0};
      ASSERT_EQ(want, vt.At(row, col)) << "row " << row << ", column " << col << "; tmux shows:\n"
                                       << screen;
    }
  }
  // The colours were reset before the mark, and the cursor is shown after it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((VtModel::Cell{static_cast<char32_t>("END"[i]), -1, -1, false}), vt.At(mark_row, mark_col + i));
  }
  EXPECT_EQ("1 " + std::to_string(mark_row - 1) + " " + std::to_string(mark_col + 2) + "\n", cursor.out);
#endif
}

}  // namespace
}  // namespace vostrel
