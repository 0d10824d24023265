// Times commands from outside and reports their peak resident memory:
//
//   bench-timer RESULT [--cwd DIR] [--stdout FILE] [--stderr FILE] -- COMMAND... [--then COMMAND...]
//
// runs the commands one after the other and writes to RESULT one line:
// "NANOSECONDS PEAK_KIB WAIT_STATUS USER_US SYSTEM_US". The clock runs from
// just before the first fork to the reaping of the last command, so the
// programs' start-up is counted. The peak is the largest ru_maxrss that
// wait4() gives; Linux counts the forked copy of this process in it, which is
// why this is a small program of its own (well under 2 MiB) and not the
// bench's Python. The first command that fails ends the sequence with its
// status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long Microseconds(const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; }

[[noreturn]] void Usage() {
  std::fputs("usage: bench-timer RESULT [--cwd DIR] [--stdout FILE] [--stderr FILE] -- COMMAND..."
             " [--then COMMAND...]\n",
             stderr);
  std::exit(2);
}

void Redirect(int fd, const char* path) {
  if (path == nullptr) return;
  int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0 || dup2(file, fd) < 0) {
    std::perror(path);
    _exit(126);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Usage();
  const char* result_path = argv[1];
  const char* cwd = nullptr;
  const char* out = nullptr;
  const char* err = nullptr;
  int i = 2;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) Usage();
    if (std::strcmp(argv[i], "--cwd") == 0) {
      cwd = argv[i + 1];
    } else if (std::strcmp(argv[i], "--stdout") == 0) {
      out = argv[i + 1];
    } else if (std::strcmp(argv[i], "--stderr") == 0) {
      err = argv[i + 1];
    } else {
      Usage();
    }
  }
  if (i + 1 >= argc) Usage();

  int status = 0;
  long peak_kib = 0;
  long long user_us = 0, system_us = 0;
  const long long start = NowNs();
  for (int first = i + 1; first < argc && status == 0;) {
    int end = first;
    while (end < argc && std::strcmp(argv[end], "--then") != 0) ++end;
    argv[end < argc ? end : argc] = nullptr;  // argv[argc] is already null
    pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 126;
    }
    if (child == 0) {
      if (cwd != nullptr && chdir(cwd) != 0) {
        std::perror(cwd);
        _exit(126);
      }
      Redirect(STDOUT_FILENO, out);
      Redirect(STDERR_FILENO, err);
      execvp(argv[first], argv + first);
      std::perror(argv[first]);
      _exit(127);
    }
    rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
      std::perror("wait4");
      return 126;
    }
    if (usage.ru_maxrss > peak_kib) peak_kib = usage.ru_maxrss;
    user_us += Microseconds(usage.ru_utime);
    system_us += Microseconds(usage.ru_stime);
    first = end + 1;
  }
  const long long elapsed = NowNs() - start;

  // Written whole under another name and renamed, so nobody reads half a result.
  char part[4096];
  std::snprintf(part, sizeof part, "%s.part", result_path);
  FILE* result = std::fopen(part, "w");
  if (result == nullptr) {
    std::perror(part);
    return 126;
  }
  std::fprintf(result, "%lld %ld %d %lld %lld\n", elapsed, peak_kib, status, user_us, system_us);
  if (std::fclose(result) != 0 || std::rename(part, result_path) != 0) {
    std::perror(result_path);
    return 126;
  }
  return 0;
}
