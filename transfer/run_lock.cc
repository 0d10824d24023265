/*
 * Takes the lock on both directories through DosFiles, passing callbacks that announce a wait and
 * check for a stop, then carries the lock's warnings and a possible note into RunState. The caller
 * must test Held() on the result, because a lock not held is returned normally.
 */
#include "transfer/run_lock.h"

#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"
#include "transfer/run_state.h"
#include "transfer/steps.h"

namespace vostrel {

DirLock TakeRunLock(RunState& s, DosFiles& dos, Console& con, Steps& steps) {
  bool waited = false;
  DirLock lock = dos.LockDirectories(
      s.from_dir, s.to_dir,
      [&] {
        con.PrintLine(dos.AsShown("Waiting for another run to finish with " + s.from_dir + " and " + s.to_dir));
        con.Flush();
        waited = true;
      },
      [&] { steps.Check(); }, s.options.wait_limit);
  for (std::string& warning : lock.TakeWarnings()) s.warnings.push_back(std::move(warning));
  if (!lock.Held())
    s.notes.push_back("another run waits to move from " + s.shown.From() + " to " + s.shown.To() +
                      " and will take what is there; this run ends");
  // Clears the window only if the waiting line was printed.
  if (waited) con.ClearWindow();
  return lock;
}

}  // namespace vostrel
