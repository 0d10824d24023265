// DosFiles: the file numbers, opening and closing. The other operations are
// in dosfiles_io.cc (lines and blocks), dosfiles_names.cc (delete, rename,
// what a path names), dosfiles_temp.cc and dosfiles_listing.cc.
#include "platform/files/dosfiles.h"

#include "platform/files/dosfiles_impl.h"
#include "platform/base/errors.h"

namespace vostrel {

// CloseFile checks numbers against the table's range while CloseAll counts through these
// constants, so a mismatch could leave files open that CloseAll never reaches.
static_assert(DosFiles::kLowestFileNumber == FileTable::kLowest);
static_assert(DosFiles::kHighestFileNumber == FileTable::kHighest);

// Members are initialised in the order the struct declares them, whatever this list says, so
// `host` and then `cache` must be declared ahead of `paths`, which is built from both.
DosFiles::Impl::Impl(Host& given_host, std::vector<std::string> given_arguments)
    : host(given_host),
      arguments(std::move(given_arguments)),
      cache(host),
      paths(host, cache) {}

DosFiles::DosFiles(Host& host, std::vector<std::string> arguments)
    : impl_(new Impl(host, std::move(arguments))) {}

bool StampKeptAs(FileStamp written, FileStamp stored) {
  if (written == stored) return true;
  constexpr int64_t kBillion = 1'000'000'000;
  // In nanoseconds since the epoch: 2^63 ns reach past the year 2200.
  const __int128 a = static_cast<__int128>(written.sec) * kBillion + written.nsec;
  const __int128 b = static_cast<__int128>(stored.sec) * kBillion + stored.nsec;
  // A step can only explain `stored` if it divides it. Written 5.3 s and stored 6 s fails at 100
  // ns and 10 ms, then passes at 1 s (5 or 6); stored 7 s fails at all four, being no multiple of
  // 2 s.
  for (int64_t step : {int64_t{100}, int64_t{10'000'000}, kBillion, 2 * kBillion}) {
    if (b % step != 0) continue;
    // The remainder is made non-negative so that stamps before 1970 round down too: -1 at step 100
    // leaves 99 and gives -100, where a plain `%` would give 0.
    const __int128 down = a - ((a % step) + step) % step;
    if (b == down || b == down + step) return true;
  }
  return false;
}

// CloseAll goes first because it works through `impl_`; it discards what is still open, so an
// uncommitted temp is removed, not kept.
DosFiles::~DosFiles() {
  CloseAll();
  if (impl_->moves_fd >= 0) impl_->host.Close(impl_->moves_fd);
  delete impl_;
}

std::string DosFiles::CommandTail() const {
  std::string tail = TypedTail();
  for (char& c : tail)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return tail;
}

std::string DosFiles::TypedTail() const {
  std::string tail;
  for (std::size_t i = 0; i < impl_->arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += impl_->arguments[i];
  }
  std::size_t start = tail.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  // The explicit length 2 keeps the NUL in the set, which a plain literal would lose. Blanks
  // before the CR or NUL stay in the tail.
  std::size_t end = tail.find_first_of(std::string_view("\r\0", 2), start);
  return tail.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::optional<FileChanged> DosFiles::Impl::Open(const std::string& path, int n, OpenFile::Mode mode,
                                                bool create, const std::string& operation, bool of_pair) {
  files.CheckFree(n);
  return OpenFound(paths.Find(path, operation), n, mode, create, of_pair);
}

// Returns nullopt once the file stands in the table under `n`. StillWritten is the only change it
// returns; other failures are raised.
std::optional<FileChanged> DosFiles::Impl::OpenFound(const FoundPath& found, int n, OpenFile::Mode mode,
                                                     bool create, bool of_pair) {
  std::string host_path = found.HostPath();
  std::string host_operation = "cannot open " + host_path;
  // No blocking and no following: whatever slips past the lstat below (a FIFO
  // or a link put there since) is found out by fstat, never waited on.
  unsigned flags = kOpenNoFollow | kOpenNoBlock;
  if (found.exists) {
    if (found.stat.kind != FileKind::Regular)
      Fail(Err::PathFileAccessError, host_operation + " (not a regular file)");
    // `mode` itself is changed, so the flags below and the table entry agree that the file is
    // read-only.
    if (mode == OpenFile::Mode::Binary && found.stat.read_only) mode = OpenFile::Mode::ReadOnly;
    flags |= mode == OpenFile::Mode::Binary ? kOpenReadWrite : kOpenRead;
  } else {
    if (!create) FailHost(kNoEntry, host_operation);
    // Exclusive, so a file that took the name since the lookup makes the open fail instead of
    // being opened.
    flags |= kOpenReadWrite | kOpenCreate | kOpenExclusive;
  }
  int fd = OpenNameOrPath(host, found.dir.At(found.name), host_path, flags, 0666);
  if (fd == -kWouldBlock && of_pair && found.exists) return FileChanged::StillWritten(host_path);
  if (fd < 0) FailHost(-fd, host_operation);
  // Noted before Fstat can fail, as the new name is on disk either way.
  if (!found.exists) cache.Added(found.dir, found.name);
  HostStat st;
  int result = host.Fstat(fd, &st);
  if (result < 0 || st.kind != FileKind::Regular) {
    // No OpenFile owns the descriptor yet, so it must be closed here before anything is raised.
    host.Close(fd);
    if (result < 0) FailHost(-result, host_operation);
    Fail(Err::PathFileAccessError, host_operation + " (not a regular file)");
  }
  OpenFile file;
  file.fd = fd;
  file.mode = mode;
  file.host_path = host_path;
  file.dir = found.dir;
  file.name = found.name;
  // Taken from the descriptor, not the earlier lookup, so it describes the file really opened even
  // if the name changed hands in between.
  file.id = st.id;
  file.opened = SeenFrom(st);
  if (mode == OpenFile::Mode::Lines)
    file.lines = std::make_unique<LineReader>(host, fd, kMaxLineBytes, st.size);
  file.cp437_lines = mode == OpenFile::Mode::Lines && host.Traits().unicode_names &&
                     !listing_name.empty() && st.id == listing_id.id;
  files.Put(n, std::move(file));
  return std::nullopt;
}

// Only a file of a pair can be found still being written.
void DosFiles::OpenInput(const std::string& path, int n) {
  (void)impl_->Open(path, n, OpenFile::Mode::Lines, false, "cannot open " + path);
}

std::optional<FileChanged> DosFiles::OpenPairInput(const std::string& path, int n) {
  return impl_->Open(path, n, OpenFile::Mode::Lines, false, "cannot open " + path, /*of_pair=*/true);
}

void DosFiles::OpenBinary(const std::string& path, int n) {
  (void)impl_->Open(path, n, OpenFile::Mode::Binary, true, "cannot open " + path);
}

// Ends a file its caller has already taken out of the table. The result of closing is ignored, so
// one bad file does not stop CloseAll.
void DosFiles::Impl::Discard(OpenFile& file) {
  if (file.fd >= 0) host.Close(file.fd);
  file.fd = -1;
  if (file.mode == OpenFile::Mode::Temp) {
    // By its directory's handle where there is one: a directory renamed
    // away since does not keep the temp.
    host.UnlinkAt(file.dir.At(file.name));
    cache.Removed(file.dir, file.name);
  }
  if (file.listing) DropListing();
}

void DosFiles::Impl::Close(int n) {
  // Taken out first, so the number is free again even when closing fails below.
  std::optional<OpenFile> file = files.Take(n);
  if (!file) return;
  if (file->mode == OpenFile::Mode::Temp) {
    Discard(*file);  // never committed, so never meant to stay
    return;
  }
  int result = host.Close(file->fd);
  if (result < 0) FailHost(-result, "cannot close " + file->host_path);
  // Reached only after a close that succeeded, so a listing whose close failed is not given its
  // name here.
  if (file->listing) NameListing();
}

void DosFiles::CloseFile(int n) {
  if (!FileTable::InRange(n))
    Fail(Err::BadFileNameOrNumber, "cannot close file number " + std::to_string(n) + ", out of range");
  impl_->Close(n);
}

void DosFiles::CloseAll() {
  for (int n = kLowestFileNumber; n <= kHighestFileNumber; ++n) {
    std::optional<OpenFile> file = impl_->files.Take(n);
    if (file) impl_->Discard(*file);
  }
  // Also covers a listing not open on any number. Discard may have dropped it already, so
  // DropListing has to bear a second call.
  impl_->DropListing();
}

int DosFiles::FreeFileNumber() const {
  // 0 can mean "none free" because numbers start at 1. Nothing is reserved: two calls with no open
  // between them give the same number.
  int n = impl_->files.LowestFree();
  if (n == 0) Fail(Err::TooManyFiles, "cannot find a free file number");
  return n;
}

bool DosFiles::IsOpen(int n) const { return impl_->files.Find(n) != nullptr; }

void DosFiles::Impl::CheckNotOpen(const HostStat& st, const std::string& host_path, const char* verb) {
  // Compared by identity, so a file open under another spelling or a second hard link is caught
  // too.
  if (files.HoldsFile(st.id))
    Fail(Err::PathFileAccessError, std::string("cannot ") + verb + " " + host_path + " (it is open)");
}

}  // namespace vostrel
