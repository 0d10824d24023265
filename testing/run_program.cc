/*
 * Runs the binary named by VOSTREL_BINARY, at the place BuiltProgram gives for this host.
 */
#include "testing/run_program.h"

namespace vostrel {

ProgramResult RunVostrel(const std::vector<std::string>& args, const ProgramOptions& options) {
  return RunProgram(BuiltProgram(VOSTREL_BINARY), args, options);
}

}  // namespace vostrel
