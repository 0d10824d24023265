// Draws the console demo on standard output, as the program would: on the
// terminal when it can show the screen, as the plain stream otherwise.
//
//   --wait-for-stop  then takes 10 ms steps, looking for a stop before each
//                    as the program does (a minute at most), and ends by the
//                    stop; after Ctrl-C at a terminal, once a key is hit
//   --wait-for-key   then waits four seconds (keys typed meanwhile are dropped)
//                    and waits for a key, as the program does after Ctrl-C
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/screen/console.h"
#include "platform/base/errors.h"
#include "platform/base/signals.h"
#include "platform/screen/terminal.h"
#include "tests/console_demo/demo_drawing.h"

namespace {

void Say(vostrel::Console& console, const char* text) {
  console.MoveCursor(25, 40);
  console.Print(text);
  console.Flush();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!mode.empty()) vostrel::InstallStopHandlers();  // the plain demo ends as any program would
  try {
    auto sink = vostrel::OpenStandardOutput();
    vostrel::Console console(sink.get());
    vostrel::DrawDemo(console);
    if (mode == "--wait-for-stop") {
      Say(console, "waiting for a stop");
      for (int step = 0; step < 6000 && vostrel::PendingStop() == 0; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (vostrel::PendingStop() == 0) return 3;
      Say(console, "stopped at the next step");
      if (vostrel::PendingStop() == vostrel::kStopInterrupt && vostrel::StandardStreamsInteractive()) {
        Say(console, "stopped; hit a key      ");
        vostrel::DiscardKeysAndWaitForKey();
      }
      console.Release();
      std::fflush(stdout);
      vostrel::EndByStop(vostrel::PendingStop());
    }
    if (mode == "--wait-for-key") {
      // Long enough for keys typed from outside to reach the console even on a
      // loaded machine: they must be in before the wait drops them.
      Say(console, "type ahead now      ");
      std::this_thread::sleep_for(std::chrono::seconds(4));
      Say(console, "waiting for a key   ");
      vostrel::DiscardKeysAndWaitForKey();
      Say(console, "got a key           ");
    }
    console.Release();
  } catch (const vostrel::RunError& error) {
    std::fprintf(stderr, "console demo: %s\n", error.Message().c_str());
    return 1;
  }
  return 0;
}
