// Runs at once on one pair of directories, as real processes: a cron job and
// a mailer's hook that start vostrel from different current directories.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "testing/scenario.h"
#include "testing/linux/tmux.h"
#include "testing/vt_model.h"

namespace vostrel {
namespace {

using namespace std::chrono_literals;

constexpr char kWaitingLine[] = "Waiting for another run to finish with ";

// Reads the program's output until it holds `text` (or it ends, or ten
// seconds pass); what was read is returned, as RunProgram no longer sees it.
std::string ReadUntil(int fd, const std::string& text) {
  std::string seen;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return seen;
}

// Until the run has written its listing in `cwd`: it has listed, holds its
// directories, and will be blocked on its output (more than a pipe holds)
// for as long as nobody reads it.
void AwaitListed(const std::string& cwd) {
  for (int i = 0; i < 2000 && !PathExists(cwd + "/TICINFO.DAT"); ++i) usleep(5000);
  ASSERT_TRUE(PathExists(cwd + "/TICINFO.DAT")) << "the first run never listed";
}

// vostrel under `timeout`, so that a run that waits when it should not
// fails the test instead of hanging it.
ProgramResult RunBounded(const std::vector<std::string>& args, ProgramOptions options) {
  std::vector<std::string> with = {"20", VOSTREL_BINARY};
  with.insert(with.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/timeout", with, options);
}

class RunLockTest : public Scenario {
 protected:
  void Pairs(const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      dir_.Make(dir + "/t" + n + ".tic", TicketText("D" + n + ".BIN"));
      dir_.Make(dir + "/D" + n + ".BIN", dir + " data " + n);
    }
  }

  // Runs a rename run of many pairs and calls `meanwhile` once it has
  // listed, while it holds its directories.
  ProgramResult WhileARunHolds(const std::function<void()>& meanwhile) {
    Pairs("in", 400);
    ProgramOptions options;
    options.cwd = dir_.MakeDir("first");
    options.while_running = [&](pid_t, int) {
      AwaitListed(options.cwd);
      if (!::testing::Test::HasFatalFailure()) meanwhile();
    };
    return RunVostrel({In(), Out()}, options);
  }
};

TEST_F(RunLockTest, ASecondRunWaitsThenMovesWhatArrivedAndAThirdLeavesItToTheSecond) {
  ProgramResult second, third;
  std::string second_before_wait;
  std::thread second_thread;
  ProgramResult first = WhileARunHolds([&] {
    // Arrives after the first run listed.
    dir_.Make("in/late.tic", TicketText("LATE.BIN"));
    dir_.Make("in/LATE.BIN", "late data");
    std::atomic<bool> second_waits = false;
    second_thread = std::thread([&] {
      ProgramOptions options;
      options.cwd = dir_.MakeDir("second");
      options.while_running = [&](pid_t, int out_fd) {
        second_before_wait = ReadUntil(out_fd, kWaitingLine);
        second_waits = true;
      };
      second = RunBounded({In(), Out()}, options);
    });
    for (int i = 0; i < 1000 && !second_waits; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(second_waits);
    std::this_thread::sleep_for(50ms);  // the line is written just before it blocks
    ProgramOptions options;
    options.cwd = dir_.MakeDir("third");
    third = RunBounded({"../in", dir_.At("OUT")}, options);  // the same pair, spelled otherwise
  });
  second_thread.join();

  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.out.find("late.tic"), std::string::npos);  // listed before it came

  EXPECT_EQ(third.exit_status, 0) << third.err;
  EXPECT_EQ(third.err.rfind("vostrel: another run waits to move from ../in to ", 0), 0u) << third.err;
  EXPECT_NE(third.err.find(" and will take what is there; this run ends\n"), std::string::npos);
  EXPECT_EQ(std::count(third.err.begin(), third.err.end(), '\n'), 1) << third.err;
  EXPECT_EQ(third.out.size(), 10u * 79u);  // the banner, and nothing more
  EXPECT_FALSE(dir_.Exists("third/TICINFO.DAT"));

  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_NE(second_before_wait.find(kWaitingLine), std::string::npos) << second_before_wait;
  EXPECT_NE(second.out.find("Atempting to move "), std::string::npos);
  EXPECT_NE(second.out.find("late.tic"), std::string::npos);
  EXPECT_EQ(dir_.Read("out/LATE.BIN"), "late data");
  EXPECT_TRUE(dir_.Exists("out/late.tic"));
  for (const char* cwd : {"first", "second", "third"}) EXPECT_FALSE(dir_.Exists(std::string(cwd) + "/TICINFO.DAT"));

  // Everything moved; only the queue's hidden file stays in FROMDIR.
  EXPECT_EQ(SortedNames(dir_.At("in")), std::vector<std::string>{".vostrel-wait"});
  EXPECT_EQ(SortedNames(dir_.At("out")).size(), 802u);
}

TEST_F(RunLockTest, AStopSignalEndsAWaitingRun) {
  std::map<int, ProgramResult> stopped;
  std::map<int, std::string> before;
  ProgramResult first = WhileARunHolds([&] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      ProgramOptions options;
      options.cwd = dir_.MakeDir("waits" + std::to_string(signal));
      options.while_running = [&](pid_t pid, int out_fd) {
        before[signal] = ReadUntil(out_fd, kWaitingLine);
        std::this_thread::sleep_for(50ms);
        kill(pid, signal);
      };
      stopped[signal] = RunBounded({dir_.At("in/"), Out()}, options);
    }
  });
  EXPECT_EQ(first.exit_status, 0) << first.err;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const ProgramResult& r = stopped[signal];
    // timeout(1) hands the signal on and ends by it too when the run did.
    EXPECT_EQ(r.signal, signal) << r.err;
    EXPECT_NE(before[signal].find(kWaitingLine), std::string::npos);
    EXPECT_NE((before[signal] + r.out).find("*Break*"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Atempting"), std::string::npos);
    EXPECT_FALSE(dir_.Exists("waits" + std::to_string(signal) + "/TICINFO.DAT"));  // never listed
  }
  EXPECT_EQ(SortedNames(dir_.At("out")).size(), 800u);
}

// On a real terminal the waiting run says in its window what it waits for,
// and clears the line once it has the directories.
TEST_F(RunLockTest, TheScreenShowsWhatAWaitingRunWaitsFor) {
  const std::string tmux = FindTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed: the real-terminal test is skipped";
  std::unique_ptr<TmuxSession> session;
  std::string while_waiting;
  ProgramResult first = WhileARunHolds([&] {
    const std::string cwd = dir_.MakeDir("screen");
    session = std::make_unique<TmuxSession>(
        tmux, dir_,
        "cd '" + cwd + "' && '" VOSTREL_BINARY "' " + In() + " " + Out() +
            "; printf \"STATUS=$?\"; exec sleep 600");
    ASSERT_TRUE(session->started());
    while_waiting = session->WaitFor(kWaitingLine, 10);
  });
  ASSERT_TRUE(session);
  EXPECT_EQ(first.exit_status, 0) << first.err;
  const std::string at_end = session->WaitFor("STATUS=");
  EXPECT_NE(at_end.find("STATUS=0"), std::string::npos) << at_end;

  VtModel waiting = ReplayCapture(while_waiting);
  EXPECT_EQ(waiting.RowText(10).rfind(kWaitingLine, 0), 0u) << waiting.RowText(10);
  EXPECT_NE(waiting.RowText(4).find("\u2588"), std::string::npos);  // the banner above it
  VtModel done = ReplayCapture(at_end);
  EXPECT_EQ(done.RowText(10).rfind("STATUS=0", 0), 0u) << done.RowText(10);
  EXPECT_EQ(done.RowText(11).find("Waiting"), std::string::npos) << done.RowText(11);
}

// --wait: a run gives up once another has held its directories that long,
// with a status of its own and a line that names how long it waited and who
// holds them, having listed and moved nothing. Here the test itself holds a
// directory, as a hung run would.
TEST_F(RunLockTest, AWaitLimitEndsTheRunWithItsOwnStatusNamingTheHolder) {
  Pairs("in", 3);
  const bool proc_locks = access("/proc/locks", R_OK) == 0;
  struct Case {
    const char* held;
    std::vector<std::string> options;
    std::chrono::milliseconds limit;
  };
  for (const Case& c : {Case{"in", {"--wait", "1"}, 1000ms}, Case{"out", {"--wait=0"}, 0ms},
                        Case{"in", {"--wait", "2"}, 2000ms}}) {
    SCOPED_TRACE(c.options[0] + " with " + c.held + " held");
    const std::string held = dir_.At(c.held);
    const int fd = open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    // The lock's own hidden files aside (the queue's is made at a first wait).
    const std::vector<std::string> in_before = NamesIn(In()), out_before = NamesIn(Out());
    ProgramOptions options;
    options.cwd = dir_.MakeDir("c");
    std::vector<std::string> args = c.options;
    args.push_back(dir_.At("in"));
    args.push_back(dir_.At("out"));
    const auto start = std::chrono::steady_clock::now();
    ProgramResult r = RunBounded(args, options);
    const auto took = std::chrono::steady_clock::now() - start;
    close(fd);

    EXPECT_EQ(r.exit_status, 24) << r.err;
    EXPECT_GE(took, c.limit);
    EXPECT_LT(took, c.limit + 5s);
    const std::string holder =
        proc_locks ? "process " + std::to_string(getpid()) + " (vostrel_tests)" : "another process";
    const std::string seconds = c.limit == 0ms ? "0 seconds" : c.limit == 1000ms ? "1 second" : "2 seconds";
    EXPECT_EQ(r.err, "vostrel: waited " + seconds + " for another run to finish with " + dir_.At("in") + " and " +
                         dir_.At("out") + ": " + holder + " still holds " + held +
                         "; nothing was moved (error 24, Device timeout)\n");
    EXPECT_NE(r.out.find(kWaitingLine), std::string::npos);
    EXPECT_EQ(r.out.find("Atempting"), std::string::npos);
    EXPECT_EQ(NamesIn(In()), in_before);
    EXPECT_EQ(NamesIn(Out()), out_before);
    EXPECT_FALSE(dir_.Exists("c/TICINFO.DAT"));
  }

  // A holder that lets go within the limit: the run goes on and moves.
  const int fd = open(In().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  std::thread let_go([fd] {
    std::this_thread::sleep_for(300ms);
    close(fd);
  });
  ProgramOptions options;
  options.cwd = dir_.At("c");
  ProgramResult r = RunBounded({"--wait", "10", In(), Out()}, options);
  let_go.join();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find(kWaitingLine), std::string::npos);
  EXPECT_EQ(NamesIn(Out()).size(), 6u);
}

// A to B and B to A at once, by rename and by copy, from different current
// directories: both finish, and every file is whole in one of the two.
TEST_F(RunLockTest, OppositeDirectionsBothFinish) {
  dir_.MakeDir("a");
  dir_.MakeDir("b");
  dir_.MakeDir("c1");
  dir_.MakeDir("c2");
  Pairs("a", 60);
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i + 100);
    dir_.Make("b/t" + n + ".tic", TicketText("D" + n + ".BIN"));
    dir_.Make("b/D" + n + ".BIN", "b data " + n);
  }
  std::map<std::string, std::string> bytes;
  for (const char* dir : {"a", "b"})
    for (const std::string& name : SortedNames(dir_.At(dir))) bytes[name] = dir_.Read(std::string(dir) + "/" + name);

  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    const bool copy = trial % 2 == 1;
    ProgramOptions one, two;
    one.cwd = dir_.At("c1");
    two.cwd = dir_.At("c2");
    std::vector<std::string> forth = copy ? std::vector<std::string>{"../a", "../b"}
                                          : std::vector<std::string>{dir_.At("a"), dir_.At("b")};
    std::vector<std::string> back = {forth[1], forth[0]};
    ProgramResult r_back;
    std::thread other([&] { r_back = RunBounded(back, two); });
    ProgramResult r_forth = RunBounded(forth, one);
    other.join();
    EXPECT_EQ(r_forth.exit_status, 0) << r_forth.err;
    EXPECT_EQ(r_back.exit_status, 0) << r_back.err;

    for (const auto& [name, content] : bytes) {
      const bool in_a = dir_.Exists("a/" + name), in_b = dir_.Exists("b/" + name);
      EXPECT_NE(in_a, in_b) << name;
      if (in_a || in_b) {
        EXPECT_EQ(dir_.Read((in_a ? "a/" : "b/") + name), content) << name;
      }
    }
    for (const char* dir : {"a", "b"})
      for (const std::string& name : SortedNames(dir_.At(dir)))
        EXPECT_TRUE(bytes.count(name) || name.rfind(".vostrel-", 0) == 0) << dir << "/" << name;
    if (HasFailure()) return;
  }
}

// A wait file that is no regular file (never the program's making: a
// directory, a link, a socket) is left as it is and never followed: a run
// that finds FROMDIR held just waits, then moves the pair.
TEST_F(RunLockTest, AWaitFileThatIsNoRegularFileMeansJustWaiting) {
  dir_.Make("outside", "not a lock");
  const std::pair<const char*, std::function<bool()>> kinds[] = {
      {"directory", [&] { return !dir_.MakeDir("in/.vostrel-wait").empty(); }},
      {"link", [&] { return MakeSymlink(dir_.At("outside"), In(".vostrel-wait")); }},
      {"fifo", [&] { return MakeFifo(In(".vostrel-wait")); }},
  };
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    std::filesystem::remove_all(In(".vostrel-wait"));
    ASSERT_TRUE(make());
    Pair("a.tic", "A.ZIP");
    const int held = open(In().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);  // as another run holds FROMDIR
    std::string before_wait;
    ProgramOptions options;
    options.cwd = dir_.Path();
    options.while_running = [&](pid_t, int out_fd) {
      before_wait = ReadUntil(out_fd, kWaitingLine);
      close(held);
    };
    ProgramResult r = RunBounded({In(), Out()}, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(before_wait.find(kWaitingLine), std::string::npos) << before_wait;
    EXPECT_TRUE(dir_.Exists("out/a.tic") && dir_.Exists("out/A.ZIP"));
    EXPECT_EQ(SortedNames(In()), std::vector<std::string>{".vostrel-wait"});
    EXPECT_EQ(dir_.Read("outside"), "not a lock");
    std::filesystem::remove(Out("a.tic"));
    std::filesystem::remove(Out("A.ZIP"));
  }
}

}  // namespace
}  // namespace vostrel
