#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace vostrel {

// How a run of the built program ended, and what it wrote.
struct ProgramResult {
  int exit_status = -1;  // -1 when a signal ended it (on Win32: a Ctrl-C end, as SIGINT)
  int signal = 0;
  std::string out;
  std::string err;
};

struct ProgramOptions {
  std::string cwd;                  // "" for the test's own
  std::vector<std::string> env;     // NAME=VALUE added to (or replacing in) the environment
  // POSIX only. Called once the program runs, with its pid and the read end
  // of its standard output, before anything is read from it; it may send
  // signals.
  std::function<void(pid_t pid, int out_fd)> while_running;
  // POSIX only. RLIMIT_FSIZE for the program, in bytes (ulimit -f); -1 for none.
  long file_size_limit = -1;
};

// Runs `program` with `args`, standard input from the null device, standard
// output and error captured, and waits for it.
//
// On Win32 the program gets one command line: its name in quotes, then each
// argument after a single blank, unquoted. vostrel reads that tail raw, and
// it is just what the POSIX build joins from its argv; another program sees
// an argument with blanks in it as several.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// Where a program built beside the tests is: `built_path` as CMake gave it on
// POSIX; on Win32 the same file name in the test program's own directory, as
// the build machine's path may mean nothing to the machine (or Wine) that runs
// the tests.
std::string BuiltProgram(const std::string& built_path);

// How a line of text ends that a program prints through the C library:
// "\n" on POSIX, "\r\n" on Win32 (the text mode of its standard output).
std::string TextLineEnd();

// The built vostrel.
ProgramResult RunVostrel(const std::vector<std::string>& args, const ProgramOptions& options = {});

}  // namespace vostrel
