#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vostrel {

// One character cell of the screen: a CP437 byte and its colour attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Console;

// Where the console's drawing goes: a terminal that shows the model, or the
// plain byte stream of redirected output.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // Bytes as the program printed them, and its line ends (plain stream).
  virtual void Printed(std::string_view bytes) = 0;
  virtual void LineEnd() = 0;
  // Sends what is pending: for a terminal, the cells that changed.
  virtual void Flush(const Console& console) = 0;
  // The console holds drawing it has not sent, as a frame has not passed
  // since the last send. A sink that shows a live screen may keep a copy of
  // `console` and send it by itself at `due`, unless a Flush comes first, so
  // that a step that blocks never holds the screen more than a frame behind.
  virtual void Behind(const Console& console, std::chrono::steady_clock::time_point due) {
    (void)console;
    (void)due;
  }
  // Sends what is still pending, then puts the terminal back as it was found,
  // apart from the drawing. The console calls it once, and never the sink
  // again afterwards.
  virtual void Release(const Console& console) = 0;
};

// The 80 by 25 colour text screen as a value: every operation acts on the
// model, and the sink shows it. Arguments out of range fail with error 5.
//
// Printing writes each byte at the cursor in the current colour; bytes 7
// (bell), 9 (tab to column 8k+1), 10 and 13 (line end), 11 (window home), 12
// (ClearWindow) and 28 to 31 (cursor right, left, up, down) act instead. A line
// end on the window's bottom row scrolls the window; so does one on row 25
// below the window, which then leaves the cursor on the window's bottom row.
// The cursor keys never scroll: they stop at columns 1 and 80 and at the
// window's top and bottom rows, and up from row 25 goes to the window's bottom.
class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  explicit Console(ConsoleSink* sink = nullptr);

  void ClearWindow();
  void SetColors(int fg, int bg);
  void MoveCursor(int row, int col);
  void SetWindow(int top, int bottom);
  void Print(std::string_view text);
  void PrintLine(std::string_view text);
  void PrintNumber(int64_t value);

  // Sends pending drawing now: before waiting, and at the end.
  void Flush();
  // Sends pending drawing when the last send is long enough ago; cheap
  // enough to call at every step.
  void Tick();
  // Flushes and hands the terminal back; the console draws nothing after it.
  void Release();

  // Reading the model back.
  const Cell& At(int row, int col) const { return cells_[row - 1][col - 1]; }
  std::string RowText(int row) const;  // the 80 CP437 bytes of a row
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }  // 81 when past column 80
  uint8_t Attribute() const { return attr_; }
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }
  bool Dirty() const { return dirty_; }

 private:
  void Changed() {
    dirty_ = true;
    ++version_;
  }
  void LineEnd();
  void PutGlyph(uint8_t ch);
  const char* PutGlyphRun(const char* p, const char* end);
  void ScrollWindow();
  void ClearRow(int row);
  void Control(uint8_t ch);

  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int row_ = 1;
  int col_ = 1;
  uint8_t attr_ = 0x07;
  int top_ = 1;
  int bottom_ = 24;
  bool dirty_ = false;
  bool released_ = false;
  uint64_t version_ = 0;         // counts the changes to the cells
  uint64_t behind_version_ = 0;  // the version last handed to the sink's Behind
  ConsoleSink* sink_;
  std::chrono::steady_clock::time_point last_flush_{};
};

}  // namespace vostrel
