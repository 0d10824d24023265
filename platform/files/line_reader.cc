#include "platform/files/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/word_bytes.h"

namespace vostrel {

namespace {

constexpr char kCtrlZ = 0x1A;

std::size_t BufferBytesFor(int64_t size) {
  if (size < 0 || size >= static_cast<int64_t>(LineReader::kBufferBytes)) return LineReader::kBufferBytes;
  return std::max(static_cast<std::size_t>(size) + 1, LineReader::kLeastBufferBytes);
}

}  // namespace

LineReader::LineReader(Host& host, int fd, std::size_t max_line, int64_t size)
    : host_(host),
      fd_(fd),
      max_line_(max_line),
      buffer_bytes_(BufferBytesFor(size)),
      buffer_(new char[buffer_bytes_]),
      size_(size) {}

int LineReader::Fill() {
  if (ended_) return 0;
  if (start_ == end_) {
    if (short_ && size_ >= 0 && read_ >= size_) {
      ended_ = true;
      return 0;
    }
    int64_t got = host_.Read(fd_, buffer_.get(), buffer_bytes_);
    if (got < 0) return static_cast<int>(got);
    start_ = 0;
    end_ = static_cast<std::size_t>(got);
    read_ += got;
    short_ = static_cast<std::size_t>(got) < buffer_bytes_;
    if (got == 0) {
      ended_ = true;
      return 0;
    }
  }
  if (buffer_[start_] == kCtrlZ) {
    ended_ = true;
    return 0;
  }
  return 1;
}

int LineReader::AtEnd() {
  int filled = Fill();
  return filled < 0 ? filled : filled == 0;
}

int LineReader::ReadLine(std::string* line) {
  line->clear();
  int filled = Fill();
  if (filled <= 0) return filled;
  for (;;) {
    filled = Fill();
    if (filled < 0) return filled;
    if (filled == 0) return 1;  // the last line, without an end
    // Take the run of ordinary bytes up to the next byte that means something.
    // Those are all below 32, so eight bytes at a time with none below 32 are
    // ordinary: a ticket of one long line is read at memory speed.
    const char* begin = buffer_.get() + start_;
    std::size_t length = end_ - start_;
    std::size_t run = 0;
    for (; run + 8 <= length; run += 8) {
      uint64_t word;
      std::memcpy(&word, begin + run, 8);
      if (WordHasByteBelow32(word)) break;
    }
    while (run < length) {
      char c = begin[run];
      if (c == '\r' || c == '\n' || c == '\0' || c == kCtrlZ) break;
      ++run;
    }
    std::size_t room = max_line_ - line->size();
    line->append(begin, run < room ? run : room);
    start_ += run;
    if (run == length) continue;
    char c = buffer_[start_];
    if (c == kCtrlZ) continue;  // Fill sees it and ends the data
    ++start_;
    if (c == '\0') continue;
    if (c == '\r') {
      // A LF right after the CR belongs to the same line end; NUL bytes
      // between them are dropped like any other.
      for (;;) {
        filled = Fill();
        if (filled < 0) return filled;
        if (filled == 0) break;
        if (buffer_[start_] == '\0') {
          ++start_;
          continue;
        }
        if (buffer_[start_] == '\n') ++start_;
        break;
      }
    }
    return 1;
  }
}

}  // namespace vostrel
