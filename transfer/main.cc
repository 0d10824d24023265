#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/command_tail.h"
#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"
#include "platform/host/help_text.h"
#include "platform/host/log_file.h"
#include "platform/base/signals.h"
#include "platform/screen/terminal.h"
#include "transfer/driver.h"
#include "transfer/options.h"
#include "transfer/run_end.h"
#include "transfer/run_log.h"
#include "transfer/shown_text.h"
#include "transfer/usage.h"

using namespace vostrel;

namespace {

// A dry run draws nothing: its list is all it writes to standard output.
class NoScreen final : public ConsoleSink {
 public:
  void Printed(std::string_view) override {}
  void LineEnd() override {}
  void Flush(const Console&) override {}
  void Release(const Console&) override {}
};

// A run stopped by Ctrl-C at a terminal waits for a key before it ends.
void WaitForKeyAfterBreak(Console& console, const Outcome& outcome) {
  if (outcome.end == Outcome::End::Stopped && outcome.signal == kStopInterrupt &&
      StandardStreamsInteractive()) {
    try {
      console.PrintLine("");
      console.Print("Hit any key to return to system");
      console.Flush();
    } catch (const RunError&) {
      // No screen to ask on: end without waiting.
    }
    DiscardKeysAndWaitForKey();
  }
}

// Hands the screen back; the last of the drawing, or of the log, that could
// not be written fails a run that had not failed already.
void EndScreenAndLog(Console& console, const RunLog& log, Outcome& outcome) {
  try {
    console.Release();
  } catch (const RunError& error) {
    // The last of the drawing could not be written (a full disk under the
    // redirected output, say): still a failure to report.
    if (outcome.end == Outcome::End::Normal) {
      outcome.end = Outcome::End::Failed;
      outcome.exit_status = static_cast<int>(error.code());
      outcome.error_message = error.Message();
    }
  }
  // A log that could not be written is a failure too, once the work is done.
  if (log.failure() && outcome.end == Outcome::End::Normal) {
    outcome.end = Outcome::End::Failed;
    outcome.exit_status = static_cast<int>(log.failure()->code());
    outcome.error_message = log.failure()->Message();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> arguments = CommandArguments(argc, argv);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    std::printf("%s", arguments[0] == "--help" ? kHelpText : "");
    if (arguments[0] == "--version") std::printf("vostrel %s\n", kVersion);
    return 0;
  }
  ParsedOptions parsed = ParseOptions(arguments);
  if (!parsed.usage_error.empty()) {
    std::fprintf(stderr, "vostrel: %s\n%s\n", EscapeControls(parsed.usage_error).c_str(), kUsageLine);
    return 2;
  }
  const RunOptions& options = parsed.options;

  // The log is opened before anything else is done, so a log that cannot be
  // written stops the run before it touches anything.
  std::unique_ptr<LogFile> log_file;
  if (!options.log_path.empty()) {
    try {
      log_file = OpenLogFile(options.log_path);
    } catch (const RunError& error) {
      std::fprintf(stderr, "vostrel: %s\n", EscapeControls(error.Message()).c_str());
      return static_cast<int>(error.code());
    }
  }
  RunLog log(log_file.get());

  InstallStopHandlers();
  std::unique_ptr<ConsoleSink> sink =
      options.dry_run ? std::unique_ptr<ConsoleSink>(std::make_unique<NoScreen>()) : OpenStandardOutput();
  Console console(sink.get());
  Outcome outcome;
  {
    DosFiles dos(SystemHost(), parsed.rest);
    outcome = RunTransfer(dos, console, PendingStop, options, &log);
  }

  WaitForKeyAfterBreak(console, outcome);
  EndScreenAndLog(console, log, outcome);

  for (const std::string& line : outcome.plan) std::printf("%s\n", EscapeControls(line).c_str());
  std::fflush(stdout);
  for (const std::string& warning : outcome.warnings) WriteMessageLine("vostrel: warning: " + EscapeControls(warning));
  for (const std::string& note : outcome.notes) WriteMessageLine("vostrel: " + EscapeControls(note));
  LogRunEnd(log, outcome, options.dry_run, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  switch (outcome.end) {
    case Outcome::End::Normal: return 0;
    case Outcome::End::Usage: WriteMessageLine(kUsageLine); return 2;
    case Outcome::End::Failed:
      WriteMessageLine("vostrel: " + EscapeControls(outcome.error_message));
      return outcome.exit_status;
    case Outcome::End::Stopped: std::fflush(stderr); EndByStop(outcome.signal);
  }
  return 0;
}
