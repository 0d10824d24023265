#pragma once

#include <array>

#include "platform/screen/console.h"

namespace vostrel {

// What a screen shows of the console, kept by a screen sink so that each
// flush sends only the cells that changed since the last one.
class ShownScreen {
 public:
  // Calls `changed(row, col, cell)` (from 1) for each cell of `console` that
  // differs from what is shown, row by row, and notes it as shown. The first
  // call reports every cell: what the screen showed before is unknown.
  template <typename Changed>
  void Update(const Console& console, Changed&& changed) {
    const bool everything = !drawn_;
    drawn_ = true;
    for (int row = 1; row <= Console::kRows; ++row) {
      for (int col = 1; col <= Console::kCols; ++col) {
        const Cell& cell = console.At(row, col);
        Cell& shown = cells_[row - 1][col - 1];
        if (!everything && cell == shown) continue;
        shown = cell;
        changed(row, col, cell);
      }
    }
  }

 private:
  std::array<std::array<Cell, Console::kCols>, Console::kRows> cells_{};
  bool drawn_ = false;
};

}  // namespace vostrel
