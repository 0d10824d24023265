#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/screen/console.h"
#include "platform/base/errors.h"
#include "platform/host/linux/terminal_sinks.h"
#include "testing/test_files.h"
#include "testing/vt_model.h"

namespace vostrel {
namespace {

// The ANSI colour that shows each CGA colour: blue and red trade places.
// A file in memory standing in for the terminal; Take() returns what was
// written since the last call.
class CapturedOutput {
 public:
  CapturedOutput() : fd_(memfd_create("screen", 0)) {}
  ~CapturedOutput() { close(fd_); }
  int fd() const { return fd_; }
  std::string Take() {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = pread(fd_, buffer, sizeof buffer, read_)) > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
      read_ += got;
    }
    return bytes;
  }

 private:
  int fd_;
  off_t read_ = 0;
};

// Fails the test at the first cell where the terminal does not show the model.
void ExpectShows(const Console& console, const VtModel& vt) {
  EXPECT_TRUE(vt.Problems().empty()) << vt.Problems().front();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell& cell = console.At(row, col);
      ASSERT_EQ(ShownAs(cell), vt.At(row, col)) << "row " << row << ", column " << col;
    }
  }
}

// Some drawing in every colour, with glyphs, control bytes and scrolling.
void DrawSomething(Console& console, std::mt19937& random) {
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  switch (pick(0, 9)) {
    case 0:
      console.ClearWindow();
      break;
    case 1: {
      int top = pick(1, 25);
      console.SetWindow(top, pick(top, 25));
      break;
    }
    case 2:
      console.PrintNumber(pick(-1000, 1000));
      break;
    case 3:
    case 4: {
      int row = pick(console.WindowTop(), console.WindowBottom() + 1);
      console.MoveCursor(row > console.WindowBottom() ? 25 : row, pick(1, 80));
      break;
    }
    default: {
      console.SetColors(pick(0, 31), pick(0, 15));
      std::string text(static_cast<size_t>(pick(0, 100)), ' ');
      for (char& c : text) c = static_cast<char>(pick(0, 3) == 0 ? pick(0, 255) : pick('A', 'z'));
      if (pick(0, 1) == 0) {
        console.PrintLine(text);
      } else {
        console.Print(text);
      }
    }
  }
}

TEST(ScreenSinkTest, IncrementalUpdatesShowTheModelAndMatchAFullRedraw) {
  CapturedOutput terminal;
  auto sink = MakeScreenSink(terminal.fd());
  Console console(sink.get());
  VtModel vt(30, 100);  // a larger terminal: only the top-left 80 by 25 is drawn
  vt.Feed("\x1b[1;1H" + std::string(3000, '#'));  // what was there before
  std::mt19937 random(20240229);
  for (int round = 0; round < 300; ++round) {
    for (int step = 0; step < 5; ++step) DrawSomething(console, random);
    console.Flush();
    vt.Feed(terminal.Take());
    ASSERT_NO_FATAL_FAILURE(ExpectShows(console, vt)) << "round " << round;
    ASSERT_FALSE(vt.CursorVisible());
  }
  EXPECT_EQ('#', vt.At(26, 1).ch);  // outside the screen nothing changed
  EXPECT_EQ('#', vt.At(1, 81).ch);

  CapturedOutput fresh_terminal;
  auto fresh_sink = MakeScreenSink(fresh_terminal.fd());
  fresh_sink->Flush(console);
  VtModel fresh(25, 80);
  fresh.Feed(fresh_terminal.Take());
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(fresh.At(row, col), vt.At(row, col)) << row << "," << col;
  }
}

TEST(ScreenSinkTest, SendsOnlyTheCellsThatChangedAndNothingBeforeAFlush) {
  CapturedOutput terminal;
  auto sink = MakeScreenSink(terminal.fd());
  Console console(sink.get());
  VtModel vt(25, 80);
  console.PrintLine("first");
  console.Flush();
  vt.Feed(terminal.Take());
  vt.Feed("\x1b[5;5HQ");  // a mark the sink does not know about

  for (int i = 0; i < 1010; ++i) {
    console.MoveCursor(12, 74);
    console.PrintNumber(i % 101);
  }
  EXPECT_EQ("", terminal.Take());  // drawing alone writes nothing
  console.Flush();
  std::string update = terminal.Take();
  EXPECT_LT(update.size(), 40u) << update;
  vt.Feed(update);
  EXPECT_EQ(U'Q', vt.At(5, 5).ch);
  EXPECT_EQ(U'1', vt.At(12, 75).ch);  // the last number, 1009 % 101, is 100
  EXPECT_EQ(U'0', vt.At(12, 77).ch);
}

// Drawing that a step's Tick holds back, as a frame has not passed since the
// last send, reaches the terminal when the frame is due though no step
// follows (the next one blocks); a failed late write fails the next send.
TEST(ScreenSinkTest, DrawingHeldBackIsSentWhenItsFrameIsDueWithoutAnotherStep) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  signal(SIGPIPE, SIG_IGN);
  auto sink = MakeScreenSink(fds[1]);
  Console console(sink.get());
  VtModel vt(25, 80);
  auto read_for = [&](std::chrono::milliseconds span) {
    std::string bytes;
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[8192];
      ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got > 0) bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  };
  console.PrintLine("first");
  console.Flush();
  vt.Feed(read_for(std::chrono::milliseconds(20)));
  console.MoveCursor(10, 15);
  console.PrintLine("Atempting to move IN\\a.tic");
  const auto drawn = std::chrono::steady_clock::now();
  console.Tick();  // within the frame: held back
  std::string late = read_for(std::chrono::milliseconds(300));
  EXPECT_NE(late.find("Atempting"), std::string::npos) << late;
  vt.Feed(late);
  ExpectShows(console, vt);
  EXPECT_LT(std::chrono::steady_clock::now() - drawn, std::chrono::seconds(1));
  console.Flush();  // it was sent: nothing more to send
  EXPECT_EQ("", read_for(std::chrono::milliseconds(20)));

  close(fds[0]);
  console.Print("x");
  console.Tick();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { console.Flush(); }));
  close(fds[1]);
}

TEST(ScreenSinkTest, ReleaseShowsTheCursorWhereTheModelHasItInPlainColours) {
  struct Case {
    const char* what;
    int row, col;
    const char* text;
    int want_row, want_col;
  };
  const Case cases[] = {
      {"in the row", 12, 5, "abc", 12, 8},
      {"past the end", 20, 78, "xyz", 20, 80},
      {"on row 25", 25, 1, "", 25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedOutput terminal;
    auto sink = MakeScreenSink(terminal.fd());
    Console console(sink.get());
    console.SetColors(30, 5);
    console.ClearWindow();
    console.MoveCursor(c.row, c.col);
    console.Print(c.text);
    console.Release();  // sends the drawing that was not flushed yet
    console.Release();
    VtModel vt(25, 80);
    vt.Feed(terminal.Take());
    ExpectShows(console, vt);
    EXPECT_TRUE(vt.CursorVisible());
    EXPECT_EQ(c.want_row, vt.CursorRow());
    EXPECT_EQ(c.want_col, vt.CursorCol());
    vt.Feed("!");
    EXPECT_EQ((VtModel::Cell{U'!', -1, -1, false}), vt.At(c.want_row, c.want_col));
    EXPECT_EQ("", terminal.Take());
  }
}

TEST(ScreenSinkTest, RunThatDrewNothingLeavesTheTerminalUntouched) {
  CapturedOutput terminal;
  auto sink = MakeScreenSink(terminal.fd());
  Console console(sink.get());
  console.SetColors(15, 4);
  console.MoveCursor(3, 3);
  console.Flush();
  console.Release();
  EXPECT_EQ("", terminal.Take());
}

TEST(ScreenSinkTest, BellRingsAtTheNextFlushWithoutChangingACell) {
  CapturedOutput terminal;
  auto sink = MakeScreenSink(terminal.fd());
  Console console(sink.get());
  VtModel vt(25, 80);
  console.Print("a\ab");
  console.Flush();
  vt.Feed(terminal.Take());
  EXPECT_EQ(1, vt.Bells());
  ExpectShows(console, vt);
  console.Print("c");
  console.Flush();
  vt.Feed(terminal.Take());
  EXPECT_EQ(1, vt.Bells());
}

TEST(ScreenSinkTest, WriteFailureIsANumberedError) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  auto sink = MakeScreenSink(fds[1]);
  Console console(sink.get());
  console.Print("x");
  try {
    console.Flush();
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(Err::PathFileAccessError, error.code());
    EXPECT_NE(std::string::npos, error.Message().find("terminal")) << error.Message();
  }
  close(fds[1]);
}

}  // namespace
}  // namespace vostrel
