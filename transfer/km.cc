#include "transfer/km.h"

#include "platform/dosfiles.h"
#include "transfer/run_state.h"
#include "transfer/steps.h"

namespace vostrel {

bool SCANTICKET(DosFiles& dos, Steps& steps, std::string& E, std::string& EE) {
  EE.clear();
  while (!dos.ATEOF(kTicketFile)) {
    steps.Check();
    E = dos.READLINE(kTicketFile);
    if (E.starts_with("File ")) {
      EE = E.substr(5, 12);
      dos.CLOSEFILE(kTicketFile);
      return true;
    }
  }
  dos.CLOSEFILE(kTicketFile);
  return false;
}

bool KM(RunState& s, DosFiles& dos, Steps& steps) { return SCANTICKET(dos, steps, s.E, s.EE); }

}  // namespace vostrel
