#pragma once

#include <cstdint>
#include <string>

namespace vostrel {

class Console;
class DosFiles;
class Steps;

// The percentage the progress line shows for full block I of A:
// floor(I / A * 100 + 0.005), the constant taken in single precision.
int64_t ProgressPercent(int32_t I, int32_t A);

// Copies SOURCE to DEST in 12288-byte blocks with a progress line on row 12.
// The copy is written to a hidden file beside DEST, gets the source's
// last-write time and permission bits, reaches stable storage and only then
// takes DEST's name, so DEST is always either as it was or the whole copy.
// SOURCE is never changed. A read-only DEST, or DEST being SOURCE itself,
// fails before a byte is copied.
void FILECOPY(const std::string& SOURCE, const std::string& DEST, DosFiles& dos, Console& con,
              Steps& steps);

}  // namespace vostrel
