#pragma once

#include <functional>

namespace vostrel {

class Console;

// A stop that arrived (SIGINT, SIGTERM or SIGHUP), on its way to the run's end.
struct Interrupted {
  int signal;
};

// The check made before every step of the program's own logic: a pending stop
// ends the run there, and a screen that has drawn for long enough is updated.
class Steps {
 public:
  // `pending_stop` answers the signal that asks the run to stop, or 0.
  Steps(Console& console, std::function<int()> pending_stop)
      : console_(console), pending_stop_(std::move(pending_stop)) {}

  void Check();
  long count() const { return count_; }

  // While a Hold lives, a stop waits: the steps of one indivisible piece of
  // work (a ticket following its data file) all run, and the next check
  // after it stops the run.
  class Hold {
   public:
    explicit Hold(Steps& steps) : steps_(steps) { ++steps_.holds_; }
    ~Hold() { --steps_.holds_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Steps& steps_;
  };

 private:
  Console& console_;
  std::function<int()> pending_stop_;
  long count_ = 0;
  int holds_ = 0;
};

}  // namespace vostrel
