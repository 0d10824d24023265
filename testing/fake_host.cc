/*
 * Passes file calls on to a real host after asking Faulted, which counts the call, runs a waiting
 * hook and decides whether a planned failure takes its place. Calls on a descriptor are matched by
 * the path that OpenAt noted for it, which Close forgets. Writes and range copies also ask Room
 * how much the simulated disk still takes. The stat calls adjust the volume they report, so that
 * two directories can look like separate file systems.
 */
#include "testing/fake_host.h"

namespace vostrel {

FakeHost::FakeHost() : FakeHost(SystemHost()) {}

// The real host is kept by reference and must outlive this object. Its traits are copied, so
// UseTraits can change them later without touching it.
FakeHost::FakeHost(Host& real) : real_(real) { UseTraits(real.Traits()); }

// Faults add up and are tried in the order they were added.
void FakeHost::FailCall(HostCall call, int error_number, std::string path_part, int skip, int times) {
  faults_.push_back(Fault{call, error_number, std::move(path_part), skip, times});
}

// Replaces an earlier limit and starts the count of written bytes again at 0.
void FakeHost::FillDiskAfter(int64_t limit, std::string path_part, int error_number) {
  disk_ = DiskFill{true, limit, 0, std::move(path_part), error_number};
}

void FakeHost::KillAfterChanges(int changes) { kill_after_ = changes; }

void FakeHost::SeparateFileSystems(std::string a, std::string b) {
  fs_a_ = std::move(a);
  fs_b_ = std::move(b);
}

// Only renames and links can be refused here; a CopyRange between the two directories goes
// through, so a caller can fall back to copying.
bool FakeHost::AcrossFileSystems(HostCall call, const std::string& path,
                                 const std::string& other) const {
  if (fs_a_.empty() || (call != HostCall::Link && call != HostCall::RenameNoReplace &&
                        call != HostCall::RenameReplace))
    return false;
  auto under = [](const std::string& p, const std::string& dir) { return p.rfind(dir, 0) == 0; };
  return (under(path, fs_a_) && under(other, fs_b_)) || (under(path, fs_b_) && under(other, fs_a_));
}

// One hook is kept for each kind of call, so a second one set before the first has run replaces
// it.
void FakeHost::BeforeNext(HostCall call, std::function<void()> action, std::string path_part) {
  before_[call] = Hook{std::move(action), std::move(path_part)};
}

// Drops the FailCall faults and the disk limit only. A planned kill, a numbered failure, the
// separated directories, waiting hooks and the counters stay.
void FakeHost::ClearFaults() {
  faults_.clear();
  disk_ = DiskFill{};
}

// The map is sorted by descriptor, so the paths come in that order and not in the order of
// opening.
std::vector<std::string> FakeHost::OpenPaths() const {
  std::vector<std::string> paths;
  for (const auto& [fd, open] : open_)
    if (!open.held_dir) paths.push_back(open.path);
  return paths;
}

// The order of the checks matters: the hook runs first, then a past kill, the numbered failure,
// the file-system border and a kill due now are tried, and the FailCall faults come last. True
// means the caller must return `*result` without reaching the real host; on false it is left
// unset.
bool FakeHost::Faulted(HostCall call, const std::string& path, const std::string& other,
                       int64_t* result, bool change) {
  ++calls_[static_cast<int>(call)];
  if (auto hook = before_.find(call);
      hook != before_.end() && (hook->second.path_part.empty() ||
                                path.find(hook->second.path_part) != std::string::npos ||
                                other.find(hook->second.path_part) != std::string::npos)) {
    // Moved out and erased before it runs, so the action may itself use this host or set a new
    // hook for the same call without starting itself again.
    std::function<void()> action = std::move(hook->second.action);
    before_.erase(hook);
    action();
  }
  if (dead_) {
    *result = -kIO;
    return true;
  }
  // Compared before counting, so n = 0 takes the first call. The count then moves past n, so one
  // call fails; the initial -1 matches none.
  if (all_calls_++ == fail_nth_) {
    *result = -fail_nth_error_;
    return true;
  }
  if (AcrossFileSystems(call, path, other)) {
    *result = -kCrossDevice;
    return true;
  }
  // With kill_after_ at 2 and no changes yet, two changes go through and the third sets dead_.
  // Reads and other calls that change nothing pass until then.
  if (change && kill_after_ >= 0 && changes_ == kill_after_) {
    dead_ = true;
    *result = -kIO;
    return true;
  }
  if (change) ++changes_;
  for (Fault& fault : faults_) {
    if (fault.call != call || fault.times == 0) continue;
    bool matches = fault.path_part.empty() || path.find(fault.path_part) != std::string::npos ||
                   (!other.empty() && other.find(fault.path_part) != std::string::npos);
    if (!matches) continue;
    // With skip 1 and times 2 the first match passes, the second and third fail, and the fault is
    // then spent. A skipped match goes on to the later faults, which may still take the same call.
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    // A negative count is never lowered, so -1 fails every further match.
    if (fault.times > 0) --fault.times;
    *result = -fault.error_number;
    return true;
  }
  return false;
}

// A descriptor not opened through this host gives an empty path, which only a fault without a
// path_part can match.
std::string FakeHost::PathOf(int fd) const {
  auto open = open_.find(fd);
  return open == open_.end() ? std::string() : open->second.path;
}

// With a limit of 10 and 7 bytes written, a request for 5 gets 3. Once those are written the room
// is 0 and the next request gets the error.
int64_t FakeHost::Room(int fd, size_t count) {
  if (!disk_.on) return static_cast<int64_t>(count);
  if (!disk_.path_part.empty() && PathOf(fd).find(disk_.path_part) == std::string::npos)
    return static_cast<int64_t>(count);
  int64_t room = disk_.limit - disk_.written;
  if (room <= 0) return -disk_.error_number;
  return room < static_cast<int64_t>(count) ? room : static_cast<int64_t>(count);
}

int FakeHost::OpenAt(const NameAt& at, unsigned flags, uint32_t permissions) {
  int64_t result;
  // Any open that may create counts as a change, even when the file already exists.
  const bool change = (flags & kOpenCreate) != 0;
  std::string path = at.Path();
  if (Faulted(HostCall::Open, path, {}, &result, change)) return static_cast<int>(result);
  int fd = real_.OpenAt(at, flags, permissions);
  // Both flags must be set for a held directory; one of them alone leaves the path in OpenPaths.
  const unsigned held_dir = kOpenLookOnly | kOpenDirectory;
  if (fd >= 0) open_[fd] = OpenFile{std::move(path), (flags & held_dir) == held_dir};
  return fd;
}

// The path is looked up before the entry is erased. The real close runs even after a simulated
// kill, so a test does not leak descriptors.
int FakeHost::Close(int fd) {
  std::string path = PathOf(fd);
  int64_t result;
  bool faulted = Faulted(HostCall::Close, path, {}, &result);
  // A failing close still releases the descriptor, as on Linux.
  int closed = real_.Close(fd);
  open_.erase(fd);
  return faulted ? static_cast<int>(result) : closed;
}

int64_t FakeHost::Read(int fd, void* buffer, size_t count) {
  int64_t result;
  if (Faulted(HostCall::Read, PathOf(fd), {}, &result)) return result;
  return real_.Read(fd, buffer, count);
}

int64_t FakeHost::Write(int fd, const void* buffer, size_t count) {
  int64_t result;
  if (Faulted(HostCall::Write, PathOf(fd), {}, &result, true)) return result;
  int64_t room = Room(fd, count);
  if (room < 0) return room;
  int64_t wrote = real_.Write(fd, buffer, static_cast<size_t>(room));
  // Adds what the host really wrote, which may be less than the room offered.
  if (wrote > 0 && disk_.on) disk_.written += wrote;
  return wrote;
}

// A fault may match the source or the destination, but only the destination takes up room on the
// disk.
int64_t FakeHost::CopyRange(int from_fd, int to_fd, size_t count) {
  int64_t result;
  if (Faulted(HostCall::CopyRange, PathOf(from_fd), PathOf(to_fd), &result, true)) return result;
  int64_t room = Room(to_fd, count);
  if (room < 0) return room;
  int64_t copied = real_.CopyRange(from_fd, to_fd, static_cast<size_t>(room));
  if (copied > 0 && disk_.on) disk_.written += copied;
  return copied;
}

int FakeHost::Fstat(int fd, HostStat* out) {
  int64_t result;
  const std::string path = PathOf(fd);
  if (Faulted(HostCall::Fstat, path, {}, &result)) return static_cast<int>(result);
  int status = real_.Fstat(fd, out);
  if (status == 0) OnSecondFileSystem(path, out);
  return status;
}

int FakeHost::LstatAt(const NameAt& at, HostStat* out) {
  int64_t result;
  const std::string path = at.Path();
  if (Faulted(HostCall::Lstat, path, {}, &result)) return static_cast<int>(result);
  int status = real_.LstatAt(at, out);
  if (status == 0) OnSecondFileSystem(path, out);
  return status;
}

int FakeHost::StatDir(int dir, const std::string& dir_path, HostStat* out) {
  int64_t result;
  if (Faulted(HostCall::Lstat, dir_path, {}, &result)) return static_cast<int>(result);
  int status = real_.StatDir(dir, dir_path, out);
  if (status == 0) OnSecondFileSystem(dir_path, out);
  return status;
}

int FakeHost::StoredSpelling(const std::string& path, std::string* name) {
  int64_t result;
  if (Faulted(HostCall::StoredSpelling, path, {}, &result)) return static_cast<int>(result);
  return real_.StoredSpelling(path, name);
}

// XOR with a nonzero constant always gives a different volume, and the same one for files that
// really share one. Fstat, LstatAt and StatDir all apply it, so ids of one file still compare
// equal. The empty check is needed because every path begins with an empty prefix.
void FakeHost::OnSecondFileSystem(const std::string& path, HostStat* st) const {
  // The files below `b` of SeparateFileSystems tell a device of their own.
  if (!fs_b_.empty() && path.rfind(fs_b_, 0) == 0) st->id.volume ^= 0x5A5A;
}

// Not a change, so it never uses up one of the changes allowed before a kill.
int FakeHost::Fsync(int fd) {
  int64_t result;
  if (Faulted(HostCall::Fsync, PathOf(fd), {}, &result)) return static_cast<int>(result);
  return real_.Fsync(fd);
}

int FakeHost::SetWriteTime(int fd, int64_t sec, int64_t nsec) {
  int64_t result;
  if (Faulted(HostCall::SetWriteTime, PathOf(fd), {}, &result, true)) return static_cast<int>(result);
  return real_.SetWriteTime(fd, sec, nsec);
}

int FakeHost::SetPermissions(int fd, uint32_t permissions) {
  int64_t result;
  if (Faulted(HostCall::SetPermissions, PathOf(fd), {}, &result, true)) return static_cast<int>(result);
  return real_.SetPermissions(fd, permissions);
}

// The full paths are built for matching only; the real host still gets the names relative to their
// directories.
int FakeHost::RenameNoReplaceAt(const NameAt& from, const NameAt& to) {
  int64_t result;
  if (Faulted(HostCall::RenameNoReplace, from.Path(), to.Path(), &result, true)) return static_cast<int>(result);
  return real_.RenameNoReplaceAt(from, to);
}

int FakeHost::RenameReplace(const std::string& from, const std::string& to) {
  int64_t result;
  if (Faulted(HostCall::RenameReplace, from, to, &result, true)) return static_cast<int>(result);
  return real_.RenameReplace(from, to);
}

int FakeHost::UnlinkAt(const NameAt& at) {
  int64_t result;
  if (Faulted(HostCall::Unlink, at.Path(), {}, &result, true)) return static_cast<int>(result);
  return real_.UnlinkAt(at);
}

int FakeHost::ListDir(const std::string& path, std::vector<HostDirEntry>* out) {
  int64_t result;
  if (Faulted(HostCall::ListDir, path, {}, &result)) return static_cast<int>(result);
  return real_.ListDir(path, out);
}

int FakeHost::Access(const std::string& path, unsigned want) {
  int64_t result = 0;
  if (Faulted(HostCall::Access, path, {}, &result)) return static_cast<int>(result);
  return real_.Access(path, want);
}

int FakeHost::LinkAt(const NameAt& from, const NameAt& to) {
  int64_t result = 0;
  if (Faulted(HostCall::Link, from.Path(), to.Path(), &result, true)) return static_cast<int>(result);
  return real_.LinkAt(from, to);
}

int FakeHost::LinkOpenAt(int fd, const NameAt& to) {
  int64_t result = 0;
  if (Faulted(HostCall::Link, PathOf(fd), to.Path(), &result, true)) return static_cast<int>(result);
  return real_.LinkOpenAt(fd, to);
}

// Shares HostCall::Lease with ReadLeaseHeld, so counts run over both: a skip of 1 can let the
// lease be taken and fail the first check of it.
int FakeHost::TakeReadLease(int fd) {
  int64_t result;
  if (Faulted(HostCall::Lease, PathOf(fd), {}, &result)) return static_cast<int>(result);
  return real_.TakeReadLease(fd);
}

int FakeHost::ReadLeaseHeld(int fd) {
  int64_t result;
  if (Faulted(HostCall::Lease, PathOf(fd), {}, &result)) return static_cast<int>(result);
  return real_.ReadLeaseHeld(fd);
}

// A fault answers at once even when `wait` is true, since the real lock is never tried.
int FakeHost::Flock(int fd, bool wait) {
  int64_t result = 0;
  if (Faulted(HostCall::Flock, PathOf(fd), {}, &result)) return static_cast<int>(result);
  return real_.Flock(fd, wait);
}

int FakeHost::LockRange(int fd, int64_t start, int64_t length, bool wait) {
  int64_t result = 0;
  if (Faulted(HostCall::LockRange, PathOf(fd), {}, &result)) return static_cast<int>(result);
  return real_.LockRange(fd, start, length, wait);
}

// There is no path to match here, so only a fault or hook with an empty path_part applies.
int FakeHost::CurrentDir(std::string* out) {
  int64_t result = 0;
  if (Faulted(HostCall::CurrentDir, {}, {}, &result)) return static_cast<int>(result);
  return real_.CurrentDir(out);
}

}  // namespace vostrel
