#pragma once

#include "transfer/driver.h"

namespace vostrel {

class RunLog;

// The log's last lines of a run: what it left to another run, the error
// that ended it, and its end (status, pairs moved, bytes, tickets left
// waiting, how long it took).
void LogRunEnd(RunLog& log, const Outcome& outcome, bool dry_run, double seconds);

}  // namespace vostrel
