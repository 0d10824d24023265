#include <windows.h>

#include <array>
#include <string_view>

#include "platform/screen/cp437.h"
#include "platform/screen/shown_screen.h"
#include "platform/host/win32/console_errors.h"
#include "platform/host/win32/console_sinks.h"

namespace vostrel {

namespace {

// The console as the model's screen: the cells go to the top-left 80 by 25
// of the window as it stood at the first drawing, the model's attribute byte
// as the console's (bit 7, blink, shows as a bright background there).
class ConsoleScreenSink final : public ConsoleSink {
 public:
  explicit ConsoleScreenSink(HANDLE console) : console_(console) {}

  ~ConsoleScreenSink() override {
    // Reached without Release only when an escaping fault tears the program
    // down: the cursor comes back at least.
    if (cursor_hidden_ && !released_) SetConsoleCursorInfo(console_, &saved_cursor_);
  }

  void Printed(std::string_view bytes) override {
    if (bytes.find('\a') != std::string_view::npos) bell_ = true;
  }

  void LineEnd() override {}

  void Flush(const Console& console) override {
    if (released_) return;
    Update(console);
  }

  // A run that never drew leaves the console untouched.
  void Release(const Console& console) override {
    if (released_) return;
    released_ = true;
    if (!taken_over_ && !console.Dirty()) return;
    Update(console);
    if (cursor_hidden_ && !SetConsoleCursorInfo(console_, &saved_cursor_)) {
      FailConsole(GetLastError(), "cannot show the cursor on the console");
    }
    cursor_hidden_ = false;
  }

 private:
  // The first drawing fixes where the screen is and hides the cursor, which
  // would otherwise blink wherever the drawing left it.
  void TakeOver() {
    taken_over_ = true;
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (!GetConsoleScreenBufferInfo(console_, &info)) {
      FailConsole(GetLastError(), "cannot read the size of the console");
    }
    origin_ = {info.srWindow.Left, info.srWindow.Top};
    // All 25 rows stay inside the buffer, even with the window at its end.
    if (origin_.X > info.dwSize.X - Console::kCols) origin_.X = static_cast<SHORT>(info.dwSize.X - Console::kCols);
    if (origin_.Y > info.dwSize.Y - Console::kRows) origin_.Y = static_cast<SHORT>(info.dwSize.Y - Console::kRows);
    if (origin_.X < 0) origin_.X = 0;
    if (origin_.Y < 0) origin_.Y = 0;
    if (GetConsoleCursorInfo(console_, &saved_cursor_)) {
      CONSOLE_CURSOR_INFO hidden = saved_cursor_;
      hidden.bVisible = FALSE;
      cursor_hidden_ = SetConsoleCursorInfo(console_, &hidden) != 0;
    }
  }

  // Writes the changed part of each row, one rectangle a row, then puts the
  // cursor where the model has it.
  void Update(const Console& console) {
    if (!taken_over_) TakeOver();
    std::array<int, Console::kRows> first{}, last{};  // 0: nothing changed
    shown_.Update(console, [&](int row, int col, const Cell&) {
      if (first[row - 1] == 0) first[row - 1] = col;
      last[row - 1] = col;
    });
    for (int row = 1; row <= Console::kRows; ++row) {
      if (first[row - 1] != 0) WriteRow(console, row, first[row - 1], last[row - 1]);
    }
    int col = console.CursorCol() > Console::kCols ? Console::kCols : console.CursorCol();
    COORD cursor = {static_cast<SHORT>(origin_.X + col - 1), static_cast<SHORT>(origin_.Y + console.CursorRow() - 1)};
    if (!SetConsoleCursorPosition(console_, cursor)) {
      FailConsole(GetLastError(), "cannot move the cursor on the console");
    }
    if (bell_) Ring();
    bell_ = false;
  }

  void WriteRow(const Console& console, int row, int first, int last) {
    std::array<CHAR_INFO, Console::kCols> cells{};
    const int count = last - first + 1;
    for (int i = 0; i < count; ++i) {
      const Cell& cell = console.At(row, first + i);
      cells[i].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(cell.ch));  // CP437 is all in the BMP
      cells[i].Attributes = cell.attr;
    }
    const SHORT x = static_cast<SHORT>(origin_.X + first - 1);
    const SHORT y = static_cast<SHORT>(origin_.Y + row - 1);
    SMALL_RECT area = {x, y, static_cast<SHORT>(x + count - 1), y};
    if (!WriteConsoleOutputW(console_, cells.data(), COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &area)) {
      FailConsole(GetLastError(), "cannot write to the console");
    }
  }

  // The console beeps for a bell it is given as output, where it processes
  // output; otherwise the bell would show as a glyph, so it stays silent.
  void Ring() {
    DWORD mode = 0;
    if (!GetConsoleMode(console_, &mode) || (mode & ENABLE_PROCESSED_OUTPUT) == 0) return;
    DWORD written = 0;
    if (!WriteConsoleW(console_, L"\a", 1, &written, nullptr)) {
      FailConsole(GetLastError(), "cannot ring the bell on the console");
    }
  }

  HANDLE console_;
  ShownScreen shown_;
  COORD origin_ = {0, 0};
  CONSOLE_CURSOR_INFO saved_cursor_ = {};
  bool cursor_hidden_ = false;
  bool bell_ = false;
  bool taken_over_ = false;
  bool released_ = false;
};

}  // namespace

bool ConsoleCanShowScreen(void* handle) {
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  return GetConsoleMode(handle, &mode) && GetConsoleScreenBufferInfo(handle, &info) &&
         info.dwSize.X >= Console::kCols && info.dwSize.Y >= Console::kRows;
}

std::unique_ptr<ConsoleSink> MakeConsoleScreenSink(void* handle) {
  return std::make_unique<ConsoleScreenSink>(static_cast<HANDLE>(handle));
}

}  // namespace vostrel
