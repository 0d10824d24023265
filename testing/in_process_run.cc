/*
 * Runs a transfer inside the calling process, with the given host behind DosFiles, and joins the
 * warnings of an Outcome into one searchable text.
 */
#include "testing/in_process_run.h"

#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"

namespace vostrel {

Outcome RunInProcess(Host& host, const std::vector<std::string>& args) {
  DosFiles dos(host, args);
  Console con;
  return RunTransfer(dos, con, [] { return 0; });
}

std::string WarningsText(const Outcome& end) {
  std::string text;
  for (const std::string& warning : end.warnings) text += warning + "\n";
  return text;
}

}  // namespace vostrel
