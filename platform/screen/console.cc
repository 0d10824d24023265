#include "platform/screen/console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "platform/base/errors.h"
#include "platform/base/word_bytes.h"

namespace vostrel {

namespace {

// The longest the terminal may trail the model while the logic keeps drawing.
constexpr auto kTickInterval = std::chrono::milliseconds(40);

// The bytes that act instead of showing their glyph when printed.
constexpr std::array<bool, 256> MakeActingBytes() {
  std::array<bool, 256> acts{};
  for (int b : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) acts[b] = true;
  return acts;
}
constexpr std::array<bool, 256> kActs = MakeActingBytes();

std::string Window(int top, int bottom) {
  return "the window is rows " + std::to_string(top) + " to " + std::to_string(bottom);
}

}  // namespace

Console::Console(ConsoleSink* sink) : sink_(sink) {}

void Console::ClearWindow() {
  for (int row = top_; row <= bottom_; ++row) ClearRow(row);
  ClearRow(kRows);
  row_ = top_;
  col_ = 1;
  Changed();
}

void Console::SetColors(int fg, int bg) {
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) {
    Fail(Err::IllegalFunctionCall, "cannot set the colour " + std::to_string(fg) + " on " +
                                       std::to_string(bg) + ": foreground 0 to 31, background 0 to 15");
  }
  attr_ = static_cast<uint8_t>(16 * (bg % 8) + fg % 16 + (fg >= 16 ? 128 : 0));
}

void Console::MoveCursor(int row, int col) {
  bool row_ok = (row >= top_ && row <= bottom_) || row == kRows;
  if (!row_ok || col < 1 || col > kCols) {
    Fail(Err::IllegalFunctionCall, "cannot move the cursor to row " + std::to_string(row) +
                                       ", column " + std::to_string(col) + ": " + Window(top_, bottom_) +
                                       " (or 25), the columns 1 to 80");
  }
  row_ = row;
  col_ = col;
}

void Console::SetWindow(int top, int bottom) {
  if (top < 1 || top > bottom || bottom > kRows) {
    Fail(Err::IllegalFunctionCall, "cannot make rows " + std::to_string(top) + " to " +
                                       std::to_string(bottom) + " the window: rows 1 to 25, top first");
  }
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  col_ = 1;
}

void Console::Print(std::string_view text) {
  if (text.empty()) return;
  Changed();
  if (sink_ != nullptr) sink_->Printed(text);
  // A text that does not fit in the rest of the row starts on the next one.
  if (col_ != 1 && text.size() > static_cast<size_t>(kCols + 1 - col_)) LineEnd();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    p = PutGlyphRun(p, end);
    if (p == end) break;
    // An acting byte, or a glyph that finds the row full.
    uint8_t byte = static_cast<uint8_t>(*p++);
    if (kActs[byte]) {
      Control(byte);
    } else {
      PutGlyph(byte);
    }
  }
}

// Writes the glyphs from `p` on that fit in the rest of the cursor's row, up
// to the first acting byte, and returns where it stopped. The copier prints
// some 250 bytes for every 12288-byte block, so this is the console's hot
// loop: the run is found first and its cells written in one pass, with the
// cursor in locals (a store to a cell could alias it).
const char* Console::PutGlyphRun(const char* p, const char* end) {
  const int col = col_;
  if (col > kCols) return p;
  const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(end - p),
                                                 static_cast<std::size_t>(kCols + 1 - col));
  // Every acting byte is below 32, so eight bytes at a time with none below
  // 32 are all glyphs; a word with one is looked at byte by byte.
  std::size_t n = 0;
  for (; n + 8 <= room; n += 8) {
    uint64_t word;
    std::memcpy(&word, p + n, 8);
    if (WordHasByteBelow32(word)) break;
  }
  for (; n < room; ++n) {
    uint8_t byte = static_cast<uint8_t>(p[n]);
    if (byte < 32 && kActs[byte]) break;
  }
  const uint8_t attr = attr_;
  Cell* cell = &cells_[row_ - 1][col - 1];
  for (std::size_t i = 0; i < n; ++i) cell[i] = Cell{static_cast<uint8_t>(p[i]), attr};
  col_ = col + static_cast<int>(n);
  return p + n;
}

void Console::PrintLine(std::string_view text) {
  Print(text);
  LineEnd();
  Changed();
  if (sink_ != nullptr) sink_->LineEnd();
}

void Console::PrintNumber(int64_t value) {
  // Formatted on the stack: the copier prints a number for every block.
  char text[24];
  char* end = text + sizeof text;
  char* p = end;
  *--p = ' ';
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--p = value < 0 ? '-' : ' ';
  Print(std::string_view(p, static_cast<size_t>(end - p)));
}

void Console::Flush() {
  if (!dirty_) return;
  dirty_ = false;
  last_flush_ = std::chrono::steady_clock::now();
  if (sink_ != nullptr) sink_->Flush(*this);
}

void Console::Tick() {
  if (!dirty_) return;  // the clock is read only when there is something to send
  auto now = std::chrono::steady_clock::now();
  if (now - last_flush_ < kTickInterval) {
    // Not a frame yet. The next step may block (a wait, a long flush), so a
    // sink that shows a live screen is handed this state, to send by itself
    // when the frame is due; a later Flush or Tick comes first otherwise.
    if (sink_ != nullptr && version_ != behind_version_) {
      behind_version_ = version_;
      sink_->Behind(*this, last_flush_ + kTickInterval);
    }
    return;
  }
  dirty_ = false;
  last_flush_ = now;
  if (sink_ != nullptr) sink_->Flush(*this);
}

void Console::Release() {
  if (released_) return;
  released_ = true;
  ConsoleSink* sink = std::exchange(sink_, nullptr);
  if (sink != nullptr) sink->Release(*this);  // sends what is still pending first
  dirty_ = false;
}

std::string Console::RowText(int row) const {
  std::string text(kCols, ' ');
  for (int col = 1; col <= kCols; ++col) text[col - 1] = static_cast<char>(At(row, col).ch);
  return text;
}

// A line end on the window's bottom row, or on row 25 below the window,
// scrolls the window and leaves the cursor on its bottom row.
void Console::LineEnd() {
  if (row_ >= bottom_) {
    ScrollWindow();
    row_ = bottom_;
  } else {
    ++row_;
  }
  col_ = 1;
}

void Console::PutGlyph(uint8_t ch) {
  if (col_ > kCols) LineEnd();
  cells_[row_ - 1][col_ - 1] = Cell{ch, attr_};
  ++col_;
}

void Console::ScrollWindow() {
  for (int row = top_; row < bottom_; ++row) cells_[row - 1] = cells_[row];
  ClearRow(bottom_);
}

void Console::ClearRow(int row) { cells_[row - 1].fill(Cell{' ', attr_}); }

// The cursor keys stay on the screen and never scroll: right stops at column
// 80, left at column 1 (from past the end it goes back to column 80), up at
// the window's top row (from row 25 below the window to its bottom row), down
// at the window's bottom row (row 25 stays where it is).
void Console::Control(uint8_t ch) {
  switch (ch) {
    case 7:  // the bell changes no cell; the screen sink rings it
      break;
    case 9:
      do PutGlyph(' ');
      while ((col_ - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      LineEnd();
      break;
    case 11:
      row_ = top_;
      col_ = 1;
      break;
    case 12:
      ClearWindow();
      break;
    case 28:
      if (col_ < kCols) ++col_;
      break;
    case 29:
      if (col_ > 1) --col_;
      break;
    case 30:
      if (row_ > bottom_) {
        row_ = bottom_;
      } else if (row_ > top_) {
        --row_;
      }
      break;
    case 31:
      if (row_ < bottom_) ++row_;
      break;
    default:
      break;
  }
}

}  // namespace vostrel
