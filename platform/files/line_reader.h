#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/host.h"

namespace vostrel {

// Reads DOS text lines from an open file through one fixed buffer: a line
// ends at CR LF, a lone CR or a lone LF; NUL bytes are dropped; a Ctrl-Z ends
// the data; the last line needs no end. A line keeps at most `max_line` bytes
// and the rest of it is read and dropped, so no file can make the reader hold
// more than the buffer and one bounded line.
class LineReader {
 public:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  // The least buffer, for a file known to be short.
  static constexpr std::size_t kLeastBufferBytes = 4 * 1024;

  // `size` is the file's length when it was opened (-1: not known): once
  // that much has been read and a read came back short, the file is at its
  // end, and no further read is made to hear it say so. A short file gets a
  // buffer of its length and a byte (4 KiB at least), not 64 KiB: a ticket
  // is a few hundred bytes, and a buffer freed at 64 KiB makes the
  // allocator sweep its free lists each time.
  LineReader(Host& host, int fd, std::size_t max_line, int64_t size = -1);

  // 1 when no byte is left before the end or a Ctrl-Z, 0 when one is, minus
  // a HostError when the file cannot be read.
  int AtEnd();
  // 1 with the next line in `line`, 0 when nothing is left, minus a
  // HostError on a read failure.
  int ReadLine(std::string* line);

 private:
  // Makes sure a byte is buffered unless the data is over: 1, 0 at the end,
  // or minus a HostError.
  int Fill();

  Host& host_;
  int fd_;
  std::size_t max_line_;
  std::size_t buffer_bytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;  // the host's end of file or a Ctrl-Z
  int64_t size_;
  int64_t read_ = 0;     // bytes read so far
  bool short_ = false;   // the last read came back short
};

}  // namespace vostrel
