/*
 * Runs CopyWholeFile on files in a temporary directory, through a DosFiles over a host that can be
 * told to fail and a Console whose output is recorded. The tests look at what a copy leaves
 * behind: bytes, stamp, mode, directory entries and progress values. Failures are brought on at
 * different points of PrepareCopy and Commit, and the destination directory must then hold just
 * what it held before.
 */
#include "transfer/filecopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"
#include "testing/tickets.h"
#include "transfer/steps.h"

namespace vostrel {
namespace {

// Keeps what the copier printed, as the plain stream would carry it.
class RecordingSink : public ConsoleSink {
 public:
  void Printed(std::string_view bytes) override { text.append(bytes); }
  void LineEnd() override { text += '\n'; }
  void Flush(const Console&) override {}
  void Release(const Console&) override {}

  // The percentages the progress line showed, in order.
  std::vector<int> Percentages() const {
    std::vector<int> values;
    // Takes a number with or without a blank after it, since the remainder's " 100" is printed by
    // a PrintLine of its own. The "Moving" line, the blanks and a lone percent sign do not match.
    static const std::regex number(R"(^ (\d+) ?$)");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '%') line.pop_back();
      std::smatch m;
      if (std::regex_match(line, m, number)) values.push_back(std::stoi(m[1]));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return values;
  }

  std::string text;
};

class FileCopyTest : public ::testing::Test {
 protected:
  std::string Source(std::size_t size) {
    // The size also seeds the bytes, so a copy left from a case of another size is not taken for
    // the new one.
    std::string path = dir_.Make("in/SOURCE.BIN", DataBytes(size, static_cast<unsigned>(size)));
    EXPECT_TRUE(SetStamp(path, 1600000000, 111222300));  // 100 ns steps on Win32
    EXPECT_TRUE(SetMode(path, 0604));
    return path;
  }
  void Copy(const std::string& from, const std::string& to) { CopyWholeFile(from, to, dos_, con_, steps_); }
  // Everything in `out`, hidden files included.
  std::vector<std::string> OutEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.At("out")))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
  std::string out_ = dir_.MakeDir("out");
  FakeHost host_;
  // Members are built in this order: `dos_` needs `host_`, `con_` needs `sink_` and `steps_` needs
  // `con_`, so each must stay below what it uses.
  DosFiles dos_{host_, {}};
  RecordingSink sink_;
  Console con_{&sink_};
  Steps steps_{con_, nullptr};
};

TEST_F(FileCopyTest, CopiesBytesStampAndModeWithAProgressValuePerBlock) {
  struct Case {
    std::size_t size;
    std::vector<int> shown;
  };
  // Each full block shows a value and a remainder adds a last 100. Thus 12289 bytes are one full
  // block (1 of 1, 100) and one byte (100 again), while an empty file shows nothing yet is still
  // created.
  const Case cases[] = {
      {0, {}},
      {1, {100}},
      {12287, {100}},
      {12288, {100}},
      {12289, {100, 100}},
      {3 * 12288, {33, 66, 100}},
      {7 * 12288 + 10, {14, 28, 42, 57, 71, 85, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    sink_.text.clear();
    std::string source = Source(c.size);
    Copy(source, out_ + "/SOURCE.BIN");
    EXPECT_EQ(dir_.Read("out/SOURCE.BIN"), dir_.Read("in/SOURCE.BIN"));
    const HostStat st = FileStat(out_ + "/SOURCE.BIN");
    EXPECT_EQ(st.mtime_sec, 1600000000);
    EXPECT_EQ(st.mtime_nsec, 111222300);
    EXPECT_EQ(st.permissions, FileStat(source).permissions);  // 0604 on POSIX
    EXPECT_EQ(sink_.Percentages(), c.shown);
    EXPECT_TRUE(dos_.FreeFileNumber() == 1);  // both files closed
    EXPECT_EQ(OutEntries(), std::vector<std::string>{"SOURCE.BIN"});
  }
}

TEST_F(FileCopyTest, ManyBlocksShowEveryValueInOrder) {
  // With 64 blocks to a chunk, 201 blocks move as 64, 64, 64 and 9, and the extra byte follows as
  // the remainder.
  const int32_t blocks = 201;  // past the chunk the data moves in
  std::string source = Source(blocks * 12288 + 1);
  Copy(source, out_ + "/BIG.BIN");
  std::vector<int> expected;
  for (int32_t i = 1; i <= blocks; ++i) expected.push_back(static_cast<int>(ProgressPercent(i, blocks)));
  expected.push_back(100);
  EXPECT_EQ(sink_.Percentages(), expected);
  EXPECT_EQ(expected[1], 1);  // I = 2 of A = 201 shows 1
  EXPECT_EQ(dir_.Read("out/BIG.BIN"), dir_.Read("in/SOURCE.BIN"));
}

TEST_F(FileCopyTest, TheProgressLineAndWhatItLeaves) {
  Copy(Source(12288 * 2), out_ + "/X.BIN");
  EXPECT_EQ(con_.RowText(12).substr(0, 7), "Moving ");
  EXPECT_EQ(con_.RowText(12).substr(73, 6), " 100 %");
  EXPECT_EQ(con_.At(12, 1).attr, 16 * 6 + 14);
  EXPECT_EQ(con_.Attribute(), 16 * 6 + 14);
  // The percent sign's PrintLine ends the line, which takes the cursor from row 12 to the start of
  // row 13.
  EXPECT_EQ(con_.CursorRow(), 13);
  EXPECT_EQ(con_.CursorCol(), 1);
}

TEST_F(FileCopyTest, AnExistingDestinationIsReplacedAndAReadOnlyOneRefused) {
  std::string source = Source(5000);
  dir_.Make("out/X.BIN", "older");
  Copy(source, out_ + "/X.BIN");
  EXPECT_EQ(dir_.Read("out/X.BIN"), dir_.Read("in/SOURCE.BIN"));

  dir_.Make("out/RO.BIN", "keep");
  // On POSIX a rename may replace a read-only file, so the refusal has to come from PrepareCopy's
  // own look at the destination.
  ASSERT_TRUE(SetMode(out_ + "/RO.BIN", 0444));
  EXPECT_EQ(Err::PermissionDenied, ErrorOf([&] { Copy(source, out_ + "/RO.BIN"); }));
  EXPECT_EQ(dir_.Read("out/RO.BIN"), "keep");
}

TEST_F(FileCopyTest, AFileIsNeverCopiedOntoItself) {
  std::string source = Source(5000);
  const std::string bytes = dir_.Read("in/SOURCE.BIN");
  // A dot segment, another case and backslashes all lead to the one file, so comparing the path
  // strings would not be enough.
  for (std::string same : {source, dir_.At("in/./SOURCE.BIN"), dir_.At("in/source.bin"),
                           dir_.At("IN\\Source.Bin")}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(Err::PathFileAccessError, ErrorOf([&] { Copy(source, same); }));
    EXPECT_EQ(dir_.Read("in/SOURCE.BIN"), bytes);
  }
}

TEST_F(FileCopyTest, TheCopyKeepsItsSourcesSpellingAcrossCase) {
  Copy(Source(10), out_ + "/source.bin");
  EXPECT_EQ(OutEntries(), std::vector<std::string>{"SOURCE.BIN"});
}

TEST_F(FileCopyTest, AFullDiskLeavesNoFileAndTheSourceIntact) {
  const std::size_t size = 5 * 12288 + 100;
  // The five full blocks, 61440 bytes, go in one CopyBlocks call. The limits up to 49159 run out
  // within it; the last, 61539, lets it through and ends one byte short of the 100-byte remainder.
  for (int64_t limit : {int64_t{0}, int64_t{1}, int64_t{12288}, int64_t{4 * 12288 + 7}, int64_t(size - 1)}) {
    SCOPED_TRACE(limit);
    std::string source = Source(size);
    dir_.Make("out/OLD.BIN", "older");
    host_.FillDiskAfter(limit, "/out/");
    EXPECT_EQ(Err::DiskFull, ErrorOf([&] { Copy(source, out_ + "/OLD.BIN"); }));
    host_.ClearFaults();
    EXPECT_EQ(dir_.Read("out/OLD.BIN"), "older");  // as it was, never partial
    EXPECT_EQ(OutEntries(), std::vector<std::string>{"OLD.BIN"});  // no temporary left
    EXPECT_EQ(dir_.Read("in/SOURCE.BIN").size(), size);
    dos_.CloseAll();
    EXPECT_TRUE(host_.OpenPaths().empty());
  }
}

TEST_F(FileCopyTest, AFailedFlushOrRenameLeavesNothingUnderTheName) {
  // All three calls come after the last byte is written: the stamp at the end of PrepareCopy, the
  // flush and the rename in Commit. `committed_` is still false then, so the destructor discards
  // the whole copy.
  for (HostCall call : {HostCall::Fsync, HostCall::RenameReplace, HostCall::SetWriteTime}) {
    SCOPED_TRACE(static_cast<int>(call));
    std::string source = Source(20000);
    host_.FailCall(call, kIO);
    EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { Copy(source, out_ + "/NEW.BIN"); }));
    host_.ClearFaults();
    dos_.CloseAll();
    EXPECT_TRUE(OutEntries().empty());
  }
}

TEST_F(FileCopyTest, AStopBetweenBlocksRemovesTheTemporaryCopy) {
  std::string source = Source(10 * 12288);
  int checks = 0;
  // PrepareCopy checks twice before the first block, so at one question a check the sixth,
  // answered with signal 2, falls at block 4, when the temporary file is already open.
  Steps stopping(con_, [&] { return ++checks > 5 ? 2 : 0; });
  EXPECT_THROW(CopyWholeFile(source, out_ + "/X.BIN", dos_, con_, stopping), Interrupted);
  dos_.CloseAll();
  EXPECT_TRUE(OutEntries().empty());
}

}  // namespace
}  // namespace vostrel
