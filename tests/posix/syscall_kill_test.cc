// The built program killed with SIGKILL as it enters each of its system
// calls in turn, by rename and by copy; then, before the next run, what
// another process does: a file of a data file's name arrives again where the
// kill left the name free, a consumer takes every pair that stands in
// TODIR, or both. A run to the end follows, and the consumer once more: each
// ticket must have reached TODIR exactly once, beside its own data file, and
// a file that came again must stay in FROMDIR as it came. (A temporary copy
// that a kill leaves in TODIR stays there, hidden, as ever.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/posix/reliability_child.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

struct Pair {
  std::string ticket, data, ticket_bytes, data_bytes;
};

class SyscallKillTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    pairs_ = {{"a.tic", "A.ZIP", TicketText("A.ZIP"), DataBytes(3 * 12288 + 5, 1)},
              {"b.tic", "B.LZH", TicketText("B.LZH"), DataBytes(5000, 2)}};
    logs_ = root_.MakeDir("logs");
  }

  void Plant() {
    for (const char* dir : {"in", "out", "taken"}) std::filesystem::remove_all(root_.At(dir));
    std::filesystem::remove(root_.At("TICINFO.DAT"));
    root_.MakeDir("out");
    for (const Pair& pair : pairs_) {
      root_.Make("in/" + pair.ticket, pair.ticket_bytes);
      root_.Make("in/" + pair.data, pair.data_bytes);
    }
    root_.Make("in/c.tic", TicketText("C.ARJ"));
    delivered_.clear();
  }

  ChildEnd Run(long kill_at, bool traced = true) {
    ChildPlan plan;
    plan.cwd = root_.Path();
    plan.logs = logs_;
    plan.trace_syscalls = traced;
    plan.kill_at_syscall = kill_at;
    return RunChild(GetParam() ? std::vector<std::string>{root_.At("in"), root_.At("out")}
                               : std::vector<std::string>{"in", "out"},
                    plan);
  }

  // Takes each ticket in TODIR with the data file it names, as a tosser does.
  void Consume() {
    for (const Pair& pair : pairs_) {
      if (!root_.Exists("out/" + pair.ticket)) continue;
      ++delivered_[pair.ticket];
      EXPECT_EQ(root_.Read("out/" + pair.ticket), pair.ticket_bytes) << pair.ticket;
      EXPECT_TRUE(root_.Exists("out/" + pair.data)) << pair.ticket << " delivered without its data file";
      if (root_.Exists("out/" + pair.data)) {
        EXPECT_EQ(root_.Read("out/" + pair.data), pair.data_bytes) << pair.ticket << " delivered beside another file";
        std::filesystem::remove(root_.At("out/" + pair.data));
      }
      std::filesystem::remove(root_.At("out/" + pair.ticket));
    }
  }

  TempDir root_;
  std::string logs_;
  std::vector<Pair> pairs_;
  std::map<std::string, int> delivered_;
};

TEST_P(SyscallKillTest, AKillAtAnySystemCallThenAResentNameOrAConsumerDeliversEachTicketOnce) {
  Plant();
  const ChildEnd whole = Run(-1);
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  const long calls = whole.syscalls;
  ASSERT_GT(calls, 20);
  enum Between { kResend = 1, kConsume = 2 };
  const std::pair<const char*, int> acts[] = {
      {"a data file's name sent again", kResend}, {"a consumer", kConsume}, {"both", kResend | kConsume}};
  // An instrumented build makes three times the calls, and each traced run
  // costs more: there every few calls are taken, about 80 a walk.
  const long stride = kSanitized ? std::max(1L, calls / 80) : 1;
  int kills = 0;
  for (const auto& [what, between] : acts) {
    for (long call = 0; call < calls && !HasFailure(); call += stride) {
      SCOPED_TRACE(std::string(what) + ", killed at system call " + std::to_string(call));
      Plant();
      // A run may make a call or two fewer than the one counted (an
      // instrumented run-time's own calls vary): it then ends by itself,
      // which the checks below hold to the same.
      const ChildEnd killed = Run(call);
      if (!killed.Signalled(SIGKILL)) {
        ASSERT_EQ(killed.exit_status, 0) << killed.err;
      } else {
        ++kills;
      }
      if (between & kConsume) Consume();
      std::set<std::string> resent;
      if (between & kResend) {
        for (const Pair& pair : pairs_) {
          if (root_.Exists("in/" + pair.data)) continue;
          root_.Make("in/" + pair.data, "sent again: " + pair.data);
          resent.insert(pair.data);
        }
      }
      const ChildEnd end = Run(-1, /*traced=*/false);
      ASSERT_EQ(end.exit_status, 0) << end.err;
      Consume();
      for (const Pair& pair : pairs_) {
        EXPECT_EQ(delivered_[pair.ticket], 1) << pair.ticket << " reached TODIR that many times";
        EXPECT_FALSE(root_.Exists("in/" + pair.ticket)) << pair.ticket << " left in FROMDIR";
        if (resent.count(pair.data)) {
          EXPECT_EQ(root_.Read("in/" + pair.data), "sent again: " + pair.data) << "what came again is lost";
        } else {
          EXPECT_FALSE(root_.Exists("in/" + pair.data)) << pair.data << " left in FROMDIR";
        }
      }
      EXPECT_TRUE(root_.Exists("in/c.tic"));
      for (const char* dir : {"in", "out"})
        for (const std::string& name : Entries(root_.At(dir)))
          EXPECT_TRUE(!IsRecordName(name) && SetAsideFrom(name).empty()) << dir << "/" << name;
    }
  }
  std::printf("[system call kills] %s: a run of %ld system calls killed at each (in steps of %ld), %d kills with another "
              "process acting before the next run; each ticket delivered once with its own data file\n",
              GetParam() ? "rename" : "copy", calls, stride, kills);
}

INSTANTIATE_TEST_SUITE_P(Ways, SyscallKillTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "rename" : "copy"); });

}  // namespace
}  // namespace vostrel
