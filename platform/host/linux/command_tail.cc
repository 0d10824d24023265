#include "platform/base/command_tail.h"

namespace vostrel {

// The shell has split the words already, and they are the host's own bytes.
std::vector<std::string> CommandArguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vostrel
