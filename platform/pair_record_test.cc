/*
 * Checks the text form of a PairRecord by writing one sample record and reading it back whole, cut
 * short or with one piece replaced. The damage cases look for exact pieces of the sample's text,
 * so a change to the sample must keep those pieces or change both. The last test looks at record
 * file names alone.
 */
#include "platform/pair_record.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

PairRecord Sample() {
  PairRecord record;
  // The names hold a blank and a percent sign, and the last number is the largest that 64 unsigned
  // bits can hold.
  record.renames[0] = {{"/srv/in box", 2049, 77}, "A B%.ZIP", {"/srv/in box/../out", 2049, 78},
                       "A B%.ZIP", 2049, 1001, 1234567, 1700000000, 999999999, 18446744073709551615ull};
  // This directory holds bytes that are not UTF-8 and a newline, which written raw would make five
  // lines of the four expected.
  record.renames[1] = {{"/srv/\xe9t\xe9\n", 2049, 77}, "a.tic", {"/srv/out", 2049, 78}, "a.tic",
                       2049, 1002, 0, -5, 0, 42};
  return record;
}

TEST(PairRecord, NamesOfAnyBytesGoThereAndBack) {
  const std::string text = FormatPairRecord(Sample());
  EXPECT_EQ(ParsePairRecord(text), Sample());
  // One line per rename, one word per field.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST(PairRecord, TheCurrentDirectoryIsWrittenAsADot) {
  PairRecord record = Sample();
  record.renames[0].from_dir.path = "";
  std::optional<PairRecord> back = ParsePairRecord(FormatPairRecord(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->renames[0].from_dir.path, ".");
}

// A record cut short anywhere, as a kill or a full disk may leave it, or
// one of another version or with a field spoilt, is never taken for one.
TEST(PairRecord, ATruncatedOrSpoiltRecordIsNoRecord) {
  const std::string text = FormatPairRecord(Sample());
  // The longest cut drops only the final newline, and even that must be refused.
  for (std::size_t n = 0; n < text.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(ParsePairRecord(text.substr(0, n)));
  }
  auto spoilt = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    // A piece that is not in the text makes replace throw, so a stale case cannot pass unnoticed.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  for (const std::string& t : {spoilt("record 1", "record 2"), spoilt(" 1234567 ", " 12x4567 "),
                               spoilt(" 999999999 ", " 1000000000 "), spoilt("551615", "551616"), spoilt(" 1234567 ", " -1 "),
                               spoilt("A%20B", "A%2"), spoilt("a.tic", "a/tic"), spoilt("a.tic", "%00"),
                               spoilt("end\n", "end\nend\n"), spoilt(" 1002 ", "  1002 "),
                               text + "x", std::string("\0", 1) + text}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(ParsePairRecord(t));
  }
}

TEST(PairRecord, RecordNamesAreHiddenProgramFiles) {
  EXPECT_TRUE(IsPairRecordName(".vostrel-abc123.pair"));
  for (const char* name : {".vostrel-.pair", ".vostrel-abc.tmp", "vostrel-abc.pair", "x.pair"})
    EXPECT_FALSE(IsPairRecordName(name)) << name;
}

}  // namespace
}  // namespace vostrel
