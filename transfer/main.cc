#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_tail.h"
#include "platform/console.h"
#include "platform/dosfiles.h"
#include "platform/errors.h"
#include "platform/help_text.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "transfer/driver.h"
#include "transfer/usage.h"

using namespace vostrel;

int main(int argc, char** argv) {
  std::vector<std::string> arguments = CommandArguments(argc, argv);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    std::printf("%s", arguments[0] == "--help" ? kHelpText : "");
    if (arguments[0] == "--version") std::printf("vostrel %s\n", kVersion);
    return 0;
  }

  InstallStopHandlers();
  std::unique_ptr<ConsoleSink> sink = OpenStandardOutput();
  Console console(sink.get());
  Outcome outcome;
  {
    DosFiles dos(SystemHost(), arguments);
    outcome = RUN(dos, console, PendingStop);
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

  for (const std::string& warning : outcome.warnings) WriteMessageLine("vostrel: warning: " + warning);
  for (const std::string& note : outcome.notes) WriteMessageLine("vostrel: " + note);
  switch (outcome.end) {
    case Outcome::End::Normal: return 0;
    case Outcome::End::Usage: WriteMessageLine(kUsageLine); return 2;
    case Outcome::End::Failed:
      WriteMessageLine("vostrel: " + outcome.error_message);
      return outcome.exit_status;
    case Outcome::End::Stopped: std::fflush(stderr); EndByStop(outcome.signal);
  }
  return 0;
}
