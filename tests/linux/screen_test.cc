// The real program in a real terminal: tmux with 80 by 25 cells shows what a
// person at the terminal sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "testing/run_program.h"
#include "testing/test_files.h"
#include "testing/tickets.h"
#include "testing/linux/tmux.h"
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

// A step that blocks right after drawing (here the pair's first link, held
// three seconds by strace) must not hold back what was drawn before it: the
// ticket's and the data file's lines show while the step is still held.
TEST_F(ScreenTest, WhatIsDrawnBeforeAStepThatBlocksShowsWhileItIsHeld) {
  const char* strace = "/usr/bin/strace";
  if (access(strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed (Debian: strace): the held step is skipped";
  ProgramResult probe = RunProgram(strace, {"-f", "-qq", "-o", "/dev/null", "true"});
  if (probe.exit_status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;
  dir_.Make("in/a.tic", TicketText("A.ZIP"));
  dir_.Make("in/A.ZIP", "data");
  // LeakSanitizer cannot run under ptrace: a sanitizer build checks no leaks here.
  const std::string held = "ASAN_OPTIONS=detect_leaks=0 " + std::string(strace) +
                           " -f -qq -o /dev/null -e trace=link,linkat "
                           "-e inject=link,linkat:delay_enter=3000000:when=1 ";
  TmuxSession session(tmux_, dir_,
                      "cd '" + dir_.Path() + "' && " + held + "'" VOSTREL_BINARY "' " + dir_.At("in") + " " +
                          dir_.At("out") + "; printf \"STATUS=$?\"; exec sleep 600");
  ASSERT_TRUE(session.started());
  std::string in = dir_.At("in");  // as the screen shows it, upper-cased
  for (char& c : in) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string capture = session.WaitFor("Renaming " + in, 10);
  const auto shown = std::chrono::steady_clock::now();
  VtModel vt = ReplayCapture(capture);
  ASSERT_EQ(capture.find("STATUS="), std::string::npos) << "the lines showed only once the run ended:\n" << capture;
  // Row 11's line, too long for the rest of its row, starts on row 12.
  EXPECT_EQ(vt.RowText(10).find("Atempting to move " + in + "\\a.tic"), 14u) << vt.RowText(10);
  EXPECT_NE((vt.RowText(11) + vt.RowText(12)).find("Renaming " + in + "\\a.tic"), std::string::npos);
  EXPECT_EQ(vt.RowText(14).find("Atempting to move " + in + "\\A.ZIP"), 14u) << vt.RowText(14);
  EXPECT_NE((vt.RowText(15) + vt.RowText(16)).find("Renaming " + in + "\\A.ZIP"), std::string::npos);
  capture = session.WaitFor("STATUS=");
  EXPECT_NE(capture.find("STATUS=0"), std::string::npos) << capture;
  // Shown with most of the hold still to come, not at its end.
  EXPECT_GT(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(1500));
  EXPECT_TRUE(dir_.Exists("out/a.tic"));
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
