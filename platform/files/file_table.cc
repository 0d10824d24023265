/*
 * Keeps the open files in an array indexed directly by file number, so slot 0 exists only to avoid
 * an offset. Need and CheckFree turn a bad number into an error, while Find and Take answer with
 * nothing. Put and Take keep `open_` equal to the number of filled slots, which HoldsFile needs in
 * order to stop early.
 */
#include "platform/files/file_table.h"

#include "platform/base/errors.h"

namespace vostrel {

namespace {

std::string Number(int n) { return "file number " + std::to_string(n); }

}  // namespace

OpenFile* FileTable::Find(int n) {
  if (!InRange(n) || !files_[n]) return nullptr;
  return &*files_[n];
}

const OpenFile* FileTable::Find(int n) const {
  if (!InRange(n) || !files_[n]) return nullptr;
  return &*files_[n];
}

OpenFile& FileTable::Need(int n, const char* what) {
  if (!InRange(n))
    Fail(Err::BadFileNameOrNumber, std::string("cannot ") + what + " " + Number(n) + ", out of range");
  if (!files_[n])
    Fail(Err::BadFileNameOrNumber, std::string("cannot ") + what + " " + Number(n) + ", not open");
  return *files_[n];
}

void FileTable::CheckFree(int n) const {
  if (!InRange(n)) Fail(Err::BadFileNameOrNumber, "cannot open on " + Number(n) + ", out of range");
  if (files_[n])
    Fail(Err::FileAlreadyOpen, "cannot open on " + Number(n) + ", in use for " + files_[n]->host_path);
}

// `n` must already be in range, as it indexes the array unchecked. Replacing a file leaves the
// count alone.
void FileTable::Put(int n, OpenFile file) {
  if (!files_[n]) ++open_;
  files_[n] = std::move(file);
}

std::optional<OpenFile> FileTable::Take(int n) {
  if (!InRange(n) || !files_[n]) return std::nullopt;
  std::optional<OpenFile> file = std::move(files_[n]);
  // A moved-from optional still holds a value, so without the reset the number would stay in use.
  files_[n].reset();
  --open_;
  return file;
}

int FileTable::LowestFree() const {
  for (int n = kLowest; n <= kHighest; ++n)
    if (!files_[n]) return n;
  return 0;
}

bool FileTable::HoldsFile(const FileId& id) const {
  // Asked before every rename and delete, mostly with nothing open: the
  // search ends at the last open file.
  int seen = 0;
  for (int n = kLowest; n <= kHighest && seen < open_; ++n) {
    if (!files_[n]) continue;
    ++seen;
    if (files_[n]->id == id) return true;
  }
  return false;
}

}  // namespace vostrel
