// DosFiles: lines, blocks, lengths and stamps of open files.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/screen/cp437_text.h"
#include "platform/files/dosfiles.h"
#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"

namespace vostrel {

namespace {

// Refuses a number whose file is not in Lines mode, so callers can use file.lines without a null
// check. The verb phrase in what is spliced into the error message.
OpenFile& NeedLines(FileTable& files, int n, const char* what) {
  OpenFile& file = files.Need(n, what);
  if (file.mode != OpenFile::Mode::Lines)
    Fail(Err::BadFileNameOrNumber,
         std::string("cannot ") + what + " file number " + std::to_string(n) + ", not open for lines");
  return file;
}

// Accepts every mode but Lines. A LineReader buffers ahead of the lines it hands out, so raw reads
// on its descriptor would start at the wrong place.
OpenFile& NeedBytes(FileTable& files, int n, const char* what) {
  OpenFile& file = files.Need(n, what);
  if (file.mode == OpenFile::Mode::Lines)
    Fail(Err::BadFileNameOrNumber,
         std::string("cannot ") + what + " file number " + std::to_string(n) + ", open for lines");
  return file;
}

// Goes through NeedBytes first, so a file open for lines fails as a bad number and only a
// read-only one as permission denied.
OpenFile& NeedWritable(FileTable& files, int n, const char* what) {
  OpenFile& file = NeedBytes(files, n, what);
  if (file.mode == OpenFile::Mode::ReadOnly)
    Fail(Err::PermissionDenied, "cannot write " + file.host_path + " (it is read-only)");
  return file;
}

bool MeansFullDisk(int error_number) {
  return error_number == kNoSpace || error_number == kQuota || error_number == kTooBig;
}

// copy_file_range's ways of saying "not between these two files".
bool KernelCannotCopy(int error_number) {
  // CopyBlocks answers these by falling back to reading and writing, so a listed error ends the
  // kernel copy, not the whole copy.
  return error_number == kCrossDevice || error_number == kNotImplemented || error_number == kInvalid ||
         error_number == kNotSupported || error_number == kBadHandle;
}

}  // namespace

bool DosFiles::AtEnd(int n) {
  OpenFile& file = NeedLines(impl_->files, n, "test the end of");
  int result = file.lines->AtEnd();
  if (result < 0) FailHost(-result, "cannot read " + file.host_path);
  return result == 1;
}

std::string DosFiles::ReadLine(int n) {
  OpenFile& file = NeedLines(impl_->files, n, "read a line from");
  std::string line;
  int result = file.lines->ReadLine(&line);
  if (result < 0) FailHost(-result, "cannot read " + file.host_path);
  // Zero means no line was left; an empty line is a successful read that leaves line empty.
  if (result == 0) Fail(Err::InputPastEndOfFile, "cannot read a line from " + file.host_path);
  // OpenListing sets cp437_lines where host names are Unicode, because ListMatching put the names
  // into CP437; this turns them back.
  return file.cp437_lines ? Cp437ToUtf8Text(line) : line;
}

int64_t DosFiles::FileLength(int n) {
  OpenFile& file = impl_->files.Need(n, "measure");
  HostStat st;
  int result = impl_->host.Fstat(file.fd, &st);
  if (result < 0) FailHost(-result, "cannot measure " + file.host_path);
  return st.size;
}

void DosFiles::ReadBlock(int n, char* buffer, std::size_t count) {
  OpenFile& file = NeedBytes(impl_->files, n, "read");
  std::size_t have = 0;
  while (have < count) {
    int64_t got = impl_->host.Read(file.fd, buffer + have, count - have);
    if (got < 0) FailHost(static_cast<int>(-got), "cannot read " + file.host_path);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  // A short file is no error: with 10 bytes left and a count of 16, the last 6 bytes of the buffer
  // become zeros.
  std::memset(buffer + have, 0, count - have);
}

void DosFiles::WriteBlock(int n, const char* data, std::size_t count) {
  // Called for its checks alone; WriteAll looks the file up again by number.
  NeedWritable(impl_->files, n, "write");
  impl_->WriteAll(n, data, count);
}

// Returns 0 or a positive error number, the opposite sign to what the Host calls return.
int WriteFully(Host& host, int fd, const char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    int64_t wrote = host.Write(fd, data + done, count - done);
    // A write that takes nothing would repeat this loop forever, so it counts as a full disk.
    if (wrote == 0) return kNoSpace;
    if (wrote < 0) return static_cast<int>(-wrote);
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

// Takes ownership of fd and closes it on every path. Returns 0 or a negative host error. Anything
// but a regular file gives 0 with empty text, so callers must look at st->kind.
int ReadRecordFile(Host& host, int fd, std::size_t limit, HostStat* st, std::string* text) {
  text->clear();
  int result = host.Fstat(fd, st);
  if (result == 0 && st->kind == FileKind::Regular) {
    // Sized from the stat, so a small record takes no large buffer.
    const std::size_t wanted = st->size >= 0 && static_cast<uint64_t>(st->size) < limit
                                   ? static_cast<std::size_t>(st->size) + 1
                                   : limit + 1;
    // The extra byte shows growth or excess: size 10 with limit 100 asks for 11, and size 500 asks
    // for 101, so a text longer than limit means the file is too large.
    text->resize(wanted);
    std::size_t got = 0;
    while (got < text->size()) {
      const int64_t n = host.Read(fd, text->data() + got, text->size() - got);
      if (n < 0) result = static_cast<int>(n);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text->resize(got);
  }
  host.Close(fd);
  return result;
}

void FailWrite(int error_number, const std::string& host_path) {
  std::string operation = "cannot write " + host_path;
  if (MeansFullDisk(error_number)) Fail(Err::DiskFull, operation, HostErrorText(error_number));
  FailHost(error_number, operation);
}

// Find is dereferenced unchecked, so n must already have passed NeedWritable.
void DosFiles::Impl::WriteAll(int n, const char* data, std::size_t count) {
  int error_number = WriteFully(host, files.Find(n)->fd, data, count);
  if (error_number != 0) WriteFailed(n, error_number);
}

void DosFiles::Impl::WriteFailed(int n, int error_number) {
  // Moved out of the table before anything throws, so the number is free again and host_path
  // outlives the entry for the message. References to the table's entry must not be used
  // afterwards.
  OpenFile file = std::move(*files.Take(n));
  // The file is closed, as DOS closes it; a temp is of no use partial.
  Discard(file);
  FailWrite(error_number, file.host_path);
}

// Allocated on first use and then kept, so each call returns the same memory and overwrites what
// the last copy left there.
char* DosFiles::Impl::CopyBuffer() {
  if (!copy_buffer) {
    // Throws std::bad_alloc itself when there is no room.
    copy_buffer.reset(static_cast<char*>(
        ::operator new(kCopyBufferBytes, std::align_val_t{kCopyBufferAlignment})));
  }
  return copy_buffer.get();
}

// Writes exactly count bytes to the destination. No offsets are passed, so both the kernel copy
// and the buffer loop work from the descriptors' own positions, and one can take over where the
// other stopped.
void DosFiles::CopyBlocks(int from, int to, int64_t count) {
  OpenFile& source = NeedBytes(impl_->files, from, "copy from");
  OpenFile& dest = NeedWritable(impl_->files, to, "copy to");
  if (count < 0)
    Fail(Err::IllegalFunctionCall, "cannot copy " + std::to_string(count) + " bytes from " +
                                       source.host_path + " to " + dest.host_path);
  Host& host = impl_->host;
  int64_t left = count;
  // Once the kernel has said it cannot copy into this file, it is not asked
  // again for the rest of the copy.
  bool in_kernel = !dest.no_kernel_copy;
  while (left > 0) {
    if (in_kernel) {
      std::size_t chunk = static_cast<std::size_t>(std::min<int64_t>(left, int64_t{1} << 30));
      int64_t copied = host.CopyRange(source.fd, dest.fd, chunk);
      if (copied > 0) {
        left -= copied;
        continue;
      }
      int error_number = static_cast<int>(-copied);
      // At the source's end the loop below pads with zeros, as ReadBlock does.
      if (copied == 0 || KernelCannotCopy(error_number)) {
        in_kernel = false;
        // Only a refusal is remembered on the file; reaching the source's end says nothing against
        // later kernel copies into it.
        if (copied != 0) dest.no_kernel_copy = true;
        continue;
      }
      // A full disk closes and discards the destination through WriteFailed; other errors may come
      // from the source, so both files stay open.
      if (MeansFullDisk(error_number)) impl_->WriteFailed(to, error_number);
      FailHost(error_number, "cannot copy " + source.host_path + " to " + dest.host_path);
    }
    std::size_t chunk = static_cast<std::size_t>(std::min<int64_t>(left, kCopyBufferBytes));
    char* buffer = impl_->CopyBuffer();
    std::size_t have = 0;
    while (have < chunk) {
      int64_t got = host.Read(source.fd, buffer + have, chunk - have);
      if (got < 0) FailHost(static_cast<int>(-got), "cannot read " + source.host_path);
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    // With 5 bytes in the source and a count of 8, the kernel copies 5 and then reports 0; this
    // loop reads nothing and writes the 3 missing bytes as zeros.
    std::memset(buffer + have, 0, chunk - have);
    impl_->WriteAll(to, buffer, chunk);
    left -= static_cast<int64_t>(chunk);
  }
}

FileStamp DosFiles::GetFileStamp(int n) {
  OpenFile& file = impl_->files.Need(n, "read the time of");
  HostStat st;
  int result = impl_->host.Fstat(file.fd, &st);
  if (result < 0) FailHost(-result, "cannot read the time of " + file.host_path);
  return FileStamp{st.mtime_sec, st.mtime_nsec};
}

// Works in any mode, even read-only. Writing afterwards would move the time again, so set it after
// the last write.
void DosFiles::SetFileStamp(int n, FileStamp stamp) {
  OpenFile& file = impl_->files.Need(n, "set the time of");
  int result = impl_->host.SetWriteTime(file.fd, stamp.sec, stamp.nsec);
  if (result < 0) FailHost(-result, "cannot set the time of " + file.host_path);
}

}  // namespace vostrel
