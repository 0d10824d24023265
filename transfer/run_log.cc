/*
 * Appends marked, escaped lines to the log file until a write fails; that failure is kept and
 * silences later lines.
 */
#include "transfer/run_log.h"

#include "platform/host/log_file.h"

namespace vostrel {

void RunLog::Line(char mark, std::string_view text) {
  if (!On()) return;
  const std::string shown = shown_ ? (*shown_)(text) : std::string(text);
  try {
    file_->Append(LogLinePrefix(mark) + EscapeControls(shown));
  } catch (const RunError& error) {
    failure_ = error;
  }
}

}  // namespace vostrel
