/*
 * Runs the program under test as a child process while the test goes on beside it. StartedRun
 * spawns it with standard output and error going to two files in the logs directory, and Wait
 * polls for its end and then reads both back. Writer runs a body on a second thread until told to
 * stop, and the Await functions let such a thread poll a directory or path until something
 * appears, time runs out or the stop flag is set.
 */
#include "tests/linux/live_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "testing/test_files.h"
#include "tests/reliability_tree.h"

extern char** environ;

namespace vostrel {

void Pause(long us) {
  // Split because tv_nsec must stay below one second: 1500000 us gives 1 s and 500000000 ns.
  timespec t{us / 1000000, (us % 1000000) * 1000};
  // An interrupted nanosleep stores the time left in t, so the loop sleeps only the remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

StartedRun::StartedRun(const std::vector<std::string>& args, const std::string& cwd,
                       const std::string& logs, const std::string& tag)
    : out_(logs + "/" + tag + ".out"), err_(logs + "/" + tag + ".err") {
  std::vector<char*> argv{const_cast<char*>(VOSTREL_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // File actions run in the order added, so relative log paths are opened from the parent's
  // directory, before this change to cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const int error = posix_spawn(&pid_, VOSTREL_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("posix_spawn failed");
}

StartedRun::~StartedRun() {
  // Wait sets pid_ to -1 once done, so a reaped process number, which the system may reuse, is not
  // killed here.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

ChildEnd StartedRun::Wait(long limit_ms) {
  ChildEnd end;
  if (pid_ <= 0) return end;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) break;
    if (got < 0 && errno != EINTR) break;
    // Checked only after waitpid found the child still running, so one that has already ended is
    // not reported as late.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "a run did not end within " << limit_ms << " ms: killed";
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    Pause(200);
  }
  pid_ = -1;
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.out = ReadFile(out_);
  end.err = ReadFile(err_);
  return end;
}

Writer::Writer(std::function<void(const std::atomic<bool>& stop)> body)
    : thread_([this, body = std::move(body)] { body(stop_); }) {}

void Writer::Stop() {
  // Set before the join, which blocks until the body returns; a body that ignores the flag holds
  // up the caller.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string TempCopyIn(const std::string& dir) {
  for (const std::string& name : Entries(dir))
    if (IsTempName(name)) return name;
  return "";
}

// False means either the limit passed or stop was set; a caller that must tell them apart has to
// look at stop.
bool AwaitTempCopy(const std::string& dir, long limit_us, const std::atomic<bool>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(limit_us);
  while (!stop && std::chrono::steady_clock::now() < deadline) {
    if (!TempCopyIn(dir).empty()) return true;
    Pause(50);
  }
  return false;
}

}  // namespace vostrel

namespace vostrel {

bool AwaitPath(const std::string& path, long limit_us, const std::atomic<bool>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(limit_us);
  while (!stop && std::chrono::steady_clock::now() < deadline) {
    if (PathExists(path)) return true;
    Pause(20);
  }
  return false;
}

}  // namespace vostrel
