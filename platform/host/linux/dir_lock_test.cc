// DirLock in one process: flock and OFD locks belong to the open file, so
// two DirLocks of one process shut each other out as two runs do.
#include "platform/files/dir_lock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

using namespace std::chrono_literals;

struct Stopped {};

using Waiter = std::pair<std::future<DirLock::Result>*, DirLock*>;

// Waiters whose lock is let go get it one at a time: each that gets it must
// hold it, and lets it go for the next.
void ExpectEachHoldsInTurn(std::vector<Waiter> waiters) {
  while (!waiters.empty()) {
    auto ready = waiters.end();
    for (int i = 0; i < 400 && ready == waiters.end(); ++i)
      ready = std::find_if(waiters.begin(), waiters.end(), [](const Waiter& w) {
        return w.first->wait_for(5ms) == std::future_status::ready;
      });
    ASSERT_NE(ready, waiters.end()) << waiters.size() << " still waiting: a deadlock";
    EXPECT_EQ(DirLock::Result::Held, ready->first->get());
    ready->second->Release();
    waiters.erase(ready);
  }
}

// Where the file system takes a lock on a directory, and where it takes
// none (the run then locks a hidden file in it, by range where it takes no
// flock either).
struct Mechanism {
  const char* name;
  bool flock_refused;
};

class DirLockTest : public ::testing::TestWithParam<Mechanism> {
 protected:
  DirLockTest() {
    a = tmp.MakeDir("a");
    b = tmp.MakeDir("b");
  }

  // Starts Take(from, to) on its own thread; `waiting` is set once it waits.
  std::future<DirLock::Result> TakeAside(DirLock& lock, const std::string& from,
                                         const std::string& to, std::atomic<bool>& waiting) {
    return std::async(std::launch::async, [&lock, from, to, &waiting] {
      return lock.Take(from, to, [&] { waiting = true; }, [] {});
    });
  }

  static void AwaitTrue(const std::atomic<bool>& flag) {
    for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(flag);
  }

  // A host of its own for each lock, as each run has (FakeHost keeps its
  // counts unguarded, for one thread).
  FakeHost& NewHost() {
    FakeHost& host = hosts.emplace_back();
    if (GetParam().flock_refused) host.FailCall(HostCall::Flock, kNotSupported);
    return host;
  }

  bool NothingOpen() const {
    return std::all_of(hosts.begin(), hosts.end(), [](const FakeHost& h) { return h.OpenPaths().empty(); });
  }

  TempDir tmp;
  std::deque<FakeHost> hosts;
  std::string a, b;
};

TEST_P(DirLockTest, ASecondWaitsAndAThirdForTheSamePairLeavesItToTheSecond) {
  DirLock first(NewHost()), second(NewHost()), third(NewHost()), other_pair(NewHost());
  bool first_waited = false;
  ASSERT_EQ(DirLock::Result::Held, first.Take(a, b, [&] { first_waited = true; }, [] {}));
  EXPECT_FALSE(first_waited);

  std::atomic<bool> second_waits = false;
  auto second_done = TakeAside(second, a, b, second_waits);
  AwaitTrue(second_waits);
  EXPECT_EQ(std::future_status::timeout, second_done.wait_for(50ms));

  bool third_waited = false;
  EXPECT_EQ(DirLock::Result::AnotherWaits, third.Take(a, b, [&] { third_waited = true; }, [] {}));
  EXPECT_FALSE(third_waited);
  EXPECT_FALSE(third.Held());

  // b to a is another pair: its queue is b's; it waits too.
  std::atomic<bool> other_waits = false;
  auto other_done = TakeAside(other_pair, b, a, other_waits);
  AwaitTrue(other_waits);

  first.Release();
  // The second and the reversed pair each get both, one after the other.
  ExpectEachHoldsInTurn({{&second_done, &second}, {&other_done, &other_pair}});

  // Once the waiter holds the pair, the queue is free for the next one.
  DirLock fourth(NewHost());
  ASSERT_EQ(DirLock::Result::Held, fourth.Take(a, b, [] {}, [] {}));
  std::atomic<bool> fifth_waits = false;
  DirLock fifth(NewHost());
  auto fifth_done = TakeAside(fifth, a, b, fifth_waits);
  AwaitTrue(fifth_waits);
  fourth.Release();
  EXPECT_EQ(DirLock::Result::Held, fifth_done.get());
  EXPECT_FALSE(NothingOpen());
  fifth.Release();
  EXPECT_TRUE(NothingOpen());
}

TEST_P(DirLockTest, OneDirectoryGivenTwiceIsLockedOnce) {
  DirLock lock(NewHost());
  for (const std::string& same : {a, a + "/.", tmp.At("b/../a")}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(DirLock::Result::Held, lock.Take(a, same, [] { ADD_FAILURE() << "waits for itself"; }, [] {}));
    lock.Release();
  }
}

TEST_P(DirLockTest, OppositePairsNeverDeadlock) {
  for (int trial = 0; trial < 200; ++trial) {
    DirLock one(NewHost()), two(NewHost());
    auto forth = std::async(std::launch::async, [&] { return one.Take(a, b, [] {}, [] {}); });
    auto back = std::async(std::launch::async, [&] { return two.Take(b, a, [] {}, [] {}); });
    SCOPED_TRACE(trial);
    ExpectEachHoldsInTurn({{&forth, &one}, {&back, &two}});
    if (HasFatalFailure()) return;
  }
}

volatile sig_atomic_t stop_noted = 0;
extern "C" void NoteTestStop(int) { stop_noted = 1; }

// A signal cuts the wait short; the run's check then stops it, and nothing
// stays held.
TEST_P(DirLockTest, AStopSignalEndsTheWait) {
  stop_noted = 0;
  struct sigaction action = {}, before = {};
  action.sa_handler = NoteTestStop;  // no SA_RESTART, as the program's own handlers
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(0, sigaction(SIGUSR1, &action, &before));

  DirLock first(NewHost()), second(NewHost());
  ASSERT_EQ(DirLock::Result::Held, first.Take(a, b, [] {}, [] {}));
  std::atomic<bool> waits = false;
  std::promise<pthread_t> thread;
  auto done = std::async(std::launch::async, [&] {
    thread.set_value(pthread_self());
    try {
      second.Take(a, b, [&] { waits = true; }, [] {
        if (stop_noted) throw Stopped{};
      });
    } catch (const Stopped&) {
      return true;
    }
    return false;
  });
  pthread_t waiter = thread.get_future().get();
  AwaitTrue(waits);
  EXPECT_EQ(std::future_status::timeout, done.wait_for(50ms));  // blocked, until the signal
  for (int i = 0; i < 100 && done.wait_for(10ms) != std::future_status::ready; ++i)
    pthread_kill(waiter, SIGUSR1);
  ASSERT_EQ(std::future_status::ready, done.wait_for(1s));
  EXPECT_TRUE(done.get());
  EXPECT_FALSE(second.Held());
  sigaction(SIGUSR1, &before, nullptr);

  // And the queue it held is free again.
  DirLock third(NewHost());
  std::atomic<bool> third_waits = false;
  auto third_done = TakeAside(third, a, b, third_waits);
  AwaitTrue(third_waits);
  first.Release();
  EXPECT_EQ(DirLock::Result::Held, third_done.get());
}

// A limit on the wait, for the first directory or the second: the run that
// gives up holds nothing (not the directory it had, not its place in the
// queue), and says how long it waited.
TEST_P(DirLockTest, AWaitThatRunsOutHoldsNothingAndSaysHowLongItWaited) {
  struct Case {
    const char* held;
    std::chrono::milliseconds limit;
  };
  for (const Case& c : {Case{"a", 0ms}, Case{"a", 1000ms}, Case{"b", 1000ms}}) {
    SCOPED_TRACE(std::string(c.held) + " for " + std::to_string(c.limit.count()) + " ms");
    const std::string held = c.held == std::string("a") ? a : b;
    DirLock holder(NewHost()), waiter(NewHost());
    ASSERT_EQ(DirLock::Result::Held, holder.Take(held, held, [] {}, [] {}));
    bool waited = false;
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
      waiter.Take(a, b, [&] { waited = true; }, [] {}, c.limit);
      ADD_FAILURE() << "the wait did not give up";
    } catch (const RunError& error) {
      EXPECT_EQ(Err::DeviceTimeout, error.code());
      message = error.Message();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(waited);
    EXPECT_GE(took, c.limit);
    EXPECT_LT(took, c.limit + 2s);
    const std::string seconds = c.limit == 0ms ? "0 seconds" : "1 second";
    EXPECT_EQ(message, "waited " + seconds + " for another run to finish with " + a + " and " + b +
                           ": another process still holds " + held + "; nothing was moved (error 24, Device timeout)");
    EXPECT_FALSE(waiter.Held());
    holder.Release();
    EXPECT_TRUE(NothingOpen());  // the directory it held first, and the queue, are let go
    // The queue is free: the next run to wait takes its place.
    DirLock again(NewHost()), next(NewHost());
    ASSERT_EQ(DirLock::Result::Held, again.Take(a, b, [] {}, [] {}));
    std::atomic<bool> next_waits = false;
    auto next_done = TakeAside(next, a, b, next_waits);
    AwaitTrue(next_waits);
    again.Release();
    EXPECT_EQ(DirLock::Result::Held, next_done.get());
  }
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, DirLockTest,
                         ::testing::Values(Mechanism{"directory", false}, Mechanism{"lock_file", true}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(DirLockPlaces, TheLockFileIsUsedOnlyWhereTheDirectoryTakesNoLock) {
  TempDir tmp;
  const std::string a = tmp.MakeDir("a"), b = tmp.MakeDir("b");
  FakeHost host;
  {
    DirLock lock(host);
    ASSERT_EQ(DirLock::Result::Held, lock.Take(a, b, [] {}, [] {}));
  }
  EXPECT_FALSE(tmp.Exists("a/.vostrel-lock"));
  EXPECT_FALSE(tmp.Exists("a/.vostrel-wait"));
  host.FailCall(HostCall::Flock, kNoLocks, "/b");
  {
    DirLock lock(host);
    ASSERT_EQ(DirLock::Result::Held, lock.Take(a, b, [] {}, [] {}));
  }
  EXPECT_FALSE(tmp.Exists("a/.vostrel-lock"));
  EXPECT_TRUE(tmp.Exists("b/.vostrel-lock"));
}

TEST(DirLockPlaces, AQueueThatCannotBeHadMeansJustWaiting) {
  TempDir tmp;
  const std::string a = tmp.MakeDir("a"), b = tmp.MakeDir("b");
  FakeHost hosts[3];
  for (FakeHost& host : hosts) host.FailCall(HostCall::Open, kAccess, ".vostrel-wait");  // not ours to write
  DirLock first(hosts[0]), second(hosts[1]), third(hosts[2]);
  ASSERT_EQ(DirLock::Result::Held, first.Take(a, b, [] {}, [] {}));
  std::atomic<bool> second_waits = false, third_waits = false;
  auto second_done = std::async(std::launch::async, [&] {
    return second.Take(a, b, [&] { second_waits = true; }, [] {});
  });
  auto third_done = std::async(std::launch::async, [&] {
    return third.Take(a, b, [&] { third_waits = true; }, [] {});
  });
  for (int i = 0; i < 1000 && !(second_waits && third_waits); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(second_waits && third_waits);
  first.Release();
  ExpectEachHoldsInTurn({{&second_done, &second}, {&third_done, &third}});
}

// Binds a Unix socket at `path`; true when it stands there.
bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const bool made = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

// The run lock's files as anything but regular files, which no run makes:
// each is left as it is and never followed. A wait file of that kind means
// just waiting; a lock file of that kind (where the directory itself takes
// no lock) lets the run go on without that lock, with a word.
TEST(DirLockPlaces, LockFilesThatAreNoRegularFilesAreLeftAloneAndNeverFollowed) {
  struct Kind {
    const char* name;
    std::function<bool(TempDir&, const std::string&)> make;
  };
  const Kind kinds[] = {
      {"directory", [](TempDir& tmp, const std::string& at) { return !tmp.MakeDir(at).empty(); }},
      {"link to a file", [](TempDir& tmp, const std::string& at) { return MakeSymlink(tmp.At("outside"), tmp.At(at)); }},
      {"dangling link", [](TempDir& tmp, const std::string& at) { return MakeSymlink(tmp.At("nothing"), tmp.At(at)); }},
      {"socket", [](TempDir& tmp, const std::string& at) { return MakeSocket(tmp.At(at)); }},
      {"fifo", [](TempDir& tmp, const std::string& at) { return MakeFifo(tmp.At(at)); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempDir tmp;
    const std::string a = tmp.MakeDir("a"), b = tmp.MakeDir("b");
    tmp.Make("outside", "not a lock");
    ASSERT_TRUE(kind.make(tmp, "a/.vostrel-wait"));
    ASSERT_TRUE(kind.make(tmp, "b/.vostrel-lock"));
    const HostStat wait_before = FileStat(tmp.At("a/.vostrel-wait"));

    FakeHost hosts[2];
    DirLock first(hosts[0]), second(hosts[1]);
    ASSERT_EQ(DirLock::Result::Held, first.Take(a, b, [] {}, [] {}));
    std::atomic<bool> waits = false;
    auto second_done = std::async(std::launch::async, [&] { return second.Take(a, b, [&] { waits = true; }, [] {}); });
    for (int i = 0; i < 1000 && !waits; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(waits);
    first.Release();
    ExpectEachHoldsInTurn({{&second_done, &second}});
    EXPECT_TRUE(second.TakeWarnings().empty());

    FakeHost refusing;
    refusing.FailCall(HostCall::Flock, kNotSupported, "/b");
    DirLock third(refusing);
    ASSERT_EQ(DirLock::Result::Held, third.Take(a, b, [] {}, [] {}));
    const std::vector<std::string> warnings = third.TakeWarnings();
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ(b + "/.vostrel-lock is not a regular file, so " + b +
                  " is not locked for this run; another run may work there at the same time",
              warnings[0]);
    third.Release();

    EXPECT_EQ(FileStat(tmp.At("a/.vostrel-wait")).kind, wait_before.kind);
    EXPECT_EQ(tmp.Read("outside"), "not a lock");
    EXPECT_FALSE(tmp.Exists("nothing"));
  }
}

TEST(DirLockPlaces, AMissingDirectoryIsPathNotFound) {
  TempDir tmp;
  FakeHost host;
  DirLock lock(host);
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { lock.Take(tmp.At("gone"), tmp.Path(), [] {}, [] {}); }));
  EXPECT_FALSE(lock.Held());
  EXPECT_TRUE(host.OpenPaths().empty());
}

}  // namespace
}  // namespace vostrel
