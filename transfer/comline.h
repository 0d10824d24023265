#pragma once

#include <cstdint>
#include <string>

#include "platform/base/slots.h"

namespace vostrel {

// Splits `text` (the command tail) at blanks and tabs into ARGS(1), ARGS(2),
// ...; at most MAXARGS words are taken, the rest is ignored. Characters are
// appended to what a slot already holds; a word beyond the slots' bounds
// fails with error 9 at its first character.
template <int Low, int High>
void COMLINE(const std::string& text, int16_t& NUMARGS, Slots<std::string, Low, High>& ARGS,
             int16_t MAXARGS) {
  NUMARGS = 0;
  bool IN = false;
  for (char c : text) {
    if (c != ' ' && c != '\t') {
      if (!IN) {
        if (NUMARGS == MAXARGS) return;
        Increment16(NUMARGS);
        IN = true;
      }
      ARGS(NUMARGS) += c;
    } else {
      IN = false;
    }
  }
}

}  // namespace vostrel
