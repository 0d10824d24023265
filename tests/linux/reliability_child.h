#pragma once

// Runs the built program as a child the test can stop at a chosen moment,
// with its output in files (so it never blocks on a pipe) and its peak
// memory measured.

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "tests/reliability_tree.h"

namespace vostrel {

struct ChildPlan {
  std::string cwd;
  std::string logs;      // directory for the child's standard output and error
  int signal = 0;        // sent `delay_us` after the start (0: none)
  long delay_us = 0;
  std::string wait_for;  // when set, the delay starts once this path exists
  bool unprivileged = false;  // run as nobody when the test runs as root
  // Measure the program's own peak memory: the child is traced and its peak
  // read as it exits (wait4's figure also counts the pages it shared with
  // this process before its exec).
  bool measure_memory = false;
  // Follow every system call the program makes from its start (traced);
  // with `kill_at_syscall` >= 0, kill it with SIGKILL as it enters that
  // one (counted from 0), before the call does anything.
  bool trace_syscalls = false;
  long kill_at_syscall = -1;
};

struct ChildEnd {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  long max_rss_kib = 0;  // the child's peak resident memory (see measure_memory)
  long syscalls = 0;     // the system calls it entered, when traced (trace_syscalls)
  std::string out;
  std::string err;
  bool Signalled(int s) const { return exit_status == -1 && signal == s; }
};

ChildEnd RunChild(const std::vector<std::string>& args, const ChildPlan& plan);

// The run failed with `code` as its exit status, told in one line on standard
// error: "vostrel: <what>: <reason> (error N, Text)".
::testing::AssertionResult EndedWithError(const ChildEnd& end, Err code);

// The user and group that unprivileged children run as.
inline constexpr uid_t kNobody = 65534;

// True when this build is instrumented (its memory figures are not the
// program's own).
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace vostrel
