// The command-line splitter over arbitrary text and word limits:
// SplitCommandTail must take exactly the blank- or tab-separated words up to
// the most asked for, never count past it, and fail with error 9 only for a word past slot 15. The same
// text as program arguments must come back through CommandTail as the
// driver sees it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"
#include "platform/base/slots.h"
#include "transfer/comline.h"

using namespace vostrel;

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  bool in = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      in = false;
    } else {
      if (!in) words.emplace_back();
      in = true;
      words.back() += c;
    }
  }
  return words;
}

void CheckSplit(const std::string& text, int16_t max_args) {
  Slots<std::string, 1, 15> args;
  int16_t count = -1;
  Err error = static_cast<Err>(0);
  try {
    SplitCommandTail(text, count, args, max_args);
  } catch (const RunError& e) {
    error = e.code();
  }
  const std::vector<std::string> words = Words(text);
  const std::size_t taken = std::min<std::size_t>(words.size(), static_cast<std::size_t>(max_args));
  if (count < 0 || count > max_args) std::abort();
  if (taken > 15) {
    if (error != Err::SubscriptOutOfRange || count != 16) std::abort();
  } else if (error != static_cast<Err>(0) || static_cast<std::size_t>(count) != taken) {
    std::abort();
  }
  for (int i = 1; i <= 15; ++i) {
    const std::string want = static_cast<std::size_t>(i) <= std::min<std::size_t>(taken, 15) ? words[i - 1] : "";
    if (args(i) != want) std::abort();
  }
}

// DosFiles' view of the arguments: joined by blanks, from the first word
// up to a CR or NUL, a to z raised.
std::string TailModel(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) tail += (i ? " " : "") + arguments[i];
  std::size_t start = tail.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  tail = tail.substr(start, tail.find_first_of(std::string("\r\0", 2), start) - start);
  for (char& c : tail)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int16_t max_args = static_cast<int16_t>(data[0] % 32);  // the driver passes 30
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckSplit(text, max_args);

  // The same bytes as the program's arguments, split at newlines.
  std::vector<std::string> arguments{""};
  for (char c : text) {
    if (c == '\n') {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(c);
    }
  }
  DosFiles dos(SystemHost(), arguments);
  const std::string tail = dos.CommandTail();
  if (tail != TailModel(arguments)) std::abort();
  CheckSplit(tail, 30);
  return 0;
}
