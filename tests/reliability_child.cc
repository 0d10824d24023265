/*
 * Runs the built program as a child process, can send it a signal part way, and hands back how it
 * ended. RunChild forks; the child sends its output to files under plan.logs, and the parent reaps
 * it before reading those files, so the text is complete. EndedWithError then judges such a result
 * against one error code.
 */
#include "tests/reliability_child.h"

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "testing/test_files.h"

namespace vostrel {

namespace {

void SleepMicroseconds(long us) {
  timespec t{us / 1000000, (us % 1000000) * 1000};
  // An interrupted nanosleep writes the time left back into t, so each retry sleeps only the
  // remainder. 1500000 us starts as 1 s and 500000000 ns.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// True while the child runs; it is not reaped, so its status stays for wait4.
bool StillRunning(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  // With WNOHANG, waitid also returns 0 when the child has not ended, and si_pid then stays 0.
  return info.si_pid == 0;
}

}  // namespace

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Trailing text rejects the whole value: "12" gives 12, "12x" gives the fallback.
  return *end == '\0' ? value : fallback;
}

ChildEnd RunChild(const std::vector<std::string>& args, const ChildPlan& plan) {
  const std::string out_path = plan.logs + "/stdout";
  const std::string err_path = plan.logs + "/stderr";
  std::vector<char*> argv{const_cast<char*>(VOSTREL_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const bool drop = plan.unprivileged && geteuid() == 0;
  // The child's peak memory counts the pages it shares with this process
  // until its exec: give back what the heap no longer uses.
  malloc_trim(0);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The exit status tells which step failed: 125 opening, 124 dropping root, 126 chdir, 127
    // exec. _exit keeps the forked copy from flushing the test's own buffers.
    if (in < 0 || out < 0 || err < 0) _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Groups go first: once the user is no longer root, they can't be changed.
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(124);
    if (chdir(plan.cwd.c_str()) != 0) _exit(126);
    execv(VOSTREL_BINARY, argv.data());
    _exit(127);
  }

  if (plan.signal != 0) {
    if (!plan.wait_for.empty())
      while (!PathExists(plan.wait_for) && StillRunning(pid)) SleepMicroseconds(100);
    SleepMicroseconds(plan.delay_us);
    // The child has not been reaped, so its pid can't have passed to another process, even if it
    // has already ended.
    kill(pid, plan.signal);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }

  ChildEnd end;
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.max_rss_kib = usage.ru_maxrss;
  end.out = ReadFile(out_path);
  end.err = ReadFile(err_path);
  return end;
}

::testing::AssertionResult EndedWithError(const ChildEnd& end, Err code) {
  const int number = static_cast<int>(code);
  std::vector<std::string> failures;
  size_t start = 0;
  while (start < end.err.size()) {
    size_t stop = end.err.find('\n', start);
    if (stop == std::string::npos) stop = end.err.size();
    std::string line = end.err.substr(start, stop - start);
    // Warnings may accompany the failure, but exactly one other line must remain.
    if (!line.starts_with("vostrel: warning: ")) failures.push_back(line);
    start = stop + 1;
  }
  const std::string text = ErrText(code);
  const std::string n = std::to_string(number);
  if (end.exit_status != number || failures.size() != 1)
    return ::testing::AssertionFailure() << "exit " << end.exit_status << ", signal " << end.signal
                                         << ", wanted " << number << "; stderr:\n" << end.err;
  const std::string& line = failures[0];
  bool told = line.starts_with("vostrel: cannot ") &&
              (line.ends_with(" (error " + n + ", " + text + ")") ||
               line.ends_with(": " + text + " (error " + n + ")"));
  if (!told) return ::testing::AssertionFailure() << "not the error line wanted: " << line;
  return ::testing::AssertionSuccess();
}

}  // namespace vostrel
