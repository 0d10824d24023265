// Runs the console demo in a real terminal, a detached tmux session of 80 by
// 25 cells, and compares what tmux shows with the console model.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "testing/test_files.h"
#include "testing/tmux.h"
#include "testing/vt_model.h"
#include "tests/console_demo/demo_drawing.h"

namespace vostrel {
namespace {

constexpr int kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

TEST(TerminalTmuxTest, DemoShowsTheModelsGlyphsAndColoursAndLeavesTheCursorAfterIt) {
#ifndef VOSTREL_CONSOLE_DEMO
  GTEST_SKIP() << "the console demo is not built";
#else
  std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed: the real-terminal test is skipped";
  TempDir dir;
  // The shell writes a mark after the demo ends, where a prompt would appear.
  TmuxSession session(tmux, dir, std::string("'") + VOSTREL_CONSOLE_DEMO + "'; printf END; exec sleep 600");
  ASSERT_TRUE(session.started()) << "tmux did not start";
  std::string screen = session.WaitFor("END");
  ASSERT_NE(std::string::npos, screen.find("END")) << "the demo did not finish:\n" << screen;
  std::string cursor = session.Cursor();

  Console model;
  DrawDemo(model);
  int mark_row = model.CursorRow(), mark_col = model.CursorCol();

  if (!screen.empty() && screen.back() == '\n') screen.pop_back();
  std::string lines;
  for (char c : screen) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  VtModel vt(25, 80);
  vt.Feed(lines);
  ASSERT_TRUE(vt.Problems().empty()) << vt.Problems().front();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (row == mark_row && col >= mark_col && col < mark_col + 3) continue;
      const Cell& cell = model.At(row, col);
      VtModel::Cell want{Cp437ToUnicode(cell.ch), kAnsi[cell.attr & 15], kAnsi[(cell.attr >> 4) & 7],
                         (cell.attr & 0x80) != 0};
      ASSERT_EQ(want, vt.At(row, col)) << "row " << row << ", column " << col << "; tmux shows:\n"
                                       << screen;
    }
  }
  // The colours were reset before the mark, and the cursor is shown after it.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((VtModel::Cell{static_cast<char32_t>("END"[i]), -1, -1, false}), vt.At(mark_row, mark_col + i));
  }
  EXPECT_EQ("1 " + std::to_string(mark_row - 1) + " " + std::to_string(mark_col + 2), cursor);
#endif
}

}  // namespace
}  // namespace vostrel
