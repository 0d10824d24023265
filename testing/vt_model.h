#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/console.h"

namespace vostrel {

// A small model of a VT terminal for tests: it replays the bytes a program
// sent and keeps the cells they leave. It knows cursor positioning (CUP),
// colours and blink (SGR), cursor show and hide, the bell, CR, LF and
// printable UTF-8; anything else is noted in Problems(), so a test sees a
// sequence the renderer should not send.
class VtModel {
 public:
  struct Cell {
    char32_t ch = U' ';
    int fg = -1;  // ANSI colour 0 to 15, -1 the terminal's default
    int bg = -1;
    bool blink = false;
    bool operator==(const Cell&) const = default;
  };

  VtModel(int rows, int cols);

  void Feed(std::string_view bytes);

  const Cell& At(int row, int col) const { return cells_[(row - 1) * cols_ + (col - 1)]; }
  // The characters of a row, UTF-8 encoded, trailing blanks kept.
  std::string RowText(int row) const;
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  bool CursorVisible() const { return cursor_visible_; }
  int Bells() const { return bells_; }
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  void Print(char32_t ch);
  void LineFeed();
  void Csi(std::string_view params, char final);
  void Sgr(std::string_view params);
  void Problem(std::string what);

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
  Cell pen_;  // colours of the next printed character
  int row_ = 1;
  int col_ = 1;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int bells_ = 0;
  std::vector<std::string> problems_;

  // Parser state between Feed calls.
  enum class State { kGround, kEscape, kCsi } state_ = State::kGround;
  std::string csi_;
  char32_t utf8_char_ = 0;
  int utf8_left_ = 0;
};

// What a terminal shows for a console cell: its CP437 character as Unicode,
// its CGA colours by their ANSI numbers, and its blink.
VtModel::Cell ShownAs(const Cell& cell);

// The 80 by 25 cells that `tmux capture-pane -p -e` printed, replayed.
VtModel ReplayCapture(std::string capture);

}  // namespace vostrel
