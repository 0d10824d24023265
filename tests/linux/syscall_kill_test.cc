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

#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/delivery_check.h"
#include "tests/linux/reliability_child.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

class SyscallKillTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    pairs_ = {{"a.tic", "A.ZIP", TicketText("A.ZIP"), DataBytes(3 * 12288 + 5, 1)},
              {"b.tic", "B.LZH", TicketText("B.LZH"), DataBytes(5000, 2)}};
    logs_ = root_.MakeDir("logs");
  }

  void Plant() { PlantInbound(root_, pairs_); }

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

  TempDir root_;
  std::string logs_;
  std::vector<PlantedPair> pairs_;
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
      DeliveryCheck check(root_, pairs_);
      const ChildEnd killed = Run(call);
      if (!killed.Signalled(SIGKILL)) {
        ASSERT_EQ(killed.exit_status, 0) << killed.err;
      } else {
        ++kills;
      }
      if (between & kConsume) check.Consume();
      if (between & kResend) check.Resend();
      const ChildEnd end = Run(-1, /*traced=*/false);
      ASSERT_EQ(end.exit_status, 0) << end.err;
      check.Consume();
      check.ExpectEachDeliveredOnce();
      EXPECT_TRUE(root_.Exists("in/c.tic"));
    }
  }
  std::printf("[system call kills] %s: a run of %ld system calls killed at each (in steps of %ld), %d kills with another "
              "process acting before the next run; each ticket delivered once with its own data file\n",
              GetParam() ? "rename" : "copy", calls, stride, kills);
}

INSTANTIATE_TEST_SUITE_P(Ways, SyscallKillTest, ::testing::Values(true, false),
                         [](const auto& test_info) { return std::string(test_info.param ? "rename" : "copy"); });

}  // namespace
}  // namespace vostrel
