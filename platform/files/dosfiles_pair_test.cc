// The pair of plain renames where no second name can be had: a failed second
// rename, and what the next run makes of the record a kill left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/files/dosfiles.h"
#include "platform/files/moves_record.h"
#include "platform/files/pair_record.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

class PairRenames : public ::testing::Test {
 protected:
  void SetUp() override {
    in = tmp.MakeDir("in");
    out = tmp.MakeDir("out");
    tmp.Make("in/b.tic", "File B.LZH\r\n");
    tmp.Make("in/B.LZH", "the data");
  }

  Err RenamePair(FakeHost& host) {
    DosFiles dos(host, {});
    return ErrorOf([&] { dos.RenamePair(in + "/B.LZH", out + "/B.LZH", in + "/b.tic", out + "/b.tic"); });
  }

  // What the next run does first.
  std::vector<std::string> Finish(const std::string& from, Host& host = SystemHost()) {
    DosFiles dos(host, {});
    return dos.FinishPairs(from, out);
  }

  std::vector<std::string> Hidden(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename().string());
    return names;
  }
  std::string Record() {
    for (const std::string& name : Hidden(out))
      if (IsPairRecordName(name)) return out + "/" + name;
    return {};
  }

  // Where a file stands: "in", "out", "both" or "lost", and whole.
  std::string Where(const std::string& name, const std::string& bytes) {
    const bool a = tmp.Exists("in/" + name), b = tmp.Exists("out/" + name);
    if (a) { EXPECT_EQ(tmp.Read("in/" + name), bytes) << name; }
    if (b) { EXPECT_EQ(tmp.Read("out/" + name), bytes) << name; }
    return a && b ? "both" : a ? "in" : b ? "out" : "lost";
  }

  TempDir tmp;
  std::string in, out;
};

TEST_F(PairRenames, ASecondRenameThatFailsPutsTheFirstBack) {
  FakeHost host;
  host.FailCall(HostCall::Link, kNotPermitted);
  host.FailCall(HostCall::RenameNoReplace, kNoSpace, "b.tic");
  EXPECT_EQ(Err::DiskFull, RenamePair(host));
  EXPECT_EQ(Where("B.LZH", "the data"), "in");
  EXPECT_EQ(Where("b.tic", "File B.LZH\r\n"), "in");
  EXPECT_TRUE(Hidden(out).empty());
}

TEST_F(PairRenames, WherePuttingBackFailsTooTheNextRunFinishesTheMove) {
  FakeHost host;
  host.FailCall(HostCall::RenameNoReplace, kNoSpace, "b.tic");
  host.FailCall(HostCall::RenameNoReplace, kIO, "B.LZH", /*skip=*/1);  // the way back
  EXPECT_EQ(Err::DiskFull, RenamePair(host));
  EXPECT_EQ(Where("B.LZH", "the data"), "out");
  ASSERT_NE(Record(), "");
  EXPECT_TRUE(Finish(in).empty());
  EXPECT_EQ(Where("B.LZH", "the data"), "out");
  EXPECT_EQ(Where("b.tic", "File B.LZH\r\n"), "out");
  EXPECT_TRUE(Hidden(out).empty());
}

// A kill between the two renames, then whatever else happened to the two
// directories before the next run, then that run.
TEST_F(PairRenames, TheNextRunFinishesOrUndoesAKilledPairAndTouchesNoOtherFile) {
  if (!CaseTwinsPossible())
    GTEST_SKIP() << "its cases take the ticket's new name in another case, which is the same name on a host that "
                    "folds case";
  // Rewrites the record as a file system that keeps no inode numbers shows
  // it once mounted again: every device and inode number new.
  auto renumber = [&] {
    PairRecord record = *ParsePairRecord(tmp.Read("out/" + std::filesystem::path(Record()).filename().string()));
    for (RecordedRename& r : record.renames) {
      r.from_dir.id.volume = r.to_dir.id.volume = r.id.volume = 999999;
      r.id.low += 1000;
      r.from_dir.id.low += 1000;
      r.to_dir.id.low += 1000;
    }
    WriteFile(Record(), FormatPairRecord(record));
  };
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::string from;  // the next run's FROMDIR, "" for the same
    const char* data;  // where B.LZH ends
    const char* ticket;
    bool record_stays;
    bool warned;
  };
  const std::string other = tmp.MakeDir("other");
  const Case cases[] = {
      {"nothing", [] {}, "", "out", "out", false, false},
      {"the ticket's new name taken, in another case: the data file goes back",
       [&] { tmp.Make("out/B.TIC", "someone's"); }, "", "in", "in", false, false},
      {"both ways taken: left with a warning",
       [&] { tmp.Make("out/B.TIC", "someone's"); tmp.Make("in/b.lzh", "a newcomer"); }, "", "out", "in", true, true},
      {"the moved data file replaced by another of its size: left with a warning",
       [&] { std::filesystem::remove(tmp.At("out/B.LZH")); tmp.Make("out/B.LZH", "THE DATA"); },
       "", "", "in", true, true},
      {"the record cut short: left with a warning",
       [&] { std::string r = ReadFile(Record()); WriteFile(Record(), r.substr(0, r.size() / 2)); },
       "", "out", "in", true, true},
      {"the record of another run's directories: left alone, silently", [] {}, other, "out", "in", true, false},
      {"a link among the records: left alone with a warning, the record finished",
       [&] { ASSERT_TRUE(MakeSymlink("/etc/passwd", out + "/.vostrel-link00000000.pair")); }, "",
       "out", "out", true, true},
      {"the file system mounted again, inode numbers new: known by path, size and first bytes", renumber, "",
       "out", "out", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* dir : {"in", "out"}) std::filesystem::remove_all(tmp.At(dir));
    SetUp();
    FakeHost host;
    host.FailCall(HostCall::Link, kNotPermitted);
    host.KillAfterChanges(4);  // the record's file, its bytes, its name, the data file's rename
    RenamePair(host);
    ASSERT_TRUE(host.Killed());
    ASSERT_EQ(Where("B.LZH", "the data"), "out");
    ASSERT_EQ(Where("b.tic", "File B.LZH\r\n"), "in");
    c.meanwhile();
    const std::vector<std::string> warnings = Finish(c.from.empty() ? in : c.from);
    EXPECT_EQ(!warnings.empty(), c.warned) << (warnings.empty() ? "" : warnings[0]);
    if (*c.data) { EXPECT_EQ(Where("B.LZH", "the data"), c.data); }
    EXPECT_EQ(Where("b.tic", "File B.LZH\r\n"), c.ticket);
    EXPECT_EQ(Record() != "", c.record_stays);
    if (tmp.Exists("out/B.TIC")) { EXPECT_EQ(tmp.Read("out/B.TIC"), "someone's"); }
    if (tmp.Exists("in/b.lzh")) { EXPECT_EQ(tmp.Read("in/b.lzh"), "a newcomer"); }
  }
}

// Another process takes the ticket's new name between the look that found it
// free and the rename: the rename refuses to replace it, and the data file
// goes back instead.
TEST_F(PairRenames, ANameTakenJustBeforeTheTicketFollowsSendsTheDataFileBack) {
  FakeHost killed;
  killed.FailCall(HostCall::Link, kNotPermitted);
  killed.KillAfterChanges(4);
  RenamePair(killed);
  ASSERT_EQ(Where("B.LZH", "the data"), "out");
  FakeHost host;
  host.BeforeNext(HostCall::RenameNoReplace, [&] { tmp.Make("out/b.tic", "someone's"); });
  EXPECT_TRUE(Finish(in, host).empty());
  EXPECT_EQ(Where("B.LZH", "the data"), "in");
  EXPECT_EQ(tmp.Read("in/b.tic"), "File B.LZH\r\n");
  EXPECT_EQ(tmp.Read("out/b.tic"), "someone's");
  EXPECT_EQ(Record(), "");
}

// Records planted in TODIR by someone else: acted on only for a move this
// program makes, from FROMDIR to TODIR, of files that match them; one this
// run may not read is left with a warning, and the run goes on.
TEST_F(PairRenames, APlantedRecordMovesNothingThisProgramWouldNotHaveMoved) {
  // Delivered earlier: a pair that stands whole in TODIR.
  tmp.Make("out/X.ZIP", "delivered");
  tmp.Make("out/x.tic", "File X.ZIP\r\n");
  auto renamed = [&](const std::string& from_dir, const std::string& to_dir, const std::string& name,
                     const std::string& at) {
    RecordedRename r;
    r.from_dir = {from_dir, FileStat(from_dir).id};
    r.to_dir = {to_dir, FileStat(to_dir).id};
    r.from_name = r.to_name = name;
    const HostStat st = FileStat(at);
    r.id = st.id;
    r.size = st.size;
    r.mtime_sec = st.mtime_sec;
    r.mtime_nsec = st.mtime_nsec;
    return r;
  };
  // The data file's rename from TODIR to FROMDIR, the ticket's the right
  // way and done: finished forward, it would take the data file out of TODIR.
  const std::string reversed = out + "/.vostrel-planted00000.pair";
  WriteFile(reversed, FormatPairRecord({{renamed(out, in, "X.ZIP", out + "/X.ZIP"),
                                         renamed(in, out, "x.tic", out + "/x.tic")}}));
  EXPECT_TRUE(Finish(in).empty());
  EXPECT_EQ(tmp.Read("out/X.ZIP"), "delivered");
  EXPECT_FALSE(tmp.Exists("in/X.ZIP"));
  EXPECT_TRUE(tmp.Exists(reversed.substr(tmp.Path().size() + 1)));
  std::filesystem::remove(reversed);

  // Records this run may not read (another user's, mode 0600): a warning
  // each, nothing touched, and no failure.
  for (const char* record : {".vostrel-unreadable00.pair", ".vostrel-unreadable00.moves"}) {
    SCOPED_TRACE(record);
    tmp.Make(std::string("out/") + record, "another user's");
    FakeHost host;
    host.FailCall(HostCall::Open, kAccess, record);
    std::vector<std::string> warnings;
    EXPECT_EQ(ErrorOf([&] { warnings = Finish(in, host); }), kNoError);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("may not read"), std::string::npos) << warnings[0];
    EXPECT_TRUE(tmp.Exists(std::string("out/") + record));
    std::filesystem::remove(tmp.At(std::string("out/") + record));
  }

  // A record of moves the other way, whose pair has gone on: finished, it
  // would remove FROMDIR's data file as the old name of one delivered.
  NotedMove move;
  move.ticket = "y.tic";
  move.ticket_aside = ".vostrel-aaaaaaaaaaaa.y.tic.aside";
  move.data = move.to_data = "B.LZH";
  move.data_aside = ".vostrel-bbbbbbbbbbbb.B.LZH.aside";
  move.to_ticket = "y.tic";
  const HostStat data = FileStat(in + "/B.LZH");
  move.data_file = move.data_there = {data.id, data.size, data.mtime_sec, data.mtime_nsec};
  for (bool reverse : {true, false}) {
    SCOPED_TRACE(reverse ? "the other way" : "of another FROMDIR");
    const std::string other = tmp.MakeDir("elsewhere");
    const std::string from = reverse ? out : other;
    WriteFile(out + "/.vostrel-planted00000.moves",
              FormatMovesHeading({from, FileStat(from).id}, {reverse ? in : out, FileStat(reverse ? in : out).id}) +
                  FormatNotedMove(move));
    EXPECT_TRUE(Finish(in).empty());
    EXPECT_EQ(tmp.Read("in/B.LZH"), "the data");
    std::filesystem::remove(out + "/.vostrel-planted00000.moves");
  }
}

}  // namespace
}  // namespace vostrel
