// What a kill can leave between a copy taking its final name and the delete
// of its source, set up by hand: the next run must finish that move when the
// copy in TODIR has its source's bytes and time stamp, and must touch neither
// file when it has not, or when the two are the same file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "testing/linux/tmpfs.h"
#include "testing/test_files.h"
#include "testing/tickets.h"
#include "tests/linux/reliability_child.h"

namespace vostrel {
namespace {

enum class Left { DataInBoth, TicketInBoth };

struct Leftover {
  const char* name;
  Left left;
  bool rename;        // a run by rename across two file systems; else copies
  bool same_bytes;    // the copy in TODIR has its source's bytes
  char stamp;         // and its time stamp: '=' the same, 'r' rounded to the second, 'x' another
  int exit_status;
  bool finished;      // the pair ends in TODIR alone
};

const Leftover kLeftovers[] = {
    {"data_copy_left_by_a_kill_rename", Left::DataInBoth, true, true, '=', 0, true},
    {"data_copy_left_by_a_kill_copy", Left::DataInBoth, false, true, '=', 0, true},
    {"data_copy_on_a_disk_of_whole_seconds_rename", Left::DataInBoth, true, true, 'r', 0, true},
    {"data_file_of_another_stamp_rename", Left::DataInBoth, true, true, 'x', 58, false},
    {"data_file_of_other_bytes_rename", Left::DataInBoth, true, false, '=', 58, false},
    {"ticket_copy_left_by_a_kill_rename", Left::TicketInBoth, true, true, '=', 0, true},
    {"ticket_copy_left_by_a_kill_copy", Left::TicketInBoth, false, true, '=', 0, true},
    {"ticket_copy_on_a_disk_of_whole_seconds_copy", Left::TicketInBoth, false, true, 'r', 0, true},
    {"ticket_of_another_stamp_copy", Left::TicketInBoth, false, true, 'x', 0, false},
    {"ticket_of_other_bytes_copy", Left::TicketInBoth, false, false, '=', 0, false},
};

void PrintTo(const Leftover& c, std::ostream* out) { *out << c.name; }

class ResumeTest : public ::testing::TestWithParam<Leftover> {
 protected:
  void SetUp() override {
    in_ = root_.MakeDir("in");
    out_ = root_.MakeDir("out");
    logs_ = root_.MakeDir("logs");
    if (GetParam().rename && !tmpfs_.emplace(out_, "size=4m").mounted())
      GTEST_SKIP() << "cannot mount a tmpfs as TODIR here (not root?)";
  }

  ChildEnd Run(const std::vector<std::string>& args) {
    ChildPlan plan;
    plan.cwd = root_.Path();
    plan.logs = logs_;
    return RunChild(args, plan);
  }

  TempDir root_;
  std::string in_, out_, logs_;
  std::optional<Tmpfs> tmpfs_;  // on out_
};

TEST_P(ResumeTest, TheNextRunFinishesOnlyTheMoveAKillCutShort) {
  const Leftover& c = GetParam();
  const std::string data = DataBytes(30000, 3);
  const std::string ticket = TicketText("X.ZIP");
  // The file that stands in both directories, and its copy in TODIR.
  const bool data_left = c.left == Left::DataInBoth;
  const std::string name = data_left ? "X.ZIP" : "X.TIC";
  const std::string bytes = data_left ? data : ticket;
  std::string copy = bytes;
  if (!c.same_bytes) copy.back() ^= 1;
  WriteFile(in_ + "/" + name, bytes);
  WriteFile(out_ + "/" + name, copy);
  ASSERT_TRUE(SetStamp(in_ + "/" + name, 1700000000, 5));
  if (c.stamp == 'r') {
    ASSERT_TRUE(SetStamp(out_ + "/" + name, 1700000000, 0));
  } else {
    ASSERT_TRUE(SetStamp(out_ + "/" + name, c.stamp == '=' ? 1700000000 : 1700000001, 5));
  }
  // The other file of the pair: still in FROMDIR beside a data file copy,
  // already in TODIR beside a ticket copy.
  WriteFile((data_left ? in_ + "/X.TIC" : out_ + "/X.ZIP"), data_left ? ticket : data);

  ChildEnd end = Run(c.rename ? std::vector<std::string>{in_, out_} : std::vector<std::string>{"in", "out"});
  if (c.exit_status == 0) {
    EXPECT_EQ(end.exit_status, 0) << end.err;
  } else {
    EXPECT_TRUE(EndedWithError(end, static_cast<Err>(c.exit_status)));
  }
  EXPECT_EQ(PathExists(in_ + "/" + name), !c.finished);
  EXPECT_EQ(ReadFile(out_ + "/" + name), c.finished ? bytes : copy);
  EXPECT_EQ(ReadFile(out_ + "/X.ZIP"), c.finished || !data_left ? data : copy);
  if (c.finished) {
    EXPECT_EQ(ReadFile(out_ + "/X.TIC"), ticket);
    EXPECT_FALSE(PathExists(in_ + "/X.TIC"));
  }
}

INSTANTIATE_TEST_SUITE_P(Leftovers, ResumeTest, ::testing::ValuesIn(kLeftovers),
                         [](const ::testing::TestParamInfo<Leftover>& test_info) {
                           return std::string(test_info.param.name);
                         });

// A rename refused across file systems goes by copies, which must not
// replace what a rename would not: an older ticket of the same name in TODIR.
TEST(ResumeAcrossFileSystems, ATakenTicketNameIsNotReplaced) {
  TempDir root;
  const std::string in = root.MakeDir("in"), out = root.MakeDir("out");
  Tmpfs tmpfs(out, "size=4m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs as TODIR here (not root?)";
  WriteFile(in + "/X.TIC", TicketText("X.ZIP"));
  WriteFile(in + "/X.ZIP", "new data");
  WriteFile(out + "/x.tic", TicketText("OLD.ZIP"));
  WriteFile(out + "/OLD.ZIP", "old data");
  ChildPlan plan;
  plan.cwd = root.Path();
  plan.logs = root.MakeDir("logs");
  ChildEnd end = RunChild({in, out}, plan);
  EXPECT_TRUE(EndedWithError(end, Err::FileAlreadyExists)) << end.err;
  EXPECT_EQ(ReadFile(out + "/x.tic"), TicketText("OLD.ZIP"));
  EXPECT_EQ(ReadFile(in + "/X.ZIP"), "new data");
  EXPECT_TRUE(PathExists(in + "/X.TIC"));
  EXPECT_FALSE(PathExists(out + "/X.ZIP"));
}

// The same directory as FROMDIR and TODIR, however it is spelled: every file
// is its own "copy" or "second name", and nothing may be deleted as a leftover.
struct SameDir {
  const char* name;
  const char* from;
  const char* to;  // "link": a symbolic link to "in"
  Err error;       // a rename finds its destination taken; a copy, itself
};

const SameDir kSameDirs[] = {
    {"spelled_alike", "in", "in", Err::FileAlreadyExists},
    {"through_a_dot", "in", "in/.", Err::FileAlreadyExists},
    {"through_a_link", "in", "link", Err::FileAlreadyExists},
    {"copied_through_a_dot", "in", "./in", Err::PathFileAccessError},
};

void PrintTo(const SameDir& c, std::ostream* out) { *out << c.name; }

class ResumeSameDirectory : public ::testing::TestWithParam<SameDir> {};

TEST_P(ResumeSameDirectory, NothingIsTakenForItsOwnCopy) {
  const SameDir& c = GetParam();
  TempDir root;
  const std::string in = root.MakeDir("in");
  ASSERT_EQ(symlink(in.c_str(), root.At("link").c_str()), 0);
  WriteFile(in + "/X.TIC", TicketText("X.ZIP"));
  WriteFile(in + "/X.ZIP", "data");
  WriteFile(in + "/Y.TIC", TicketText("Y.ZIP"));  // its data file is absent
  ChildPlan plan;
  plan.cwd = root.Path();
  plan.logs = root.MakeDir("logs");
  // Absolute paths share their first two characters, so the pair is renamed;
  // "in" and "./in" do not, so it is copied.
  const bool copying = std::string(c.to).rfind("./", 0) == 0;
  ChildEnd end = RunChild(copying ? std::vector<std::string>{c.from, c.to}
                                  : std::vector<std::string>{root.At(c.from), root.At(c.to)},
                          plan);
  EXPECT_TRUE(EndedWithError(end, c.error)) << end.err;
  for (const char* file : {"X.TIC", "X.ZIP", "Y.TIC"}) EXPECT_TRUE(PathExists(in + "/" + file)) << file;
  EXPECT_EQ(ReadFile(in + "/X.ZIP"), "data");
}

INSTANTIATE_TEST_SUITE_P(Spellings, ResumeSameDirectory, ::testing::ValuesIn(kSameDirs),
                         [](const ::testing::TestParamInfo<SameDir>& test_info) {
                           return std::string(test_info.param.name);
                         });

}  // namespace
}  // namespace vostrel
