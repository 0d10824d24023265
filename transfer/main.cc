#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_tail.h"
#include "platform/console.h"
#include "platform/dosfiles.h"
#include "platform/errors.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "transfer/driver.h"
#include "transfer/usage.h"
#include "transfer/wait_option.h"

using namespace vostrel;

int main(int argc, char** argv) {
  std::vector<std::string> arguments = CommandArguments(argc, argv);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    std::printf("%s", arguments[0] == "--help" ? kHelpText : "");
    if (arguments[0] == "--version") std::printf("vostrel %s\n", kVersion);
    return 0;
  }

  // The options come before the two directories.
  std::chrono::milliseconds wait_limit = DirLock::kNoLimit;
  std::size_t options = 0;
  for (;;) {
    std::string error;
    int taken = ReadWaitOption(arguments, options, wait_limit, error);
    if (taken < 0) {
      std::fprintf(stderr, "vostrel: %s\n%s\n", error.c_str(), kUsageLine);
      return 2;
    }
    if (taken == 0) break;
    options += static_cast<std::size_t>(taken);
  }
  arguments.erase(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(options));

  InstallStopHandlers();
  std::unique_ptr<ConsoleSink> sink = OpenStandardOutput();
  Console console(sink.get());
  Outcome outcome;
  {
    DosFiles dos(SystemHost(), arguments);
    outcome = RUN(dos, console, PendingStop, wait_limit);
  }

  if (outcome.end == Outcome::End::Stopped && outcome.signal == kStopInterrupt &&
      StandardStreamsInteractive()) {
    try {
      console.PRINTLINE("");
      console.PRINTTEXT("Hit any key to return to system");
      console.Flush();
    } catch (const RunError&) {
      // No screen to ask on: end without waiting.
    }
    DiscardKeysAndWaitForKey();
  }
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

  for (const std::string& warning : outcome.warnings)
    std::fprintf(stderr, "vostrel: warning: %s\n", warning.c_str());
  for (const std::string& note : outcome.notes) std::fprintf(stderr, "vostrel: %s\n", note.c_str());
  switch (outcome.end) {
    case Outcome::End::Normal: return 0;
    case Outcome::End::Usage: std::fprintf(stderr, "%s\n", kUsageLine); return 2;
    case Outcome::End::Failed:
      std::fprintf(stderr, "vostrel: %s\n", outcome.error_message.c_str());
      return outcome.exit_status;
    case Outcome::End::Stopped: std::fflush(stderr); EndByStop(outcome.signal);
  }
  return 0;
}
