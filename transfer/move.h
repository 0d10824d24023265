#pragma once

#include "transfer/ticket_end.h"

namespace vostrel {

class Console;
class DosFiles;
class Steps;
struct ListedTicket;
struct RunState;

// The ticket move: shows what is moved, looks at the data file the ticket
// names (without opening it), passes the ticket over when that file is
// absent, empty or not a plain file beside the ticket, and otherwise moves
// the data file and then the ticket into TODIR, by rename when the run renames
// (RunState::renaming is 1) and by copy and delete otherwise. Everything that can be checked is checked
// before the first file moves, so TODIR never holds a ticket without its
// whole data file. Returns what became of the pair; only a failure or a
// stop that ends the run leaves by exception.
TicketEnd MoveTicketPair(RunState& s, const ListedTicket& ticket, DosFiles& dos, Console& con, Steps& steps);

}  // namespace vostrel
