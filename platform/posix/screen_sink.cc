#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/posix/plain_write.h"
#include "platform/posix/terminal_sinks.h"
#include "platform/shown_screen.h"

namespace vostrel {

namespace {

// CGA numbers its colours blue = 1, green = 2, red = 4; ANSI the other way round.
constexpr int kAnsiOfCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr const char* kOperation = "cannot write to the terminal";

void AppendNumber(std::string& out, int n) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) out.push_back(digits[--count]);
}

// Cursor to `row`, `col` (from 1).
void AppendMove(std::string& out, int row, int col) {
  out.append("\x1b[");
  AppendNumber(out, row);
  out.push_back(';');
  AppendNumber(out, col);
  out.push_back('H');
}

// The whole rendition of a cell attribute, from a reset, so nothing that was
// in effect on the terminal before (bold, underline) leaks into a cell.
void AppendColour(std::string& out, uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  out.append("\x1b[0;");
  AppendNumber(out, (fg < 8 ? 30 : 90) + kAnsiOfCga[fg & 7]);
  out.push_back(';');
  AppendNumber(out, 40 + kAnsiOfCga[bg]);
  if (attr & 0x80) out.append(";5");
  out.push_back('m');
}

// The terminal as the console's screen: the model is shown in its top-left
// 80 by 25 cells. It keeps a copy of what it has sent, so each flush sends
// only the cells that changed, built in one buffer and written at once.
class ScreenSink final : public ConsoleSink {
 public:
  explicit ScreenSink(int fd) : fd_(fd) { out_.reserve(64 * 1024); }

  ~ScreenSink() override {
    // Reached without Release only when the program is torn down by an
    // escaping fault; the cursor and the echo come back at least.
    if (!taken_over_ || released_) return;
    RestoreSettings();
    static constexpr char kShow[] = "\x1b[0m\x1b[?25h";
    (void)!write(fd_, kShow, sizeof kShow - 1);
  }

  void Printed(std::string_view bytes) override {
    if (bytes.find('\a') != std::string_view::npos) bell_ = true;
  }

  void LineEnd() override {}

  void Flush(const Console& console) override {
    if (released_) return;
    Update(console);
    Send();
  }

  // A run that never drew leaves the terminal untouched.
  void Release(const Console& console) override {
    if (released_) return;
    released_ = true;
    if (!taken_over_ && !console.Dirty()) return;
    Update(console);
    RestoreSettings();
    out_.append("\x1b[0m");
    int col = console.CursorCol() > Console::kCols ? Console::kCols : console.CursorCol();
    AppendMove(out_, console.CursorRow(), col);
    out_.append("\x1b[?25h");
    Send();
  }

 private:
  // The first drawing hides the cursor and turns off the echo of typed keys,
  // which would otherwise land on the drawing. What the terminal shows then
  // is unknown, so every cell is sent.
  void TakeOver() {
    taken_over_ = true;
    out_.append("\x1b[?25l");
    // Only the foreground process may change the settings; a run in the
    // background keeps the echo rather than being stopped by SIGTTOU.
    if (tcgetpgrp(fd_) == getpgrp() && tcgetattr(fd_, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      settings_changed_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
  }

  void RestoreSettings() {
    if (settings_changed_) tcsetattr(fd_, TCSANOW, &saved_);
    settings_changed_ = false;
  }

  // Appends to out_ what makes the terminal show the console's cells.
  void Update(const Console& console) {
    if (!taken_over_) TakeOver();
    shown_.Update(console, [this](int row, int col, const Cell& cell) {
      if (row != at_row_ || col != at_col_) AppendMove(out_, row, col);
      if (cell.attr != colour_ || !colour_known_) AppendColour(out_, cell.attr);
      colour_ = cell.attr;
      colour_known_ = true;
      out_.append(Cp437ToUtf8(cell.ch));
      at_row_ = row;
      at_col_ = col + 1;  // column 81 is never written: a move always follows
    });
    if (bell_) out_.push_back('\a');
    bell_ = false;
  }

  void Send() {
    if (out_.empty()) return;
    try {
      WriteAll(fd_, out_, kOperation);
    } catch (...) {
      out_.clear();
      throw;
    }
    out_.clear();
  }

  int fd_;
  std::string out_;
  ShownScreen shown_;
  int at_row_ = 0;  // where the terminal's cursor stands; 0 when unknown
  int at_col_ = 0;
  uint8_t colour_ = 0;
  bool colour_known_ = false;
  bool bell_ = false;
  bool taken_over_ = false;
  bool released_ = false;
  bool settings_changed_ = false;
  termios saved_{};
};

}  // namespace

std::unique_ptr<ConsoleSink> MakeScreenSink(int fd) { return std::make_unique<ScreenSink>(fd); }

}  // namespace vostrel
