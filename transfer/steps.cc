/*
 * Counts each step, throws Interrupted on an unheld stop, otherwise ticks the console.
 */
#include "transfer/steps.h"

#include "platform/screen/console.h"

namespace vostrel {

void Steps::Check() {
  ++count_;
  if (holds_ == 0)
    if (int signal = pending_stop_ ? pending_stop_() : 0; signal != 0) throw Interrupted{signal};
  console_.Tick();
}

}  // namespace vostrel
