#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vostrel {

class Console;
class DosFiles;
class Steps;
struct FileSeen;

// The percentage the progress line shows for full block `block` of
// `blocks`: floor(block / blocks * 100 + 0.005), the constant taken in
// single precision.
int64_t ProgressPercent(int64_t block, int64_t blocks);

// A copy written whole into a hidden file beside its destination, with the
// source's last-write time, that has not yet taken the destination's name.
// Its source stays open until then. Dropped without Commit, it is removed.
class PreparedCopy {
 public:
  PreparedCopy(DosFiles& dos, int source, int temp, std::string source_path, std::string target);
  ~PreparedCopy();
  PreparedCopy(const PreparedCopy&) = delete;
  PreparedCopy& operator=(const PreparedCopy&) = delete;

  // Gives the copy the source's permission bits, flushes it to stable
  // storage and renames it onto its destination (replacing what stood
  // there in one step), then flushes the directory; both files are closed.
  // Returns what the copy is under its new name.
  // Without `replace`, a destination that exists is error 58, as for a
  // rename, and the copy is dropped.
  FileSeen Commit(bool replace = true);
  // The file number of the copy while it has not taken its name.
  int TempNumber() const { return temp_; }

 private:
  DosFiles& dos_;
  int source_;
  int temp_;
  std::string source_path_;
  std::string target_;
  bool committed_ = false;
};

// Copies `source_path` beside `destination` in 12288-byte blocks with a
// progress line on kProgressRow (screen_layout.h). The source is never
// changed or created, and it must be the file `seen` saw, unchanged from
// before the first block to after the last (FileChanged otherwise). A
// read-only destination, or the destination being the source itself, fails
// before a byte is copied; a failure on the way leaves nothing behind.
std::unique_ptr<PreparedCopy> PrepareCopy(const std::string& source_path, const std::string& destination,
                                          const FileSeen& seen, DosFiles& dos, Console& con,
                                          Steps& steps);

// PrepareCopy of `source_path` as it is now, and Commit: `destination` is
// always either as it was or the whole copy. An absent source is error 53.
void CopyWholeFile(const std::string& source_path, const std::string& destination, DosFiles& dos, Console& con,
                   Steps& steps);

}  // namespace vostrel
