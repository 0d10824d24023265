// Runs the console demo in a real terminal, a detached tmux session of 80 by
// 25 cells, and compares what tmux shows with the console model.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/console.h"
#include "testing/test_files.h"
#include "testing/linux/tmux.h"
#include "testing/vt_model.h"
#include "tests/console_demo/demo_drawing.h"

namespace vostrel {
namespace {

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

  VtModel vt = ReplayCapture(screen);
  ASSERT_TRUE(vt.Problems().empty()) << vt.Problems().front();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (row == mark_row && col >= mark_col && col < mark_col + 3) continue;
      const Cell& cell = model.At(row, col);
      ASSERT_EQ(ShownAs(cell), vt.At(row, col)) << "row " << row << ", column " << col << "; tmux shows:\n"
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
