// The Win32 console sinks. The screen test needs standard output to be a
// console of at least 80 by 25 cells (tests/win32_console_test.sh runs it under
// Wine in a tmux session of that size) and reads the cells back through the
// console itself, which shows the attributes exactly as they were written.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/console.h"
#include "platform/screen/cp437.h"
#include "platform/base/errors.h"
#include "platform/screen/terminal.h"
#include "platform/host/win32/console_sinks.h"
#include "tests/console_demo/demo_drawing.h"

namespace vostrel {
namespace {

// The 80 by 25 cells at the top left of the console's window.
std::vector<CHAR_INFO> ReadScreen(HANDLE console, COORD origin) {
  std::vector<CHAR_INFO> cells(Console::kRows * Console::kCols);
  SMALL_RECT area = {origin.X, origin.Y, static_cast<SHORT>(origin.X + Console::kCols - 1),
                     static_cast<SHORT>(origin.Y + Console::kRows - 1)};
  if (!ReadConsoleOutputW(console, cells.data(), COORD{Console::kCols, Console::kRows}, COORD{0, 0}, &area)) {
    ADD_FAILURE() << "ReadConsoleOutputW failed with " << GetLastError();
  }
  return cells;
}

// Fails the test at the first cell where the console does not show the model.
void ExpectShows(const Console& model, const std::vector<CHAR_INFO>& cells, int skip_row = 0, int skip_col = 0) {
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int col = 1; col <= Console::kCols; ++col) {
      if (row == skip_row && col == skip_col) continue;
      const Cell& cell = model.At(row, col);
      const CHAR_INFO& shown = cells[(row - 1) * Console::kCols + (col - 1)];
      ASSERT_EQ(static_cast<WCHAR>(Cp437ToUnicode(cell.ch)), shown.Char.UnicodeChar)
          << "row " << row << ", column " << col << ", byte " << int{cell.ch};
      ASSERT_EQ(int{cell.attr}, shown.Attributes & 0xFF) << "row " << row << ", column " << col;
    }
  }
}

bool CursorVisible(HANDLE console) {
  CONSOLE_CURSOR_INFO info = {};
  return GetConsoleCursorInfo(console, &info) && info.bVisible;
}

TEST(Win32ConsoleTest, ScreenShowsTheModelsCellsRedrawsOnlyWhatChangedAndGivesTheCursorBack) {
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  if (!GetConsoleScreenBufferInfo(console, &info)) GTEST_SKIP() << "standard output is no console";
  if (info.srWindow.Right - info.srWindow.Left + 1 < Console::kCols ||
      info.srWindow.Bottom - info.srWindow.Top + 1 < Console::kRows) {
    GTEST_SKIP() << "the console's window is smaller than 80 by 25";
  }
  ASSERT_TRUE(ConsoleCanShowScreen(console));
  const COORD origin = {info.srWindow.Left, info.srWindow.Top};

  auto sink = MakeConsoleScreenSink(console);
  Console model(sink.get());
  DrawDemo(model);
  model.Flush();
  ExpectShows(model, ReadScreen(console, origin));
  EXPECT_FALSE(CursorVisible(console));

  // A mark the sink does not know of stays: only changed cells are written.
  CHAR_INFO mark = {};
  mark.Char.UnicodeChar = L'Q';
  mark.Attributes = 0x4E;
  SMALL_RECT at = {static_cast<SHORT>(origin.X + 4), static_cast<SHORT>(origin.Y + 4),
                   static_cast<SHORT>(origin.X + 4), static_cast<SHORT>(origin.Y + 4)};
  ASSERT_TRUE(WriteConsoleOutputW(console, &mark, COORD{1, 1}, COORD{0, 0}, &at));
  model.SetColors(31, 1);  // blink: bit 7 of the attribute
  model.MoveCursor(12, 74);
  model.PrintNumber(7);
  model.MoveCursor(25, 70);
  model.Print("\xB0\xB1\xB2\xDB");
  model.Flush();
  std::vector<CHAR_INFO> cells = ReadScreen(console, origin);
  ExpectShows(model, cells, 5, 5);
  EXPECT_EQ(L'Q', cells[4 * Console::kCols + 4].Char.UnicodeChar);

  // The release shows the cursor where the model has it, column 80 at most.
  model.MoveCursor(20, 78);
  model.Print("xyz");
  model.Release();
  ExpectShows(model, ReadScreen(console, origin), 5, 5);
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
  EXPECT_TRUE(CursorVisible(console));
  EXPECT_EQ(origin.X + 79, info.dwCursorPosition.X);
  EXPECT_EQ(origin.Y + 19, info.dwCursorPosition.Y);
}

// A pipe of the test's own, read back after the sink has written to it.
class Pipe {
 public:
  Pipe() { CreatePipe(&read_, &write_, nullptr, 1 << 20); }
  ~Pipe() {
    CloseRead();
    if (write_ != nullptr) CloseHandle(write_);
  }
  HANDLE write_end() const { return write_; }
  void CloseRead() {
    if (read_ != nullptr) CloseHandle(read_);
    read_ = nullptr;
  }
  std::string Available() const {
    std::string bytes;
    DWORD waiting = 0;
    while (PeekNamedPipe(read_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
      std::string chunk(waiting, '\0');
      DWORD got = 0;
      if (!ReadFile(read_, chunk.data(), waiting, &got, nullptr)) break;
      bytes.append(chunk, 0, got);
    }
    return bytes;
  }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

TEST(Win32ConsoleTest, RedirectedOutputIsThePrintedCp437BytesWithCrLfAndABrokenPipeIsAnError) {
  Pipe pipe;
  ASSERT_FALSE(ConsoleCanShowScreen(pipe.write_end()));
  auto sink = MakeHandleSink(pipe.write_end());
  Console console(sink.get());
  console.SetColors(15, 4);
  console.MoveCursor(12, 74);
  console.PrintLine("C:\\IN\\X.TIC \xDB\xB0\x81");
  console.PrintNumber(-7);
  console.Print("\n");
  console.Flush();
  EXPECT_EQ("C:\\IN\\X.TIC \xDB\xB0\x81\r\n-7 \n", pipe.Available());

  pipe.CloseRead();
  console.PrintLine("after the reader went");
  try {
    console.Flush();
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    // As a write to a vanished reader on POSIX: error 75, the pipe named as the reason.
    EXPECT_EQ(Err::PathFileAccessError, error.code()) << error.Message();
    EXPECT_EQ("cannot write the program's output", error.operation());
    EXPECT_EQ("Broken pipe", error.reason());
  }
}

// A message on a console shows a name's characters, whatever the console's
// code page would make of UTF-8 bytes.
TEST(Win32ConsoleTest, AMessageOnAConsoleShowsItsCharacters) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO before = {};
  if (!GetConsoleScreenBufferInfo(error, &before)) GTEST_SKIP() << "standard error is no console";
  WriteMessageLine("caf\xC3\xA9 \xCE\xA9");
  CONSOLE_SCREEN_BUFFER_INFO after = {};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(error, &after));
  ASSERT_EQ(0, after.dwCursorPosition.X);  // the line ended
  CHAR_INFO cells[6];
  const SHORT row = static_cast<SHORT>(after.dwCursorPosition.Y - 1);
  SMALL_RECT area = {before.dwCursorPosition.X, row, static_cast<SHORT>(before.dwCursorPosition.X + 5), row};
  ASSERT_TRUE(ReadConsoleOutputW(error, cells, COORD{6, 1}, COORD{0, 0}, &area));
  std::wstring shown;
  for (const CHAR_INFO& cell : cells) shown.push_back(cell.Char.UnicodeChar);
  EXPECT_EQ(std::wstring(L"caf\u00E9 \u03A9"), shown);
}

}  // namespace
}  // namespace vostrel
