#pragma once

#include <string>
#include <vector>

#include "testing/test_files.h"

namespace vostrel {

// The tmux on PATH, or "" when there is none.
std::string FindTmux();

// A tmux server of a test's own, on a socket in a temporary directory, with
// one detached session of 80 by 25 cells; the server is killed however the
// test ends.
class TmuxSession {
 public:
  // Starts `sh -c script` in the session (TERM=screen, no status line).
  TmuxSession(const std::string& tmux, const TempDir& dir, const std::string& script);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // The pane's text, with escape sequences for colours (capture-pane -e).
  std::string Capture() const;
  // Captures until `text` shows, for at most `seconds`; returns the last capture.
  std::string WaitFor(const std::string& text, double seconds = 20) const;
  void SendKeys(const std::vector<std::string>& keys) const;
  // "flag row col" of the pane's cursor, from 0.
  std::string Cursor() const;
  // A tmux format, such as "#{pane_dead_signal}", for the pane. The pane
  // stays when its shell ends, so a test can still read it.
  std::string Format(const std::string& format) const;

 private:
  std::string Tmux(std::vector<std::string> args) const;

  std::string tmux_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace vostrel
