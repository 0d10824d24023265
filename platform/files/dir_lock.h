#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/host.h"

namespace vostrel {

// One run's hold on its two directories, so that two runs never move from or
// into one directory at once, whatever their current directories.
//
// Each directory is locked by flock on a read-only descriptor of it; where
// the file system refuses that, by a lock on the hidden file kLockFileName
// inside it. The two are taken in the order of their identities (device,
// then inode), so runs A to B and B to A wait for each other and never
// deadlock; one directory given twice is locked once.
//
// A run that has to wait first takes its place in the queue: a byte of the
// hidden file kWaitFileName in FROMDIR, at an offset given by TODIR's
// identity, locked by its open descriptor. A run that finds that byte held
// knows that another run waits for the same two directories and has not
// listed yet, so it need not wait too. The byte is let go once both
// directories are held, before the listing. Where it cannot be had (a
// FROMDIR this process may not write, or a wait file that is no regular
// file), the run just waits. A lock file is never followed as a link.
class DirLock {
 public:
  enum class Result {
    Held,          // both directories are this run's until the lock goes
    AnotherWaits,  // another run waits for the same two: nothing is held
  };

  explicit DirLock(Host& host) : host_(&host) {}
  ~DirLock() { Release(); }
  DirLock(DirLock&& other) noexcept;
  DirLock& operator=(DirLock&& other) noexcept;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  // Locks the directories at the host paths `from` and `to`. `waiting` is
  // called once, when a directory is found held by another run and this
  // one is about to wait; `interrupted` right before each wait and whenever
  // a signal cuts one short (it throws to stop the run; when it returns the
  // wait goes on).
  // A wait that lasts `limit` gives up: nothing is held, and the RunError
  // (error 24) says how long it waited and, where the host can tell, which
  // process holds the directory.
  // A failure is a RunError naming the directory.
  Result Take(const std::string& from, const std::string& to, const std::function<void()>& waiting,
              const std::function<void()>& interrupted, std::chrono::milliseconds limit = kNoLimit);

  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

  bool Held() const { return !descriptors_.empty(); }
  // What the last Take could not lock and went on without, each said once:
  // a lock file that is not a regular file.
  std::vector<std::string> TakeWarnings() { return std::exchange(warnings_, {}); }
  // Lets both directories go.
  void Release();

 private:
  struct Place;
  // Locks one directory; false when another holds it and `wait` is false.
  // With `wait`, false only once `deadline` has passed.
  bool Lock(Place& place, bool wait, const std::function<void()>& interrupted,
            std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
  [[noreturn]] void GiveUp(const Place& place, const std::string& from, const std::string& to,
                           std::chrono::milliseconds limit);
  // 1: this run holds its place in the queue, 0: another holds it, -1: there
  // is no queue to be had here.
  int TakeQueuePlace(const std::string& from, const HostStat& to);

  Host* host_;
  std::vector<int> descriptors_;  // every one kept open holds a lock
  int queue_fd_ = -1;
  std::vector<std::string> warnings_;
};

// The hidden files of the lock, never listed (their names begin with a dot).
inline constexpr std::string_view kLockFileName = ".vostrel-lock";
inline constexpr std::string_view kWaitFileName = ".vostrel-wait";

}  // namespace vostrel
