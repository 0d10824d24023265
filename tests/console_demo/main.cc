// Draws the console demo on standard output, as the program would: on the
// terminal when it can show the screen, as the plain stream otherwise.
#include <cstdio>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/terminal.h"
#include "tests/console_demo/demo_drawing.h"

int main() {
  try {
    auto sink = vostrel::OpenStandardOutput();
    vostrel::Console console(sink.get());
    vostrel::DrawDemo(console);
    console.Release();
  } catch (const vostrel::RunError& error) {
    std::fprintf(stderr, "console demo: %s\n", error.Message().c_str());
    return 1;
  }
  return 0;
}
