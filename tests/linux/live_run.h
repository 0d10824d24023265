#pragma once

// Runs of the built program that overlap, and writers that change the inbound
// while they run: the two halves of a live inbound a test plays.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/linux/reliability_child.h"

namespace vostrel {

// A run of the built program started without waiting for it, its output in
// files under `logs` named after `tag`. One not waited for is killed and
// reaped when the object goes, so a failing test leaves no process behind.
class StartedRun {
 public:
  StartedRun(const std::vector<std::string>& args, const std::string& cwd, const std::string& logs,
             const std::string& tag);
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  // Waits for the run (at most `limit_ms`, then kills it) and tells how it ended.
  ChildEnd Wait(long limit_ms = 60000);

 private:
  pid_t pid_ = -1;
  std::string out_, err_;
};

// Another process on the inbound, played by a thread making real system
// calls. `body` runs until it returns; it should look at `stop` between its
// rounds and bound its rounds itself. The thread is always stopped and joined.
class Writer {
 public:
  explicit Writer(std::function<void(const std::atomic<bool>& stop)> body);
  ~Writer() { Stop(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Asks the body to stop and waits for it.
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Sleeps a while (microseconds).
void Pause(long us);

// The name of a hidden temporary copy in `dir`, or "" when there is none.
std::string TempCopyIn(const std::string& dir);

// Waits until `path` exists, for at most `limit_us`; true when it did.
bool AwaitPath(const std::string& path, long limit_us, const std::atomic<bool>& stop);

// Waits until `dir` holds a temporary copy, for at most `limit_us`; true when it did.
bool AwaitTempCopy(const std::string& dir, long limit_us, const std::atomic<bool>& stop);

}  // namespace vostrel
