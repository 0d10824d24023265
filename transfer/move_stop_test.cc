// A stop may arrive before any step of a ticket's move; wherever it lands, the
// pair must stand together, in FROMDIR or in TODIR.
#include <gtest/gtest.h>

#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"
#include "testing/test_files.h"
#include "testing/tickets.h"
#include "transfer/km.h"
#include "transfer/move.h"
#include "transfer/run_state.h"
#include "transfer/steps.h"

namespace vostrel {
namespace {

enum class Where { Source, Destination, Split };

// Moves one pair, with a stop arriving at step `stop_at`; says where it ended.
Where MoveWithStopAt(long stop_at, bool copying, bool& stopped) {
  TempDir dir;
  dir.Make("in/x.tic", TicketText("X.ZIP"));
  dir.Make("in/X.ZIP", DataBytes(5 * 12288 + 3, 7));
  dir.MakeDir("out");
  DosFiles dos(SystemHost(), {});
  Console con;
  long checks = 0;
  Steps steps(con, [&] { return ++checks > stop_at ? 2 : 0; });
  RunState s;
  s.from_dir = dir.At("in");
  s.to_dir = dir.At("out");
  s.renaming = copying ? 0 : 1;
  ListedTicket ticket;
  ticket.name = "x.tic";
  ticket.path = s.from_dir + "\\x.tic";
  stopped = false;
  try {
    dos.OpenInput(ticket.path, 2);
    ticket.scan = ScanCurrentTicket(dos, steps, s.options.check_crc);
    MoveTicketPair(s, ticket, dos, con, steps);
  } catch (const Interrupted&) {
    stopped = true;
  }
  dos.CloseAll();
  bool ticket_in = dir.Exists("in/x.tic"), data_in = dir.Exists("in/X.ZIP");
  bool ticket_out = dir.Exists("out/x.tic"), data_out = dir.Exists("out/X.ZIP");
  if (ticket_in && data_in && !ticket_out && !data_out) return Where::Source;
  if (!ticket_in && !data_in && ticket_out && data_out) return Where::Destination;
  return Where::Split;
}

TEST(MoveStopTest, AStopAtAnyStepLeavesThePairTogether) {
  for (bool copying : {false, true}) {
    SCOPED_TRACE(copying ? "copy" : "rename");
    bool stopped = true;
    for (long stop_at = 0; stopped; ++stop_at) {
      SCOPED_TRACE(stop_at);
      Where where = MoveWithStopAt(stop_at, copying, stopped);
      EXPECT_NE(where, Where::Split);
      ASSERT_LT(stop_at, 1000);
    }
  }
}

}  // namespace
}  // namespace vostrel
