#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/dir_cache.h"
#include "platform/files/dosfiles.h"
#include "platform/files/line_reader.h"

namespace vostrel {

// One file open on a file number.
struct OpenFile {
  enum class Mode {
    Lines,     // OpenInput: read through a LineReader
    Binary,    // OpenBinary, read-write
    ReadOnly,  // OpenBinary of a read-only file
    Temp,      // OpenTemp: a hidden copy waiting for CommitTemp
  };
  int fd = -1;
  Mode mode = Mode::Binary;
  std::string host_path;  // as found on disk, for messages and for the temp's removal
  HostDir dir;            // the directory holding it, for the lookup cache
  std::string name;       // its name in that directory
  FileId id;              // what "open here" is judged by
  FileSeen opened;        // what the file was when opened
  bool no_kernel_copy = false;  // a copy into it found the kernel unable to copy
  bool cp437_lines = false;     // the listing on a host of Unicode names: lines are CP437
  bool listing = false;         // the listing, which takes its name (or goes) once closed
  std::unique_ptr<LineReader> lines;
};

// The file numbers 1 to 255 and what is open on each. It holds the rules of
// the numbers; the opening and closing are the caller's.
class FileTable {
 public:
  static constexpr int kLowest = 1;
  static constexpr int kHighest = 255;

  static bool InRange(int n) { return n >= kLowest && n <= kHighest; }

  // The file open on `n`, or nullptr (also for a number out of range).
  OpenFile* Find(int n);
  const OpenFile* Find(int n) const;
  // The file open on `n`; error 52 when `n` is out of range or not open.
  OpenFile& Need(int n, const char* what);
  // Error 52 when `n` is out of range, 55 when it is in use.
  void CheckFree(int n) const;
  void Put(int n, OpenFile file);
  // Removes and returns what is open on `n`, if anything.
  std::optional<OpenFile> Take(int n);
  // The lowest free number, 0 when all are in use.
  int LowestFree() const;
  // True when the file with this identity is open on any number.
  bool HoldsFile(const FileId& id) const;

 private:
  std::array<std::optional<OpenFile>, kHighest + 1> files_;
  int open_ = 0;  // how many numbers are in use
};

}  // namespace vostrel
