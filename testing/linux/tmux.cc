/*
 * Finds tmux and drives a private server through its command line. The constructor writes a
 * configuration and starts the server on its own socket; each later call is a separate tmux
 * process that reaches the same server through that socket. Captures, keys and formats all pass
 * through Tmux, which returns standard output and drops the exit status, so a failed command shows
 * only in its missing output.
 */
#include "testing/linux/tmux.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/run_program.h"

namespace vostrel {

namespace {

// Also when the tests themselves run inside tmux.
ProgramOptions OutsideTmux() {
  ProgramOptions options;
  options.env = {"TMUX="};
  return options;
}

}  // namespace

std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    // The last directory has no ':' after it. For "/usr/bin:/bin" (13 characters) end is 8, then
    // 13; start becomes 14 and the loop ends.
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

TmuxSession::TmuxSession(const std::string& tmux, const TempDir& dir, const std::string& script)
    : tmux_(tmux), socket_(dir.At("tmux.sock")) {
  std::string conf = dir.At("tmux.conf");
  // Written before the call below, as the server reads it when new-session starts it.
  WriteFile(conf, "set -g status off\nset -g default-terminal screen\nset -g remain-on-exit on\n");
  ProgramResult r = RunProgram(tmux_, {"-u", "-S", socket_, "-f", conf, "new-session", "-d", "-x",
                                       "80", "-y", "25", "sh", "-c", script},
                               OutsideTmux());
  started_ = r.exit_status == 0;
}

// Also runs when the session did not start; the result is ignored.
TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

std::string TmuxSession::Tmux(std::vector<std::string> args) const {
  args.insert(args.begin(), {"-u", "-S", socket_});
  return RunProgram(tmux_, args, OutsideTmux()).out;
}

std::string TmuxSession::Capture() const { return Tmux({"capture-pane", "-p", "-e", "-N"}); }

// Captures at least once, even with seconds at 0, and then about every 50 ms. The search covers
// the escape sequences too, so text with a colour change inside it is not found. A timeout is no
// error here: the caller has to check the returned screen.
std::string TmuxSession::WaitFor(const std::string& text, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string screen = Capture();
  while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = Capture();
  }
  return screen;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

std::string TmuxSession::Cursor() const { return Format("#{cursor_flag} #{cursor_y} #{cursor_x}"); }

std::string TmuxSession::Format(const std::string& format) const {
  std::string out = Tmux({"display-message", "-p", format});
  // Drops the one line end that tmux prints after the message.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace vostrel
