// The console over random operations with random arguments, drawn on the
// terminal renderer: an argument out of range must fail with error 5 and
// change nothing, one in range must never fail; the cursor and the window
// stay on the screen; and the bytes the renderer sends, replayed on a model
// terminal, must show exactly the console's cells, colours and cursor.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/screen/console.h"
#include "platform/base/errors.h"
#include "platform/host/linux/terminal_sinks.h"
#include "testing/vt_model.h"

using namespace vostrel;

namespace {

// Takes the input apart one field at a time; past its end every field is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Mostly near the valid range, sometimes anywhere in 16 bits.
  int Argument(bool wide) {
    if (!wide) return static_cast<int8_t>(Byte());
    return static_cast<int16_t>(Byte() | Byte() << 8);
  }
  std::string Text() {
    size_t length = Byte() % 100;
    std::string text;
    while (length-- > 0 && !Done()) text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The fuzzer learns from the program's branches, not from these checks.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

struct Snapshot {
  int row = 0, col = 0, top = 0, bottom = 0;
  uint8_t attr = 0;
  std::array<Cell, Console::kRows * Console::kCols> cells{};
  bool operator==(const Snapshot&) const = default;
};

NOT_COVERED Snapshot Take(const Console& c) {
  Snapshot s{c.CursorRow(), c.CursorCol(), c.WindowTop(), c.WindowBottom(), c.Attribute(), {}};
  for (int row = 1; row <= Console::kRows; ++row)
    for (int col = 1; col <= Console::kCols; ++col) s.cells[(row - 1) * Console::kCols + col - 1] = c.At(row, col);
  return s;
}

void CheckRanges(const Console& c) {
  const int row = c.CursorRow(), col = c.CursorCol();
  if (c.WindowTop() < 1 || c.WindowTop() > c.WindowBottom() || c.WindowBottom() > Console::kRows) std::abort();
  if (col < 1 || col > Console::kCols + 1) std::abort();
  if (!((row >= c.WindowTop() && row <= c.WindowBottom()) || row == Console::kRows)) std::abort();
}

// What the renderer wrote to the memory file since the last look.
class Screen {
 public:
  Screen() : fd_(memfd_create("vostrel-console-fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
  }
  int fd() const { return fd_; }
  void Reset() {
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) std::abort();
    read_ = 0;
  }
  // Feeds the new bytes to `vt`; false when there were none ever.
  bool Replay(VtModel& vt) {
    char buffer[65536];
    for (;;) {
      ssize_t n = pread(fd_, buffer, sizeof buffer, read_);
      if (n < 0) std::abort();
      if (n == 0) break;
      vt.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      read_ += n;
    }
    return read_ > 0;
  }

 private:
  int fd_;
  off_t read_ = 0;
};

NOT_COVERED void CheckShown(const Console& c, const VtModel& vt) {
  if (!vt.Problems().empty()) std::abort();
  for (int row = 1; row <= Console::kRows; ++row)
    for (int col = 1; col <= Console::kCols; ++col) {
      if (!(vt.At(row, col) == ShownAs(c.At(row, col)))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Screen screen;
  screen.Reset();
  std::unique_ptr<ConsoleSink> sink = MakeScreenSink(screen.fd());
  Console console(sink.get());
  VtModel vt(Console::kRows, Console::kCols);
  Input in(data, size);

  while (!in.Done()) {
    const uint8_t op = in.Byte();
    const bool wide = op & 0x80;
    const int top = console.WindowTop(), bottom = console.WindowBottom();
    int a = 0, b = 0;
    bool valid = true;  // whether the arguments are in range
    switch (op % 8) {
      case 1:
        a = in.Argument(wide), b = in.Argument(wide);
        valid = a >= 0 && a <= 31 && b >= 0 && b <= 15;
        break;
      case 2:
        a = in.Argument(wide), b = in.Argument(wide);
        valid = ((a >= top && a <= bottom) || a == Console::kRows) && b >= 1 && b <= Console::kCols;
        break;
      case 3:
        a = in.Argument(wide), b = in.Argument(wide);
        valid = a >= 1 && a <= b && b <= Console::kRows;
        break;
    }
    Snapshot before;
    if (!valid) before = Take(console);
    try {
      switch (op % 8) {
        case 0: console.ClearWindow(); break;
        case 1: console.SetColors(a, b); break;
        case 2: console.MoveCursor(a, b); break;
        case 3: console.SetWindow(a, b); break;
        case 4: console.Print(in.Text()); break;
        case 5: console.PrintLine(in.Text()); break;
        case 6: {
          uint64_t value = 0;
          for (int i = 0; i < 8; ++i) value = value << 8 | in.Byte();
          console.PrintNumber(static_cast<int64_t>(value));
          break;
        }
        case 7:
          // Every flush sends what changed; the replay is compared now and
          // then and at the end, where every change has to add up.
          console.Flush();
          if (screen.Replay(vt) && wide) CheckShown(console, vt);
          break;
      }
      if (!valid) std::abort();  // out of range, yet no error 5
    } catch (const RunError& error) {
      if (valid || error.code() != Err::IllegalFunctionCall) std::abort();
      if (!(Take(console) == before)) std::abort();  // a refused call changes nothing
    }
    CheckRanges(console);
  }

  console.Flush();
  const Snapshot last = Take(console);
  console.Release();
  if (screen.Replay(vt)) {
    CheckShown(console, vt);
    const int col = last.col > Console::kCols ? Console::kCols : last.col;
    if (vt.CursorRow() != last.row || vt.CursorCol() != col) std::abort();
  }
  return 0;
}
