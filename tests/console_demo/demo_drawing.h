#pragma once

#include <string>

#include "platform/screen/console.h"

namespace vostrel {

// What the console demo draws: a banner in block characters, every glyph
// byte, every colour pair of foreground and background, blink, a scrolled
// window and a progress line. The tmux test draws the same into a model and
// compares the real terminal with it.
inline void DrawDemo(Console& console) {
  console.ClearWindow();
  console.SetColors(13, 0);
  console.PrintLine(std::string(77, ' '));
  console.PrintLine(" \xDB\xDB\xDB\xDC \xB1\xB1\xDF\xDF \xDB\xB1\xDC\xDF \xB0\xB2 \xC9\xCD\xBB\xBA\xC8\xBC\xB3\xC4\xC5");
  console.SetColors(7, 0);
  std::string glyphs;
  for (int b = 0; b < 256; ++b) {
    bool acts = b == 7 || b == 9 || b == 10 || b == 11 || b == 12 || b == 13 || (b >= 28 && b <= 31);
    if (!acts) glyphs.push_back(static_cast<char>(b));
  }
  console.PrintLine(glyphs);  // fills rows 3 to 6
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 32; ++fg) {
      console.SetColors(fg, bg);
      console.Print(fg < 16 ? "a" : "b");
    }
    console.SetColors(7, 0);
    console.Print(" ");
  }
  console.PrintLine("");
  console.SetWindow(10, 23);
  console.SetColors(15, 6);
  console.MoveCursor(10, 15);
  console.PrintLine("Atempting to move C:\\IN\\X.TIC");
  for (int line = 0; line < 20; ++line) {
    console.SetColors(15, line % 8);
    console.PrintLine("scrolled line " + std::to_string(line));
  }
  console.SetColors(14, 6);
  console.MoveCursor(12, 1);
  console.PrintLine(std::string(70, ' '));
  console.MoveCursor(12, 1);
  console.PrintLine("Moving C:\\IN\\X.ZIP to D:\\OUT\\X.ZIP       ");
  console.MoveCursor(12, 74);
  console.PrintNumber(100);
  console.MoveCursor(12, 79);
  console.PrintLine("%");
  console.SetColors(7, 0);
  console.MoveCursor(25, 1);
  console.Print("row 25 \x01\x02\x03\x04\x05\x06 \x7F");
  console.MoveCursor(20, 5);
  console.Print("end:");
}

}  // namespace vostrel
