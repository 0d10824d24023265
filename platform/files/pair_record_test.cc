#include "platform/files/pair_record.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

PairRecord Sample() {
  return PairRecord{{RecordedRename{{"/srv/in box", {2049, 0, 77}}, "A B%.ZIP", {"/srv/in box/../out", {2049, 0, 78}},
                                    "A B%.ZIP", {2049, 0, 1001}, 1234567, 1700000000, 999999999,
                                    18446744073709551615ull},
                     RecordedRename{{"/srv/\xe9t\xe9\n", {2049, 0, 77}}, "a.tic", {"/srv/out", {2049, 0, 78}},
                                    "a.tic", {2049, 0, 1002}, 0, -5, 0, 42}}};
}

// `text` with its first `from` replaced by `to`.
std::string Spoilt(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(PairRecord, NamesOfAnyBytesGoThereAndBack) {
  const std::string text = FormatPairRecord(Sample());
  EXPECT_EQ(ParsePairRecord(text), Sample());
  // One line per rename, one word per field.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

// A record left by a killed run of an earlier version, whose identities were
// always two plain numbers, reads as it did and is written back the same.
TEST(PairRecord, ARecordOfTheEarlierFormatReadsUnchanged) {
  const std::string old =
      "vostrel pair record 1\n"
      "rename /in 2049 77 X.ZIP /out 2049 78 X.ZIP 2049 1001 5 1700000000 12 42\n"
      "rename /in 2049 77 x.tic /out 2049 78 x.tic 2049 1002 9 1700000001 0 7\n"
      "end\n";
  std::optional<PairRecord> record = ParsePairRecord(old);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->renames[0].from_dir.id, (FileId{2049, 0, 77}));
  EXPECT_EQ(record->renames[0].to_dir.id, (FileId{2049, 0, 78}));
  EXPECT_EQ(record->renames[1].id, (FileId{2049, 0, 1002}));
  EXPECT_EQ(FormatPairRecord(*record), old);
}

// A 128-bit file number (Win32's) is written high:low in the number's field
// and comes back whole; it has one spelling only.
TEST(PairRecord, AWideFileNumberGoesThereAndBack) {
  PairRecord record = Sample();
  record.renames[0].id = {0xABCD, 0x1122334455667788ull, 99};
  record.renames[1].to_dir.id = {7, 1, 0};
  const std::string text = FormatPairRecord(record);
  EXPECT_NE(text.find(" 43981 1234605616436508552:99 "), std::string::npos) << text;
  EXPECT_NE(text.find(" 7 1:0 "), std::string::npos) << text;
  EXPECT_EQ(ParsePairRecord(text), record);
  for (const std::string& t : {Spoilt(text, " 1:0 ", " 0:0 "), Spoilt(text, " 1:0 ", " :0 "),
                               Spoilt(text, " 1:0 ", " 1: "), Spoilt(text, " 1:0 ", " 1:0:0 "),
                               Spoilt(text, " 1:0 ", " 1:x "), Spoilt(text, " 1:0 ", " -1:0 ")}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(ParsePairRecord(t));
  }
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
  for (std::size_t n = 0; n < text.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(ParsePairRecord(text.substr(0, n)));
  }
  for (const std::string& t :
       {Spoilt(text, "record 1", "record 2"), Spoilt(text, " 1234567 ", " 12x4567 "),
        Spoilt(text, " 999999999 ", " 1000000000 "), Spoilt(text, "551615", "551616"),
        Spoilt(text, " 1234567 ", " -1 "), Spoilt(text, "A%20B", "A%2"), Spoilt(text, "a.tic", "a/tic"),
        Spoilt(text, "a.tic", "%00"), Spoilt(text, "end\n", "end\nend\n"), Spoilt(text, " 1002 ", "  1002 "),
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
