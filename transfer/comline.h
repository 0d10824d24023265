#pragma once

#include <cstdint>
#include <string>

#include "platform/base/slots.h"

namespace vostrel {

// Splits `text` (the command tail) at blanks and tabs into words(1),
// words(2), ...; at most `most` words are taken, `count` of them, and the
// rest is ignored. Characters are appended to what a slot already holds; a
// word beyond the slots' bounds fails with error 9 at its first character.
template <int Low, int High>
void SplitCommandTail(const std::string& text, int16_t& count, Slots<std::string, Low, High>& words,
                      int16_t most) {
  count = 0;
  bool in_word = false;
  for (char c : text) {
    if (c != ' ' && c != '\t') {
      if (!in_word) {
        if (count == most) return;
        Increment16(count);
        in_word = true;
      }
      words(count) += c;
    } else {
      in_word = false;
    }
  }
}

}  // namespace vostrel
