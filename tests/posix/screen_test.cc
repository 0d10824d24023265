// The real program in a real terminal: tmux with 80 by 25 cells shows what a
// person at the terminal sees.
#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "testing/tickets.h"
#include "testing/posix/tmux.h"
#include "testing/vt_model.h"

namespace vostrel {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = FindTmux();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed: the real-terminal tests are skipped";
    dir_.MakeDir("in");
    dir_.MakeDir("out");
  }
  // The shell line that runs vostrel on in and out and then marks its end.
  std::string Script(const std::string& args) const {
    return "cd '" + dir_.Path() + "' && '" VOSTREL_BINARY "' " + args + "; printf \"STATUS=$?\"; exec sleep 600";
  }

  std::string tmux_;
  TempDir dir_;
};

TEST_F(ScreenTest, TheBannerStaysAndTheWindowIsClearedInTheLastTicketsColours) {
  dir_.Make("in/a.tic", TicketText("A.ZIP"));
  dir_.Make("in/A.ZIP", "data");
  dir_.Make("in/b.tic", TicketText("B.ZIP"));  // its data file has not arrived
  ASSERT_TRUE(SetStamp(dir_.At("in/a.tic"), 1000, 0));
  ASSERT_TRUE(SetStamp(dir_.At("in/b.tic"), 2000, 0));  // listed last
  TmuxSession session(tmux_, dir_, Script(dir_.At("in") + " " + dir_.At("out")));
  ASSERT_TRUE(session.started());
  std::string capture = session.WaitFor("STATUS=");
  ASSERT_NE(capture.find("STATUS=0"), std::string::npos) << capture;
  VtModel vt = ReplayCapture(capture);

  for (int col = 1; col <= 80; ++col) EXPECT_EQ(vt.At(1, col).ch, U' ');
  const VtModel::Cell banner = ShownAs(Cell{0xDB, 0x0D});  // 13 on 0
  int blocks = 0;
  for (int row = 2; row <= 9; ++row) {
    for (int col = 1; col <= 77; ++col) {
      const VtModel::Cell& cell = vt.At(row, col);
      if (cell.ch == U' ') continue;
      ++blocks;
      EXPECT_TRUE(cell.ch == U'█' || cell.ch == U'▒' || cell.ch == U'▀' || cell.ch == U'▄')
          << row << "," << col;
      EXPECT_EQ(cell.fg, banner.fg) << row << "," << col;
      EXPECT_EQ(cell.bg, banner.bg) << row << "," << col;
    }
  }
  EXPECT_GT(blocks, 200);
  for (int col = 1; col <= 77; ++col) EXPECT_NE(vt.At(9, col).ch, U'█');  // the shadow line
  // Rows 10 to 23 were cleared in 15 on 4, the colours a passed-over ticket
  // leaves; the shell's mark stands where the cursor was left.
  EXPECT_EQ(vt.RowText(10).substr(0, 8), "STATUS=0");
  EXPECT_EQ(session.Cursor(), "1 9 8");  // shown again, after the mark on row 10
  for (int row = 11; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(vt.At(row, col).ch, U' ') << row << "," << col;
      EXPECT_EQ(vt.At(row, col).bg, ShownAs(Cell{' ', 0x4F}).bg) << row << "," << col;  // 15 on 4
    }
  }
  EXPECT_TRUE(dir_.Exists("out/a.tic"));
  EXPECT_TRUE(dir_.Exists("in/b.tic"));
}

TEST_F(ScreenTest, CtrlCStopsTheRunAndWaitsForAKey) {
  for (int i = 0; i < 300; ++i) {
    std::string n = std::to_string(i);
    dir_.Make("in/t" + n + ".tic", TicketText("D" + n + ".BIN"));
    dir_.Make("in/D" + n + ".BIN", DataBytes(200000, static_cast<unsigned>(i)));
  }
  // The shell ignores the Ctrl-C itself, so it lives to tell how the program
  // ended; the program sets its own handler all the same.
  TmuxSession session(tmux_, dir_, "trap '' INT; " + Script("in out"));  // copies: slow enough
  ASSERT_TRUE(session.started());
  std::string capture = session.WaitFor("Moving ");
  ASSERT_NE(capture.find("Moving "), std::string::npos) << capture;
  session.SendKeys({"C-c"});
  capture = session.WaitFor("Hit any key to return to system");
  ASSERT_NE(capture.find("Hit any key to return to system"), std::string::npos) << capture;
  EXPECT_NE(capture.find("*Break*"), std::string::npos) << capture;
  EXPECT_EQ(capture.find("STATUS="), std::string::npos);  // still waiting
  session.SendKeys({"x"});
  capture = session.WaitFor("STATUS=");
  EXPECT_NE(capture.find("STATUS=130"), std::string::npos) << capture;  // ended by SIGINT
  EXPECT_TRUE(dir_.Exists("TICINFO.DAT"));
  EXPECT_TRUE(dir_.Exists("in/t299.tic"));
}

}  // namespace
}  // namespace vostrel
