#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "transfer/shown_text.h"

namespace vostrel {

class LogFile;

// What a run tells the sysop's log, one line per event as it happens: the
// start, each pair moved, each ticket that stays and why, every warning and
// error, and the end. Paths are shown as the host's and control bytes
// escaped, as on standard error. Without a log file it writes nothing.
class RunLog {
 public:
  // The marks of a line's level, as FidoNet logs have them.
  static constexpr char kNotable = '+';  // the start, a pair moved, the end
  static constexpr char kDetail = '-';   // a ticket that stays, quietly
  static constexpr char kWarning = '?';
  static constexpr char kError = '!';

  explicit RunLog(LogFile* file = nullptr) : file_(file) {}

  bool On() const { return file_ != nullptr && !failure_; }
  void UseShownPaths(const ShownPaths* shown) { shown_ = shown; }

  // One line. A log that cannot be written takes no more lines: the moves go
  // on, and the run's end reports the failure.
  void Line(char mark, std::string_view text);

  // The first failure to write the log, if there was one.
  const std::optional<RunError>& failure() const { return failure_; }

 private:
  LogFile* file_;
  const ShownPaths* shown_ = nullptr;
  std::optional<RunError> failure_;
};

}  // namespace vostrel
