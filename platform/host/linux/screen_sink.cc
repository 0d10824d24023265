#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/screen/cp437.h"
#include "platform/host/linux/plain_write.h"
#include "platform/host/linux/terminal_sinks.h"
#include "platform/screen/shown_screen.h"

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
//
// Drawing the console holds back for less than a frame (Behind) is sent by a
// thread of the sink's own once the frame is due, unless the program's next
// Flush comes first: a step that blocks right after drawing (a wait for the
// directories, a long flush to disk, a slow network file system) leaves the
// screen at most a frame behind. The thread takes no signal, so the stop
// signals and the lock's wake-ups always reach the program's own thread;
// a failure of its write is reported at the program's next send.
class ScreenSink final : public ConsoleSink {
 public:
  explicit ScreenSink(int fd) : fd_(fd) { out_.reserve(64 * 1024); }

  ~ScreenSink() override {
    StopThread();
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
    std::lock_guard<std::mutex> lock(mutex_);
    ReportLateFailure();
    late_ = false;
    Update(console);
    Send();
  }

  void Behind(const Console& console, std::chrono::steady_clock::time_point due) override {
    if (released_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ReportLateFailure();
    late_copy_ = console;
    late_due_ = due;
    late_ = true;
    if (!thread_.joinable() && !no_thread_) StartThread();
    wake_.notify_one();
  }

  // A run that never drew leaves the terminal untouched.
  void Release(const Console& console) override {
    if (released_) return;
    released_ = true;
    StopThread();
    // The terminal is put back first, whatever failed before.
    std::exception_ptr late = std::exchange(late_failure_, nullptr);
    if (taken_over_ || console.Dirty()) {
      Update(console);
      RestoreSettings();
      out_.append("\x1b[0m");
      int col = console.CursorCol() > Console::kCols ? Console::kCols : console.CursorCol();
      AppendMove(out_, console.CursorRow(), col);
      out_.append("\x1b[?25h");
      Send();
    }
    if (late) std::rethrow_exception(late);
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

  // The thread is made with every signal blocked, and keeps them so.
  void StartThread() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this] { SendLate(); });
    } catch (const std::system_error&) {
      no_thread_ = true;  // none to be had: the screen is sent at the program's own steps
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void StopThread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // The thread: sends the copy that Behind left once its frame is due.
  void SendLate() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!late_) {
        wake_.wait(lock);
        continue;
      }
      if (std::chrono::steady_clock::now() < late_due_) {
        wake_.wait_until(lock, late_due_);
        continue;  // a Flush may have sent newer drawing meanwhile
      }
      late_ = false;
      if (late_failure_) continue;
      try {
        Update(late_copy_);
        Send();
      } catch (...) {
        late_failure_ = std::current_exception();
      }
    }
  }

  // A write of the thread's that failed fails the program's next send.
  void ReportLateFailure() {
    if (late_failure_) std::rethrow_exception(std::exchange(late_failure_, nullptr));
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
    if (bell_.exchange(false)) out_.push_back('\a');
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
  std::atomic<bool> bell_ = false;
  bool taken_over_ = false;
  bool released_ = false;
  bool settings_changed_ = false;
  termios saved_{};

  // What the thread shares with the program's own: everything above that
  // Update and Send touch, and these.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  Console late_copy_;  // the drawing Behind left, to send at late_due_
  std::chrono::steady_clock::time_point late_due_{};
  bool late_ = false;
  bool stopping_ = false;
  bool no_thread_ = false;
  std::exception_ptr late_failure_;
};

}  // namespace

std::unique_ptr<ConsoleSink> MakeScreenSink(int fd) { return std::make_unique<ScreenSink>(fd); }

}  // namespace vostrel
