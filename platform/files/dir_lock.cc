#include "platform/files/dir_lock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "platform/files/dos_names.h"
#include "platform/base/errors.h"

namespace vostrel {

namespace {

// What a file system answers where it keeps no such lock; the run then
// locks a file instead, or waits without a queue.
bool NoSuchLockHere(int result) {
  return result == -kNotSupported || result == -kNoLocks || result == -kInvalid ||
         result == -kBadHandle || result == -kNotImplemented;
}

bool HeldByAnother(int result) {
  return result == -kWouldBlock || result == -kAccess;
}

// What OpenLockFile answers where the name stands for no regular file.
constexpr int kNoLockFile = 1;

// Opens the lock file `path` for writing, creating it where it is absent
// (hidden, where the host has such an attribute), or, with `read_only_too`,
// for reading where it may not be written; never
// following a link nor waiting on a FIFO. kNoLockFile where the name is a
// directory, a link, a socket or anything else that is no regular file
// (never this program's making), else the descriptor or minus a HostError.
int OpenLockFile(Host& host, const std::string& path, bool read_only_too) {
  int fd = host.OpenAt(ByPath(path), kOpenReadWrite | kOpenCreate | kOpenNoFollow | kOpenNoBlock | kOpenHidden, 0666);
  if (read_only_too && (fd == -kAccess || fd == -kReadOnlyVolume))
    fd = host.OpenAt(ByPath(path), kOpenRead | kOpenNoFollow | kOpenNoBlock, 0);
  if (fd == -kIsDirectory || fd == -kLoop || fd == -kNoDevice) return kNoLockFile;
  if (fd < 0) return fd;
  HostStat st;
  const int result = host.Fstat(fd, &st);
  if (result == 0 && st.kind == FileKind::Regular) return fd;
  host.Close(fd);
  return result < 0 ? result : kNoLockFile;
}

// The byte of the queue file that stands for one TODIR. 2^40 places: two
// TODIRs of one FROMDIR share one only by a hash collision, and then a run
// ends early while another waits for an overlapping pair, which lists for it.
int64_t QueueOffset(const HostStat& to) {
  uint64_t mixed = to.id.volume * 0x9E3779B97F4A7C15ull;
  mixed ^= to.id.low + 0x632BE59BD9B4E019ull + (mixed << 6) + (mixed >> 2);
  // Mixed in only where it is there, so runs of hosts with narrow numbers
  // keep finding one another at the same byte.
  if (to.id.high != 0) mixed ^= to.id.high + 0x632BE59BD9B4E019ull + (mixed << 6) + (mixed >> 2);
  return static_cast<int64_t>(mixed & ((uint64_t{1} << 40) - 1));
}

}  // namespace

struct DirLock::Place {
  std::string path;
  HostStat stat;
  int dir_fd = -1;   // read-only, for flock
  int file_fd = -1;  // the lock file, where the directory itself takes no lock
  bool by_range = false;  // the lock file takes no flock either: a range lock on it
};

DirLock::DirLock(DirLock&& other) noexcept
    : host_(other.host_),
      descriptors_(std::exchange(other.descriptors_, {})),
      queue_fd_(std::exchange(other.queue_fd_, -1)),
      warnings_(std::exchange(other.warnings_, {})) {}

DirLock& DirLock::operator=(DirLock&& other) noexcept {
  if (this != &other) {
    Release();
    host_ = other.host_;
    descriptors_ = std::exchange(other.descriptors_, {});
    queue_fd_ = std::exchange(other.queue_fd_, -1);
    warnings_ = std::exchange(other.warnings_, {});
  }
  return *this;
}

void DirLock::Release() {
  if (queue_fd_ >= 0) host_->Close(queue_fd_);
  queue_fd_ = -1;
  for (int fd : descriptors_) host_->Close(fd);
  descriptors_.clear();
}

DirLock::Result DirLock::Take(const std::string& from, const std::string& to,
                              const std::function<void()>& waiting,
                              const std::function<void()>& interrupted,
                              std::chrono::milliseconds limit) {
  Release();
  warnings_.clear();
  try {
    std::vector<Place> places;
    for (const std::string& path : {from, to}) {
      Place place;
      place.path = path.empty() ? "." : path;
      std::string operation = "cannot lock " + place.path + " for this run";
      // A directory this user may not read cannot be locked as every other
      // run locks it (a lock file there would lock apart from them), and
      // could not be listed either: error 70.
      int fd = host_->OpenAt(ByPath(place.path), kOpenRead | kOpenDirectory, 0);
      if (fd == -kNoEntry || fd == -kNotDirectory) Fail(Err::PathNotFound, operation, "No such directory");
      if (fd < 0) FailHost(-fd, operation);
      place.dir_fd = fd;
      descriptors_.push_back(fd);
      int result = host_->Fstat(fd, &place.stat);
      if (result < 0) FailHost(-result, operation);
      places.push_back(std::move(place));
    }
    const HostStat to_id = places[1].stat;
    if (places[0].stat.id == to_id.id) places.pop_back();
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
      return std::tie(a.stat.id.volume, a.stat.id.low, a.stat.id.high) <
             std::tie(b.stat.id.volume, b.stat.id.low, b.stat.id.high);
    });

    bool queued = false;
    auto deadline = std::chrono::steady_clock::time_point::max();
    for (Place& place : places) {
      if (Lock(place, false, interrupted)) continue;
      if (!queued) {
        queued = true;
        if (limit != kNoLimit) deadline = std::chrono::steady_clock::now() + limit;
        if (TakeQueuePlace(from.empty() ? "." : from, to_id) == 0) {
          Release();
          return Result::AnotherWaits;
        }
        waiting();
      }
      // A stop that came before the wait began is seen here; one that comes
      // in the instant between this look and the blocking call is seen when
      // the host next wakes the wait (every 200 ms).
      interrupted();
      if (!Lock(place, true, interrupted, deadline))
        GiveUp(place, from.empty() ? "." : from, to.empty() ? "." : to, limit);
    }
    // Held: the next run to come may queue again.
    if (queue_fd_ >= 0) host_->Close(queue_fd_);
    queue_fd_ = -1;
    return Result::Held;
  } catch (...) {
    Release();
    throw;
  }
}

bool DirLock::Lock(Place& place, bool wait, const std::function<void()>& interrupted,
                   std::chrono::steady_clock::time_point deadline) {
  std::string operation = "cannot lock " + place.path + " for this run";
  for (;;) {
    // The host wakes a wait every 200 ms, so a deadline is met that closely.
    if (wait && std::chrono::steady_clock::now() >= deadline) return false;
    int result;
    if (place.file_fd < 0) result = host_->Flock(place.dir_fd, wait);
    else if (!place.by_range) result = host_->Flock(place.file_fd, wait);
    else result = host_->LockRange(place.file_fd, 0, 0, wait);

    if (result == 0) return true;
    if (!wait && HeldByAnother(result)) return false;
    if (result == -kInterrupted) {
      interrupted();  // throws when a stop signal cut the wait short
      continue;
    }
    if (NoSuchLockHere(result) && place.file_fd < 0) {
      std::string path = JoinHostPath(place.path, kLockFileName);
      int fd = OpenLockFile(*host_, path, /*read_only_too=*/true);
      if (fd == kNoLockFile) {
        // Not the program's, and nothing to lock: the run goes on without
        // this directory's lock, as it would beside any other process.
        warnings_.push_back(path + " is not a regular file, so " + place.path +
                            " is not locked for this run; another run may work there at the same time");
        return true;
      }
      if (fd < 0) FailHost(-fd, operation + " (its lock file " + path + ")");
      descriptors_.push_back(fd);
      place.file_fd = fd;
      continue;
    }
    if (NoSuchLockHere(result) && !place.by_range) {
      place.by_range = true;
      continue;
    }
    FailHost(-result, operation);
  }
}

void DirLock::GiveUp(const Place& place, const std::string& from, const std::string& to,
                     std::chrono::milliseconds limit) {
  std::string program;
  const int holder = host_->LockHolder(place.file_fd >= 0 ? place.file_fd : place.dir_fd, &program);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  std::string who = holder > 0 ? "process " + std::to_string(holder) : std::string("another process");
  if (holder > 0 && !program.empty()) who += " (" + program + ")";
  Fail(Err::DeviceTimeout,
       "waited " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
           " for another run to finish with " + from + " and " + to,
       who + " still holds " + place.path + "; nothing was moved");
}

int DirLock::TakeQueuePlace(const std::string& from, const HostStat& to) {
  std::string path = JoinHostPath(from, kWaitFileName);
  int fd = OpenLockFile(*host_, path, /*read_only_too=*/false);
  // Not ours to write, or no file at all: just wait.
  if (fd == kNoLockFile || fd == -kAccess || fd == -kNotPermitted || fd == -kReadOnlyVolume) return -1;
  if (fd < 0) FailHost(-fd, "cannot queue for " + from + " (" + path + ")");
  int result = host_->LockRange(fd, QueueOffset(to), 1, false);
  if (result == 0) {
    queue_fd_ = fd;
    return 1;
  }
  host_->Close(fd);
  if (HeldByAnother(result)) return 0;
  if (NoSuchLockHere(result)) return -1;
  FailHost(-result, "cannot queue for " + from + " (" + path + ")");
}

}  // namespace vostrel
