// The line reader behind the listing and the tickets, over arbitrary bytes:
// AtEnd and ReadLine must give exactly the lines of the plain model
// (dos_lines_model.h), none longer than 32 KiB, then refuse to read on with
// error 62. The first byte repeats the rest, so lines longer than the limit
// and data longer than the reader's buffer are reached.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/dos_lines_model.h"
#include "fuzz/fuzz_file.h"
#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"

using namespace vostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile listing("TICINFO.DAT");
  static DosFiles dos(SystemHost(), {});
  if (size == 0) return 0;
  const int repeats = data[0] % 64 + 1;
  const bool ask_twice = data[0] & 0x40;  // AtEnd must not move the reader
  std::string bytes;
  for (int i = 0; i < repeats; ++i) bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  listing.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());

  const std::vector<std::string> expected = DosLinesModel(bytes, DosFiles::kMaxLineBytes);
  dos.OpenInput(listing.path(), 2);
  std::size_t n = 0;
  while (!dos.AtEnd(2)) {
    if (ask_twice && dos.AtEnd(2)) std::abort();
    const std::string line = dos.ReadLine(2);
    if (line.size() > DosFiles::kMaxLineBytes) std::abort();
    if (n >= expected.size() || line != expected[n]) std::abort();
    ++n;
  }
  if (n != expected.size()) std::abort();
  try {
    dos.ReadLine(2);
    std::abort();
  } catch (const RunError& error) {
    if (error.code() != Err::InputPastEndOfFile) std::abort();
  }
  dos.CloseFile(2);
  return 0;
}
