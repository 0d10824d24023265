#include "transfer/km.h"

#include "platform/dosfiles.h"
#include "transfer/run_state.h"
#include "transfer/steps.h"

namespace vostrel {

namespace {
constexpr int kTicket = 2;
}

bool KM(RunState& s, DosFiles& dos, Steps& steps) {
  s.EE.clear();
  while (!dos.ATEOF(kTicket)) {
    steps.Check();
    s.E = dos.READLINE(kTicket);
    if (s.E.starts_with("File ")) {
      s.EE = s.E.substr(5, 12);
      dos.CLOSEFILE(kTicket);
      return true;
    }
  }
  dos.CLOSEFILE(kTicket);
  return false;
}

}  // namespace vostrel
