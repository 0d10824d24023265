/*
 * Feed takes the bytes one at a time through three states: ground bytes move the cursor or reach
 * Print, and the bytes after ESC [ gather in csi_ until a final byte hands them to Csi, which
 * places the cursor or passes colours on to Sgr. Sgr changes only pen_, which Print stamps on each
 * cell it writes. All parser state lives in members, so a sequence or character may be split
 * between two Feed calls. Rows and columns count from 1, while cells_ holds the rows one after
 * another from index 0.
 */
#include "testing/vt_model.h"

#include <cstdint>
#include <cstdlib>

#include "platform/screen/cp437.h"
#include "platform/base/utf16.h"

namespace vostrel {

namespace {

std::string Utf8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

// An empty field counts as 0 and the last field is added after the loop, so the result is never
// empty: "" gives {0} and "1;;5" gives {1, 0, 5}. Csi relies on this when it reads n[0], and it
// lets only digits and semicolons through to here.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(any ? value : 0);
      value = 0;
      any = false;
    } else {
      value = value * 10 + (c - '0');
      any = true;
    }
  }
  numbers.push_back(any ? value : 0);
  return numbers;
}

}  // namespace

VtModel::VtModel(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows * cols)) {}

std::string VtModel::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += Utf8(At(row, col).ch);
  return text;
}

void VtModel::Feed(std::string_view bytes) {
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          csi_.clear();
        } else {
          Problem(std::string("ESC ") + c);
          state_ = State::kGround;
        }
        continue;
      case State::kCsi:
        if (byte >= 0x40 && byte <= 0x7E) {
          Csi(csi_, c);
          state_ = State::kGround;
        } else {
          csi_.push_back(c);
        }
        continue;
      case State::kGround:
        break;
    }
    if (utf8_left_ > 0) {
      // The byte that breaks a character off is not dropped: without a continue it falls through
      // and is handled below as a byte of its own.
      if ((byte & 0xC0) != 0x80) {
        Problem("broken UTF-8");
        utf8_left_ = 0;
      } else {
        // Each continuation byte adds six bits: E2 96 88 goes from 0x2 to 0x96 to 0x2588, a full
        // block.
        utf8_char_ = (utf8_char_ << 6) | (byte & 0x3F);
        if (--utf8_left_ == 0) Print(utf8_char_);
        continue;
      }
    }
    if (byte == 0x1B) {
      state_ = State::kEscape;
    } else if (byte == '\a') {
      ++bells_;
    } else if (byte == '\r') {
      // Clearing the pending wrap keeps CR LF after a full row from moving down two rows.
      col_ = 1;
      wrap_pending_ = false;
    } else if (byte == '\n') {
      LineFeed();
    } else if (byte < 0x20 || byte == 0x7F) {
      Problem("control byte " + std::to_string(byte));
    } else if (byte < 0x80) {
      Print(byte);
    } else if ((byte & 0xE0) == 0xC0) {
      utf8_char_ = byte & 0x1F;
      utf8_left_ = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      utf8_char_ = byte & 0x0F;
      utf8_left_ = 2;
    } else if ((byte & 0xF8) == 0xF0) {
      utf8_char_ = byte & 0x07;
      utf8_left_ = 3;
    } else {
      Problem("broken UTF-8");
    }
  }
}

// Like a VT100 with auto-wrap: writing the last column leaves the cursor
// there until the next character, which goes to the start of the next row.
void VtModel::Print(char32_t ch) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 1;
    LineFeed();
  }
  Cell& cell = cells_[(row_ - 1) * cols_ + (col_ - 1)];
  // The whole pen is copied first, then the character set, since pen_.ch stays a blank.
  cell = pen_;
  cell.ch = ch;
  if (col_ == cols_) {
    wrap_pending_ = true;
  } else {
    ++col_;
  }
}

// Moves down without touching the column. On the last row the top row is dropped and a row of
// default cells, not pen-coloured ones, is added below, so the cursor row stays the same.
void VtModel::LineFeed() {
  wrap_pending_ = false;
  if (row_ < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin(), cells_.begin() + cols_);
  cells_.resize(static_cast<size_t>(rows_ * cols_));
}

void VtModel::Csi(std::string_view params, char final) {
  // Tested before the digit check, which would report the question mark as a problem.
  if (params == "?25" && (final == 'h' || final == 'l')) {
    cursor_visible_ = final == 'h';
    return;
  }
  for (char c : params) {
    if ((c < '0' || c > '9') && c != ';') {
      Problem("CSI " + std::string(params) + final);
      return;
    }
  }
  if (final == 'm') {
    Sgr(params);
  } else if (final == 'H' || final == 'f') {
    std::vector<int> n = Numbers(params);
    // A missing or zero number means 1, so a bare CSI H goes to the top left and "5" to row 5,
    // column 1.
    int row = n[0] == 0 ? 1 : n[0];
    int col = n.size() < 2 || n[1] == 0 ? 1 : n[1];
    if (row > rows_ || col > cols_) Problem("CUP outside the screen: " + std::string(params));
    // Clamped even after the problem is noted, because Print indexes cells_ by these without a
    // check.
    row_ = row > rows_ ? rows_ : row;
    col_ = col > cols_ ? cols_ : col;
    wrap_pending_ = false;
  } else {
    Problem("CSI " + std::string(params) + final);
  }
}

void VtModel::Sgr(std::string_view params) {
  std::vector<int> n = Numbers(params);
  for (size_t i = 0; i < n.size(); ++i) {
    int p = n[i];
    if (p == 0) {
      pen_ = Cell{};
    } else if (p == 5) {
      pen_.blink = true;
    } else if (p == 25) {
      pen_.blink = false;
    } else if (p >= 30 && p <= 37) {
      pen_.fg = p - 30;
    } else if (p >= 90 && p <= 97) {
      pen_.fg = p - 90 + 8;
    } else if (p == 39) {
      pen_.fg = -1;
    } else if (p >= 40 && p <= 47) {
      pen_.bg = p - 40;
    } else if (p >= 100 && p <= 107) {
      pen_.bg = p - 100 + 8;
    } else if (p == 49) {
      pen_.bg = -1;
    } else if ((p == 38 || p == 48) && i + 2 < n.size() && n[i + 1] == 5 && n[i + 2] < 16) {
      (p == 38 ? pen_.fg : pen_.bg) = n[i + 2];
      // Steps over the 5 and the colour, or the 5 would be read as blink.
      i += 2;
    } else {
      Problem("SGR " + std::to_string(p));
    }
  }
}

void VtModel::Problem(std::string what) { problems_.push_back(std::move(what)); }

// The low four bits of attr are the foreground, the next three the background and the top one
// blink: 0x1E gives foreground 11, background 4, no blink. Colours are always explicit here, so a
// cell left at the default -1 does not compare equal.
VtModel::Cell ShownAs(const Cell& cell) {
  // CGA numbers blue 1 and red 4; ANSI the other way round.
  static constexpr int kAnsiOfCga[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  return {Cp437ToUnicode(cell.ch), kAnsiOfCga[cell.attr & 15], kAnsiOfCga[(cell.attr >> 4) & 7],
          (cell.attr & 0x80) != 0};
}

VtModel ReplayCapture(std::string capture) {
  // The line end after row 25 would scroll row 1 away.
  if (!capture.empty() && capture.back() == '\n') capture.pop_back();
  std::string lines;
  // LineFeed keeps the column, so each line needs a CR to start at column 1.
  for (char c : capture) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  VtModel vt(Console::kRows, Console::kCols);
  vt.Feed(lines);
  return vt;
}

}  // namespace vostrel
