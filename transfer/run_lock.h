#pragma once

#include "platform/files/dir_lock.h"

namespace vostrel {

class Console;
class DosFiles;
class Steps;
struct RunState;

// Takes FROMDIR and TODIR for this run before it lists (see DirLock). While
// it waits for another run, one line in the window says so, and a stop
// signal ends the wait as it ends any step; a wait longer than --wait allows
// is error 24, before anything is listed. When another run already waits
// for the same two directories, nothing is held, and a note says that this
// run leaves the work to that one.
DirLock TakeRunLock(RunState& s, DosFiles& dos, Console& con, Steps& steps);

}  // namespace vostrel
