/*
 * Starts the program under test as a child process, follows it to its end and gathers how it
 * ended, its peak memory and what it printed. RunChild prepares the arguments and environment,
 * then spawns the child directly, or forks when rights must be dropped or the child traced. After
 * an optional signal, one of three wait loops reaps the child: a plain wait4, FollowTraced or
 * FollowSyscalls. The output files are read only after that, and EndedWithError judges the result.
 */
#include "tests/linux/reliability_child.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "testing/test_files.h"

extern char** environ;

namespace vostrel {

namespace {

// nanosleep writes the time left back into `t`, so a sleep cut short by a signal resumes instead
// of starting over. 1500000 us becomes 1 s and 500000000 ns.
void SleepMicroseconds(long us) {
  timespec t{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// True while the child runs; it is not reaped, so its status stays for wait4.
// The peak resident memory of a process that stands at its exit.
long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  // Also the answer when the status file cannot be opened.
  return 0;
}

// Follows a traced child to its end: lets it run, passes its signals on and
// reads its peak memory at the exit stop.
void FollowTraced(pid_t pid, int& status, rusage& usage, long& peak_kib) {
  bool started = false;
  for (;;) {
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFSTOPPED(status)) return;
    int pass = 0;
    // Only the first SIGTRAP is the exec stop. A later plain one is a real signal and goes on to
    // the child.
    if (!started && WSTOPSIG(status) == SIGTRAP) {
      started = true;  // stopped at its exec
      // The exit stop comes while the child still has its memory, so /proc can still report it.
      // EXITKILL keeps a stopped child from outliving the test.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak_kib = PeakKib(pid);
    } else {
      pass = WSTOPSIG(status);
    }
    // A signal number here delivers that signal; 0 resumes the child without one, as the exec and
    // exit stops need.
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
}

// Follows a child traced from its exec through every system call it
// enters, and kills it as it enters the one numbered `kill_at` (-1: none).
// Returns how many it entered.
long FollowSyscalls(pid_t pid, int& status, rusage& usage, long kill_at) {
  // A system call stops the child twice, on entry and on return, and `in_call` tells the two
  // apart.
  bool started = false, in_call = false;
  long calls = 0;
  for (;;) {
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFSTOPPED(status)) return calls;
    int pass = 0;
    if (!started && WSTOPSIG(status) == SIGTRAP) {
      started = true;  // stopped at its exec
      // TRACESYSGOOD sets bit 0x80 in the stop signal of system calls, so they cannot be mistaken
      // for a real SIGTRAP.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    } else if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      in_call = !in_call;
      // The old count is compared, so `kill_at` 2 kills at the third call and 3 is returned. -1
      // matches no count.
      if (in_call && calls++ == kill_at) {
        kill(pid, SIGKILL);
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        continue;
      }
    } else {
      pass = WSTOPSIG(status);
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
  }
}

bool StillRunning(pid_t pid) {
  // WNOWAIT leaves an ended child unreaped for the later wait4. With WNOHANG, si_pid stays 0 while
  // there is nothing to report.
  siginfo_t info{};
  if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

}  // namespace

ChildEnd RunChild(const std::vector<std::string>& args, const ChildPlan& plan) {
  const std::string out_path = plan.logs + "/stdout";
  const std::string err_path = plan.logs + "/stderr";
  std::vector<char*> argv{const_cast<char*>(VOSTREL_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const bool drop = plan.unprivileged && geteuid() == 0;
  // LeakSanitizer cannot run under a tracer: a traced instrumented child
  // skips its leak check (the untraced runs of the other tests make it).
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!((plan.measure_memory || plan.trace_syscalls) && std::string_view(*e).starts_with("ASAN_OPTIONS="))) env.push_back(*e);
  if ((plan.measure_memory || plan.trace_syscalls) && kSanitized) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
                  "detect_leaks=0");
  }
  // Pointers are taken only once `env` is complete, since its growth could move the strings.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const bool traced = plan.measure_memory || plan.trace_syscalls;
  if (!drop && !traced) {
    // Spawned without copying this process's pages: far cheaper when the
    // test itself has grown large, as it does under the sanitizers.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The actions run in order: the output files are opened first, so relative log paths do not
    // depend on `cwd`.
    posix_spawn_file_actions_addchdir_np(&actions, plan.cwd.c_str());
    int error = posix_spawn(&pid, VOSTREL_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn failed");
  } else if ((pid = fork()) < 0) {
    throw std::runtime_error("fork failed");
  } else if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // _exit leaves the test's own exit handlers and buffered output alone in the forked copy. Each
    // failing step has its own status, 123 to 127.
    if (in < 0 || out < 0 || err < 0) _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The user goes last, because after setuid the child may no longer change its groups.
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(124);
    if (chdir(plan.cwd.c_str()) != 0) _exit(126);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(123);
    execve(VOSTREL_BINARY, argv.data(), envp.data());
    _exit(127);
  }

  if (plan.signal != 0) {
    // A child that ends without making the path also ends this wait. It is not reaped yet, so its
    // pid cannot belong to another process when kill is called.
    if (!plan.wait_for.empty())
      while (!PathExists(plan.wait_for) && StillRunning(pid)) SleepMicroseconds(100);
    SleepMicroseconds(plan.delay_us);
    kill(pid, plan.signal);
  }
  int status = 0;
  rusage usage{};
  long peak_kib = 0;
  long syscalls = 0;
  if (plan.trace_syscalls) {
    syscalls = FollowSyscalls(pid, status, usage, plan.kill_at_syscall);
    peak_kib = usage.ru_maxrss;
  } else if (plan.measure_memory) {
    FollowTraced(pid, status, usage, peak_kib);
  } else {
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    peak_kib = usage.ru_maxrss;
  }

  ChildEnd end;
  if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.max_rss_kib = peak_kib;
  end.syscalls = syscalls;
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
    if (!line.starts_with("vostrel: warning: ")) failures.push_back(line);
    // For a last line without a newline, `stop` is the size, so this steps past the end and the
    // loop finishes.
    start = stop + 1;
  }
  const std::string text = ErrText(code);
  const std::string n = std::to_string(number);
  // Exactly one line may remain besides warnings, which also makes failures[0] valid below.
  if (end.exit_status != number || failures.size() != 1)
    return ::testing::AssertionFailure() << "exit " << end.exit_status << ", signal " << end.signal
                                         << ", wanted " << number << "; stderr:\n" << end.err;
  const std::string& line = failures[0];
  // Both endings are accepted: for error 70, "(error 70, Text)" or ": Text (error 70)".
  bool told = line.starts_with("vostrel: cannot ") &&
              (line.ends_with(" (error " + n + ", " + text + ")") ||
               line.ends_with(": " + text + " (error " + n + ")"));
  if (!told) return ::testing::AssertionFailure() << "not the error line wanted: " << line;
  return ::testing::AssertionSuccess();
}

}  // namespace vostrel
