/*
 * Writes a run's closing log lines from its Outcome: the notes, then an error line if the run
 * failed or was used wrongly, then one summary. The switch does two jobs, logging that error line
 * and choosing the words in `how` that the summary is built around.
 */
#include "transfer/run_end.h"

#include <cstdio>
#include <string>

#include "transfer/run_log.h"

namespace vostrel {

namespace {

std::string Counted(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void LogRunEnd(RunLog& log, const Outcome& outcome, bool dry_run, double seconds) {
  for (const std::string& note : outcome.notes) log.Line(RunLog::kNotable, note);
  std::string how;
  switch (outcome.end) {
    case Outcome::End::Normal: how = "ends with status 0"; break;
    case Outcome::End::Usage:
      log.Line(RunLog::kError, "usage: fewer than two directories");
      how = "ends with status 2";
      break;
    case Outcome::End::Failed:
      log.Line(RunLog::kError, outcome.error_message);
      how = "ends with status " + std::to_string(outcome.exit_status);
      break;
    case Outcome::End::Stopped: how = "stopped by signal " + std::to_string(outcome.signal); break;
  }
  char duration[32];
  // snprintf cuts text that would not fit the buffer instead of writing past it.
  std::snprintf(duration, sizeof duration, "%.3f s", seconds);
  // Two pairs of 3000 bytes with one ticket waiting give "ends with status 0: 2 pairs moved, 3000
  // bytes, 1 ticket left waiting, in 0.250 s".
  log.Line(RunLog::kNotable, (dry_run ? "a dry run " : "") + how + ": " +
                                 Counted(outcome.moved, "pair", "pairs") + (dry_run ? " would move, " : " moved, ") +
                                 Counted(outcome.moved_bytes, "byte", "bytes") + ", " +
                                 Counted(outcome.left_waiting, "ticket", "tickets") + " left waiting, in " +
                                 duration);
}

}  // namespace vostrel
