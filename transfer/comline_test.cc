/*
 * Checks how SplitCommandTail cuts a command tail into slots: a table of tails for the ordinary
 * rules, then the slots' upper bound, then slots that are already filled.
 */
#include "transfer/comline.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_files.h"

namespace vostrel {
namespace {

struct Case {
  const char* name;
  std::string tail;
  int16_t maxargs;
  std::vector<std::string> words;
};

TEST(ComlineTest, SplitsAtBlanksAndTabsOnly) {
  const Case cases[] = {
      {"empty", "", 30, {}},
      {"blanks and tabs only", "  \t \t", 30, {}},
      {"leading, repeated and trailing separators", "  C:\\IN   D:\\OUT\t", 30, {"C:\\IN", "D:\\OUT"}},
      {"a tab separates like a blank", "A\tB", 30, {"A", "B"}},
      {"quotes group nothing", "\"A B\"", 30, {"\"A", "B\""}},
      {"high bytes and punctuation pass", "\x82\xE9;,= X", 30, {"\x82\xE9;,=", "X"}},
      {"words beyond MAXARGS are dropped", "A B C", 2, {"A", "B"}},
      {"MAXARGS 0 stores nothing", "A B", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slots<std::string, 1, 15> args;
    // Starts at -1, so a count that is never reset shows even where 0 is expected.
    int16_t numargs = -1;
    SplitCommandTail(c.tail, numargs, args, c.maxargs);
    EXPECT_EQ(numargs, static_cast<int16_t>(c.words.size()));
    // Slots past the last word are read too: with "A B C" and a limit of 2, args(3) must still be
    // empty.
    for (int i = 1; i <= 15; ++i)
      EXPECT_EQ(args(i), i <= static_cast<int>(c.words.size()) ? c.words[i - 1] : "") << i;
  }
}

TEST(ComlineTest, FifteenWordsFitAndASixteenthIsOutOfRange) {
  std::string fifteen;
  for (int i = 1; i <= 15; ++i) fifteen += "W" + std::to_string(i) + " ";
  Slots<std::string, 1, 15> args;
  int16_t numargs = 0;
  SplitCommandTail(fifteen, numargs, args, 30);
  EXPECT_EQ(numargs, 15);
  EXPECT_EQ(args(15), "W15");

  Slots<std::string, 1, 15> more;
  // The limit of 30 does not stop the sixteenth word, so it reaches words(16), past the slots'
  // bound of 15, and fails there instead of being dropped.
  EXPECT_EQ(Err::SubscriptOutOfRange, ErrorOf([&] { SplitCommandTail(fifteen + "W16", numargs, more, 30); }));
  EXPECT_EQ(more(15), "W15");  // the first fifteen were stored before the failure
}

// Slots are never cleared by the split, so a caller wanting only the new words must pass empty
// ones.
TEST(ComlineTest, AppendsToWhatASlotHolds) {
  Slots<std::string, 1, 15> args;
  args(1) = "OLD";
  int16_t numargs = 0;
  SplitCommandTail("NEW", numargs, args, 30);
  EXPECT_EQ(args(1), "OLDNEW");
}

}  // namespace
}  // namespace vostrel
