#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace vostrel {

// The calls of Host, to name the one a fault is for. A call on a name in a
// directory is the call by its name here (LstatAt is Lstat, LinkOpenAt is
// Link), and the directory's own look (StatDir) is Lstat.
enum class HostCall {
  Open, Close, Read, Write, CopyRange, Fstat, Lstat, StoredSpelling, Fsync, SetWriteTime,
  SetPermissions,
  RenameNoReplace, RenameReplace, Unlink, ListDir, Access, Link, Lease,
  Flock, LockRange, CurrentDir,
};
inline constexpr int kHostCallCount = static_cast<int>(HostCall::CurrentDir) + 1;

// A Host for tests: every call goes to a real host (SystemHost by default),
// except those a test has told to fail, so the file rules above it run for
// real against a disk that fills at byte N, a rename that is refused, or an
// fsync that reports an I/O error. It also counts calls, for tests of cost,
// and knows which descriptors are open, for tests that nothing leaks.
class FakeHost : public Host {
 public:
  FakeHost();
  explicit FakeHost(Host& real);

  // Makes calls of `call` return -error_number, a HostError (0: return 0, as
  // a write that takes nothing does). Only calls on a path containing
  // `path_part` count, all calls when it is empty: for a call on a
  // descriptor, the path it was opened by; for a rename, either path; for a
  // call on a name in a directory, the directory's path and the name. The
  // first `skip` counted calls still go through, then `times` of them fail
  // (-1: all the rest).
  void FailCall(HostCall call, int error_number, std::string path_part = {}, int skip = 0,
                int times = -1);

  // Lets `limit` bytes in all reach files whose path contains `path_part`
  // (by Write and CopyRange); the write that crosses the limit is cut short
  // there and every later one fails with -error_number, as a full disk does.
  void FillDiskAfter(int64_t limit, std::string path_part = {}, int error_number = kNoSpace);

  // Stands for a kill: `changes` more calls that change what is on disk go
  // through (a new file, a write, a stamp, a rename, a link, an unlink), and
  // from the next one on the process is as good as dead: that call and every
  // later one, of any kind, does nothing and returns -kIO. The disk then
  // holds what a kill at that moment would leave.
  void KillAfterChanges(int changes);
  bool Killed() const { return dead_; }
  // How many changes went through, to know how many moments a run has.
  int Changes() const { return changes_; }

  // Makes the call numbered `n` (counting every call from 0) fail with
  // -error_number without reaching the host; the calls after it go through.
  void FailNthCall(int n, int error_number = kIO) {
    fail_nth_ = n;
    fail_nth_error_ = error_number;
  }
  // How many calls were made, to know how many a run has.
  int AllCalls() const { return all_calls_; }

  // Renames and second names between a path under `a` and one under `b`
  // fail with -kCrossDevice, as between two file systems, and what lies under `b`
  // tells another volume.
  void SeparateFileSystems(std::string a, std::string b);

  // Runs `action` once, just before the next call of `call` (on a path
  // containing `path_part`, when one is given) reaches the host: another
  // process's doing, at the worst moment.
  void BeforeNext(HostCall call, std::function<void()> action, std::string path_part = {});

  void ClearFaults();
  int Calls(HostCall call) const { return calls_[static_cast<int>(call)]; }
  void ResetCalls() { calls_.fill(0); }
  // The paths of the descriptors opened through this host and not closed,
  // but for the directories held to make calls relative to them (opened
  // kOpenLookOnly | kOpenDirectory), which the file services keep open as
  // long as they live.
  std::vector<std::string> OpenPaths() const;

  // Makes the host answer Traits() with `traits`, as another host would
  // (Win32's, say) while the files stay the real host's. Where `traits`
  // make no calls relative to a directory's handle, the files above make
  // none, and every call on a name reaches the real host by its whole path.
  void UseTraits(const HostTraits& traits) { traits_ = traits; }

  // The real host's (or those given). The calls on a name in a directory go
  // to the real host as they come, relative to the directory's handle where
  // they have one, as a run on the real host makes them, with every fault
  // and count seeing them.
  const HostTraits& Traits() const override { return traits_; }
  int OpenAt(const NameAt& at, unsigned flags, uint32_t permissions) override;
  int Close(int fd) override;
  int64_t Read(int fd, void* buffer, size_t count) override;
  int64_t Write(int fd, const void* buffer, size_t count) override;
  int64_t CopyRange(int from_fd, int to_fd, size_t count) override;
  int Fstat(int fd, HostStat* out) override;
  int LstatAt(const NameAt& at, HostStat* out) override;
  // Counted and faulted as an Lstat of the directory's path.
  int StatDir(int dir, const std::string& dir_path, HostStat* out) override;
  int StoredSpelling(const std::string& path, std::string* name) override;
  int Fsync(int fd) override;
  int SetWriteTime(int fd, int64_t sec, int64_t nsec) override;
  int SetPermissions(int fd, uint32_t permissions) override;
  int RenameNoReplaceAt(const NameAt& from, const NameAt& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int UnlinkAt(const NameAt& at) override;
  int ListDir(const std::string& path, std::vector<HostDirEntry>* out) override;
  int Access(const std::string& path, unsigned want) override;
  int LinkAt(const NameAt& from, const NameAt& to) override;
  // Counted and faulted as a Link from the path `fd` was opened by.
  int LinkOpenAt(int fd, const NameAt& to) override;
  int TakeReadLease(int fd) override;
  int ReadLeaseHeld(int fd) override;
  int Flock(int fd, bool wait) override;
  int LockRange(int fd, int64_t start, int64_t length, bool wait) override;
  int LockHolder(int fd, std::string* program) override { return real_.LockHolder(fd, program); }
  int CurrentDir(std::string* out) override;

 private:
  struct Fault {
    HostCall call;
    int error_number;
    std::string path_part;
    int skip;
    int times;
  };
  struct DiskFill {
    bool on = false;
    int64_t limit = 0;
    int64_t written = 0;
    std::string path_part;
    int error_number = kNoSpace;
  };

  // Counts the call and returns true with `*result` set when a fault takes it.
  // `change` says whether the call, if it went through, would change the disk.
  bool Faulted(HostCall call, const std::string& path, const std::string& other, int64_t* result,
               bool change = false);
  bool AcrossFileSystems(HostCall call, const std::string& path, const std::string& other) const;
  void OnSecondFileSystem(const std::string& path, HostStat* st) const;
  std::string PathOf(int fd) const;
  // How many of `count` bytes the disk still takes for `fd`: minus a HostError when none.
  int64_t Room(int fd, size_t count);

  Host& real_;
  HostTraits traits_;
  std::vector<Fault> faults_;
  DiskFill disk_;
  std::array<int, kHostCallCount> calls_{};
  int kill_after_ = -1;  // changes still let through before the kill; -1: none planned
  bool dead_ = false;
  int changes_ = 0;
  int all_calls_ = 0;
  int fail_nth_ = -1;
  int fail_nth_error_ = kIO;
  std::string fs_a_, fs_b_;
  struct Hook {
    std::function<void()> action;
    std::string path_part;
  };
  std::map<HostCall, Hook> before_;
  struct OpenFile {
    std::string path;
    bool held_dir = false;  // a directory held for calls relative to it
  };
  std::map<int, OpenFile> open_;
};

}  // namespace vostrel
