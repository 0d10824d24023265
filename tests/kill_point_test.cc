// A kill at every moment of a run that changes the disk, then a second kill
// at every moment of the run that follows it, then a run left to finish
// (VOSTREL_KILL_DEPTH sets how many kills in a row, 2).
// The kill is the fake host going dead: from that call on nothing more
// reaches the disk, so what stands there is what a kill at that moment
// leaves. After every kill the promise must hold (every file whole, in
// FROMDIR or TODIR, no ticket in TODIR without its data file), and the run
// that finishes must leave every pair in TODIR alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "platform/files/dos_names.h"
#include "testing/fake_host.h"
#include "testing/in_process_run.h"
#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/delivery_check.h"
#include "tests/reliability_tree.h"

namespace vostrel {
namespace {

struct Way {
  const char* name;
  bool rename;    // both directories named alike: renamed, else copied
  bool separate;  // the two directories on two file systems
  bool ticket_unlinkable = false;  // the ticket refuses a second name
  bool no_links = false;           // no file has a second name (FAT): two renames and a record
  bool second_rename_full = false;  // and b.tic's rename finds the disk full, but in the last run
  bool read_only = false;  // A.ZIP and b.tic read-only, and still so in TODIR
  bool read_only_by_rename = false;  // as a host that moves them by renames (Win32)
};

const Way kWays[] = {
    {"rename_by_second_names", true, false},
    {"rename_ticket_refuses_second_name", true, false, true},
    {"rename_across_file_systems", true, true},
    {"copy", false, false},
    {"rename_no_second_names", true, false, false, true},
    {"rename_second_rename_fails", true, false, false, true, true},
    {"rename_read_only", true, false, false, false, false, true},
    {"rename_read_only_by_renames", true, false, false, false, false, true, true},
};

// The files a read-only way makes read-only.
const char* const kReadOnlyFiles[] = {"A.ZIP", "b.tic"};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

class KillPointTest : public InProcessRun<::testing::TestWithParam<Way>> {
 protected:
  void SetUp() override {
    pairs_ = {{"a.tic", "A.ZIP", TicketText("A.ZIP"), DataBytes(3 * 12288 + 5, 1)},
              {"b.tic", "B.LZH", TicketText("B.LZH"), DataBytes(5000, 2)},
              // found ignoring case, and moved under the spelling it has on disk
              {"e.tic", "E.ARJ", TicketText("e.arj"), DataBytes(1, 3)}};
  }

  // A fresh inbound directory: three pairs and a ticket whose data file is absent.
  void Plant() {
    may_stay_.clear();
    PlantInbound(root_, pairs_);
    if (GetParam().read_only) {
      for (const char* name : kReadOnlyFiles) ASSERT_TRUE(SetMode(root_.At(std::string("in/") + name), 0444));
    }
  }

  // How a run ended, and how many changes and calls it made.
  struct RunEnd {
    Outcome outcome;
    int changes = 0;
    int calls = 0;
  };

  // One run; `kill_after` changes go through before the kill (-1: none),
  // and the call numbered `fail_call` fails with kIO (-1: none). The run
  // that is to finish (`last`) finds the disk with room. `arrange` readies
  // the host for the run.
  RunEnd Run(int kill_after, int fail_call = -1, bool last = false,
             const std::function<void(FakeHost&)>& arrange = {}) {
    FakeHost host;
    host.FailNthCall(fail_call);
    if (GetParam().read_only_by_rename) {
      HostTraits traits = host.Traits();
      traits.read_only_moves_by_rename = true;
      host.UseTraits(traits);
    }
    if (GetParam().separate) host.SeparateFileSystems(root_.At("in/"), root_.At("out/"));
    if (GetParam().ticket_unlinkable) host.FailCall(HostCall::Link, kNotPermitted, ".tic");
    if (GetParam().no_links) host.FailCall(HostCall::Link, kNotPermitted);
    if (GetParam().second_rename_full && !last) host.FailCall(HostCall::RenameNoReplace, kNoSpace, "b.tic");
    host.KillAfterChanges(kill_after);
    if (arrange) arrange(host);
    RunEnd end;
    end.outcome = RunInProcess(host, Args(GetParam().rename));
    if (kill_after >= 0) {
      EXPECT_TRUE(host.Killed()) << "the run ended before its kill";
    }
    if (GetParam().second_rename_full && !last && !host.Killed() && fail_call < 0) {
      // The disk full at the ticket's rename puts its data file back.
      EXPECT_EQ(static_cast<Err>(end.outcome.exit_status), Err::DiskFull) << end.outcome.error_message;
      EXPECT_TRUE(root_.Exists("in/B.LZH") && root_.Exists("in/b.tic")) << "b.tic's pair parted by a full disk";
    }
    end.changes = host.Changes();
    end.calls = host.AllCalls();
    return end;
  }

  // The name under which FROMDIR holds the file `name`: its own, or a name
  // set aside from it; "" when neither is there.
  std::string InFromdir(const std::string& name) {
    if (root_.Exists("in/" + name)) return name;
    for (const std::string& entry : Entries(root_.At("in")))
      if (SetAsideFrom(entry) == name) return entry;
    return "";
  }

  // Every file whole, in FROMDIR or TODIR; no ticket in TODIR without its
  // data file; nothing else in TODIR but hidden temporary copies and the
  // records of pairs under way.
  void ExpectPromiseKept(const std::string& when) {
    SCOPED_TRACE(when);
    std::set<std::string> known = {"c.tic"};
    for (const PlantedPair& pair : pairs_) {
      known.insert(pair.ticket);
      known.insert(pair.data);
      for (const auto& [name, bytes] : {std::pair{pair.ticket, pair.ticket_bytes},
                                        std::pair{pair.data, pair.data_bytes}}) {
        // A kill on a file's way leaves it under a hidden name of its own
        // in FROMDIR, which the next run knows.
        const std::string in_name = InFromdir(name);
        bool in = !in_name.empty(), out = root_.Exists("out/" + name);
        EXPECT_TRUE(in || out) << "lost: " << name;
        if (in) {
          EXPECT_EQ(root_.Read("in/" + in_name), bytes) << "changed: in/" << in_name;
        }
        if (out) {
          EXPECT_EQ(root_.Read("out/" + name), bytes) << "not whole: out/" << name;
        }
      }
      if (root_.Exists("out/" + pair.ticket)) {
        EXPECT_TRUE(root_.Exists("out/" + pair.data)) << pair.ticket << " in TODIR without its data file";
      }
    }
    EXPECT_TRUE(root_.Exists("in/c.tic"));
    // A kill in the middle of a removal leaves the name set aside, whole.
    for (const std::string& name : Entries(root_.At("out"))) {
      EXPECT_TRUE(known.count(name) || IsTempName(name) || IsRecordName(name) || IsLockName(name) ||
                  known.count(SetAsideFrom(name)) || IsRecordName(SetAsideFrom(name)))
          << "a file in TODIR: " << name;
    }
    for (const std::string& name : Entries(root_.At("in"))) {
      EXPECT_TRUE(known.count(name) || IsLockName(name) || known.count(SetAsideFrom(name))) << "a file in FROMDIR: " << name;
    }
  }

  // The run that ends by itself: every pair in TODIR alone, the ticket
  // without a data file still in FROMDIR, no record of a pair left.
  void ExpectFinished(const std::string& when) {
    SCOPED_TRACE(when);
    const Outcome end = Run(-1, -1, true).outcome;
    ASSERT_EQ(end.end, Outcome::End::Normal) << end.error_message;
    ExpectPromiseKept("after the finishing run");
    for (const char* dir : {"in", "out"})
      for (const std::string& name : Entries(root_.At(dir)))
        EXPECT_TRUE(!IsRecordName(name) && SetAsideFrom(name).empty()) << dir << "/" << name;
    for (const std::string& name : Entries(root_.Path())) EXPECT_EQ(SetAsideFrom(name), "") << "beside the listing";
    for (const PlantedPair& pair : pairs_) {
      for (const std::string& name : {pair.ticket, pair.data}) {
        EXPECT_TRUE(!root_.Exists("in/" + name) || may_stay_.count(name)) << "left in FROMDIR: " << name;
      }
    }
    if (GetParam().read_only) {
      for (const char* name : kReadOnlyFiles)
        EXPECT_TRUE(FileStat(root_.At(std::string("out/") + name)).read_only) << "no longer read-only: " << name;
    }
  }

  void Walk(std::vector<int>& kills, int depth, int& sequences);

  // A way that makes this host act as it already does is the other way again.
  bool SameAsAnotherWayHere() const {
    return GetParam().read_only_by_rename && SystemHost().Traits().read_only_moves_by_rename;
  }

  std::vector<PlantedPair> pairs_;
  std::set<std::string> may_stay_;  // data files a run said it left beside a writer
};

// Kills runs in turn after the changes `kills` lists, on a fresh inbound
// directory; checks the promise, then walks every moment of the run that
// would come next, down to `depth` kills in a row. Counts the kill sequences.
void KillPointTest::Walk(std::vector<int>& kills, int depth, int& sequences) {
  std::string at = "killed after changes";
  for (int kill : kills) at += " " + std::to_string(kill);
  Plant();
  for (int kill : kills) Run(kill);
  ExpectPromiseKept(at);
  const int moments = Run(-1).changes;
  ExpectFinished(at + ", then runs to the end");
  ++sequences;
  if (depth == 0 || HasFailure()) return;
  for (int kill = 0; kill < moments && !HasFailure(); ++kill) {
    kills.push_back(kill);
    Walk(kills, depth - 1, sequences);
    kills.pop_back();
  }
}

TEST_P(KillPointTest, KillsAtEveryMomentOfRunAfterRunLoseNothing) {
  if (SameAsAnotherWayHere()) GTEST_SKIP() << "this host moves read-only files by renames in rename_read_only";
  const int depth = static_cast<int>(EnvNumber("VOSTREL_KILL_DEPTH", 2));
  Plant();
  const int moments = Run(-1).changes;
  ASSERT_GT(moments, 8);
  std::vector<int> kills;
  int sequences = 0;
  Walk(kills, depth, sequences);
  std::printf("[kill points] %s: a run of %d changes killed at every moment, up to %d kills in "
              "a row: %d kill sequences, nothing lost\n",
              GetParam().name, moments, depth, sequences - 1);
}

// A host call that fails, any one of them (a write, a flush, a close, a
// rename, a stat), ends the run with that failure and keeps the promise; the
// next run finishes.
TEST_P(KillPointTest, AFailureOfAnyHostCallLosesNothing) {
  if (SameAsAnotherWayHere()) GTEST_SKIP() << "this host moves read-only files by renames in rename_read_only";
  Plant();
  const int calls = Run(-1).calls;
  for (int call = 0; call < calls && !HasFailure(); ++call) {
    const std::string at = "call " + std::to_string(call) + " failed";
    Plant();
    const RunEnd failed = Run(-1, call);
    // A lease that cannot be asked about is taken for a writer's: a data
    // file copied and delivered then keeps its source, with a word.
    const std::string words = FoldCase(WarningsText(failed.outcome));
    for (const PlantedPair& pair : pairs_)
      if (words.find(FoldCase(pair.data) + " was opened for writing as it moved, so it stays") != std::string::npos)
        may_stay_.insert(pair.data);
    ExpectPromiseKept(at);
    ExpectFinished(at);
  }
  std::printf("[failed calls] %s: each of %d calls failed in turn, nothing lost\n", GetParam().name, calls);
}

// Another process gives a pair's name in TODIR to a file of its own, just
// before each call that would give that name without replacing (a rename or
// a second name): whatever the run then does, the other file keeps the
// name and its bytes, and every file of every pair is still whole somewhere
// in FROMDIR or TODIR. The run's end does not matter here (a name taken in
// TODIR may end it).
TEST_P(KillPointTest, AFileThatTakesAPairsNameInTodirIsNeverReplaced) {
  if (SameAsAnotherWayHere()) GTEST_SKIP() << "this host moves read-only files by renames in rename_read_only";
  // The program's arguments are upper-cased; a host that folds case keeps
  // that spelling in the paths it is given.
  const std::string todir = SystemHost().Traits().folds_case ? "OUT/" : "out/";
  int intrusions = 0;
  for (const PlantedPair& pair : pairs_) {
    for (const std::string& name : {pair.ticket, pair.data}) {
      for (HostCall call : {HostCall::RenameNoReplace, HostCall::Link}) {
        SCOPED_TRACE(name + (call == HostCall::Link ? ", before a second name" : ", before a rename"));
        Plant();
        const std::string theirs = "another process's " + name;
        bool came = false;
        Run(-1, -1, /*last=*/true, [&](FakeHost& host) {
          host.BeforeNext(call, [&] {
            if (root_.Exists("out/" + name)) return;
            root_.Make("out/" + name, theirs);
            came = true;
          }, todir + name);
        });
        if (came) {
          ++intrusions;
          EXPECT_EQ(root_.Read("out/" + name), theirs) << "replaced in TODIR: " << name;
        }
        std::multiset<std::string> held;
        for (const char* dir : {"in", "out"})
          for (const std::string& entry : Entries(root_.At(dir))) held.insert(root_.Read(std::string(dir) + "/" + entry));
        for (const PlantedPair& p : pairs_) {
          EXPECT_TRUE(held.count(p.ticket_bytes)) << "lost: " << p.ticket;
          EXPECT_TRUE(held.count(p.data_bytes)) << "lost: " << p.data;
        }
      }
    }
  }
  // A copy gives its name by replacing its own temporary copy, never by a
  // call that refuses a taken name.
  if (GetParam().rename) {
    EXPECT_GT(intrusions, 0);
  }
  std::printf("[taken names] %s: %d times another file took a pair's name in TODIR just before it was "
              "given; never replaced, nothing lost\n", GetParam().name, intrusions);
}

// What another process does between a kill and the next run: a file of
// the data file's name arrives again (new bytes, under a name the kill left
// free), a consumer takes the pairs that stand in TODIR, or both. Whatever
// the moment of the kill, each ticket reaches TODIR exactly once, beside its
// own data file, and a file that arrived again is never taken for the
// killed move's: it stays in FROMDIR, as it came.
TEST_P(KillPointTest, AfterAKillAResentNameOrAConsumerNeverDeliversATicketTwiceOrWithAnotherFile) {
  enum Between { kResend = 1, kConsume = 2 };
  struct Act {
    const char* name;
    int between;
  };
  const Act acts[] = {{"a data file's name sent again", kResend},
                      {"a consumer takes TODIR's pairs", kConsume},
                      {"both", kResend | kConsume}};
  Plant();
  const int moments = Run(-1).changes;
  int walks = 0;
  for (const Act& act : acts) {
    for (int kill = 0; kill < moments && !HasFailure(); ++kill) {
      SCOPED_TRACE(std::string(act.name) + ", killed after change " + std::to_string(kill));
      Plant();
      DeliveryCheck check(root_, pairs_);
      Run(kill);
      if (act.between & kConsume) check.Consume();
      if (act.between & kResend) check.Resend();
      const Outcome end = Run(-1, -1, true).outcome;
      ASSERT_EQ(end.end, Outcome::End::Normal) << end.error_message;
      check.Consume();
      check.ExpectEachDeliveredOnce();
      ++walks;
    }
  }
  std::printf("[kill points] %s: killed at each of %d moments, then %d times another process acted "
              "before the next run; each ticket delivered once with its own data file\n",
              GetParam().name, moments, walks);
}

// A hand (the sysop, say, who finds a data file in TODIR after a crash)
// moves a ticket on into TODIR beside its data file between a kill and the
// next run. That run finds the ticket of a noted move gone on and the data
// file whole in TODIR: it removes what is left of the data file in
// FROMDIR, its old name or its hidden one, and nothing else.
TEST_P(KillPointTest, AfterAKillATicketMovedOnByHandLeavesNothingOfItsPairInFromdir) {
  if (SameAsAnotherWayHere()) GTEST_SKIP() << "this host moves read-only files by renames in rename_read_only";
  Plant();
  const int moments = Run(-1).changes;
  int moved_by_hand = 0;
  for (int kill = 0; kill < moments && !HasFailure(); ++kill) {
    const std::string at = "killed after change " + std::to_string(kill) + ", a ticket then moved on by hand";
    Plant();
    Run(kill);
    // Only a move the killed run had noted: one killed before its note is
    // the next run's to finish from its ticket, which the hand took away.
    std::string records;
    for (const std::string& name : Entries(root_.At("out")))
      if (IsRecordName(name)) records += root_.Read("out/" + name);
    for (const PlantedPair& pair : pairs_) {
      const bool noted = records.find(" " + pair.ticket + " ") != std::string::npos;
      const bool ticket_left = root_.Exists("in/" + pair.ticket) && !root_.Exists("out/" + pair.ticket);
      const bool data_there = root_.Exists("out/" + pair.data) && root_.Read("out/" + pair.data) == pair.data_bytes;
      if (!noted || !ticket_left || !data_there) continue;
      std::filesystem::rename(root_.At("in/" + pair.ticket), root_.At("out/" + pair.ticket));
      ++moved_by_hand;
    }
    ExpectPromiseKept(at);
    ExpectFinished(at);
  }
  EXPECT_GT(moved_by_hand, 0) << "no kill left a ticket in FROMDIR beside its data file in TODIR";
}

// By copy, the ticket stands under a hidden name of its own in FROMDIR
// while its copy takes its name. Where that copy is gone before it took it
// (the copy's rename failed and so did putting the ticket back; or a kill,
// and then the temporary copy deleted by hand), the next run must not take
// the ticket for delivered: the pair ends whole in one directory.
class CopyTicketAsideTest : public InProcessRun<> {};

TEST_F(CopyTicketAsideTest, ATicketWhoseCopyNeverTookItsNameIsNeverRemoved) {
  const std::string ticket = TicketText("A.ZIP"), data = DataBytes(3 * 12288 + 5, 1);
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> arrange;
  };
  const Case cases[] = {
      {"the copy's rename and the put-back both fail",
       [](FakeHost& host) {
         host.FailCall(HostCall::RenameReplace, kIO, "a.tic", 0, 1);
         host.FailCall(HostCall::RenameNoReplace, kIO, "a.tic", /*skip=*/1);
       }},
      {"killed before the copy's rename, then the temporary copy deleted",
       [](FakeHost& host) {
         host.BeforeNext(HostCall::RenameReplace, [&host] { host.KillAfterChanges(host.Changes()); }, "a.tic");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* dir : {"in", "out"}) std::filesystem::remove_all(root_.At(dir));
    root_.MakeDir("in");
    root_.MakeDir("out");
    root_.Make("in/a.tic", ticket);
    root_.Make("in/A.ZIP", data);
    {
      FakeHost host;
      c.arrange(host);
      const Outcome first = RunInProcess(host, Args(/*rename=*/false));
      EXPECT_NE(first.exit_status, 0) << "the first run did not fail";
    }
    ASSERT_FALSE(root_.Exists("in/a.tic")) << "the ticket was not on its way";
    for (const std::string& name : Entries(root_.At("out")))
      if (IsTempName(name)) std::filesystem::remove(root_.At("out/" + name));
    FakeHost host;
    const Outcome next = RunInProcess(host, Args(/*rename=*/false));
    EXPECT_EQ(next.end, Outcome::End::Normal) << next.error_message;
    const bool in = root_.Exists("in/a.tic"), out = root_.Exists("out/a.tic");
    if (!in && !out) {
      ADD_FAILURE() << "the ticket is lost";
      continue;
    }
    const std::string at = in ? "in/" : "out/";
    EXPECT_EQ(root_.Read(at + "a.tic"), ticket);
    EXPECT_TRUE(root_.Exists(at + "A.ZIP") && root_.Read(at + "A.ZIP") == data) << "the pair parted";
    EXPECT_FALSE(root_.Exists(std::string(in ? "out/" : "in/") + "a.tic"));
    for (const char* dir : {"in", "out"})
      for (const std::string& name : Entries(root_.At(dir)))
        EXPECT_TRUE(!IsRecordName(name) && SetAsideFrom(name).empty()) << dir << "/" << name;
  }
}

// The same for the data file: killed once the ticket's copy has taken its
// name, before the data file's source goes, and then the data file's copy
// taken from TODIR by hand. The next run keeps the source, with a word.
TEST_F(CopyTicketAsideTest, ADataFileWhoseCopyIsGoneFromTodirIsKept) {
  const std::string data = DataBytes(3 * 12288 + 5, 1);
  root_.Make("in/a.tic", TicketText("A.ZIP"));
  root_.Make("in/A.ZIP", data);
  {
    FakeHost host;
    host.BeforeNext(HostCall::RenameNoReplace, [&host] { host.KillAfterChanges(host.Changes()); }, "A.ZIP");
    RunInProcess(host, Args(/*rename=*/false));
    ASSERT_TRUE(host.Killed());
  }
  ASSERT_TRUE(root_.Exists("out/a.tic") && root_.Exists("in/A.ZIP")) << "not killed where the data file goes";
  std::filesystem::remove(root_.At("out/A.ZIP"));
  FakeHost host;
  const Outcome next = RunInProcess(host, Args(/*rename=*/false));
  EXPECT_EQ(next.end, Outcome::End::Normal) << next.error_message;
  ASSERT_TRUE(root_.Exists("in/A.ZIP")) << "the data file is lost";
  EXPECT_EQ(root_.Read("in/A.ZIP"), data);
  EXPECT_NE(WarningsText(next).find("A.ZIP: its ticket went to TODIR"), std::string::npos) << WarningsText(next);
}

INSTANTIATE_TEST_SUITE_P(Ways, KillPointTest, ::testing::ValuesIn(kWays),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace vostrel
