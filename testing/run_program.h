#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vostrel {

// How a run of the built program ended, and what it wrote.
struct ProgramResult {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
};

struct ProgramOptions {
  std::string cwd;                  // "" for the test's own
  std::vector<std::string> env;     // NAME=VALUE added to (or replacing in) the environment
  // Called once the program runs, with its pid and the read end of its
  // standard output, before anything is read from it; it may send signals.
  std::function<void(pid_t pid, int out_fd)> while_running;
  // RLIMIT_FSIZE for the program, in bytes (ulimit -f); -1 for none.
  long file_size_limit = -1;
};

// Runs `program` with `args`, standard input from /dev/null, standard output
// and error captured, and waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// The built vostrel.
ProgramResult RunVostrel(const std::vector<std::string>& args, const ProgramOptions& options = {});

}  // namespace vostrel
