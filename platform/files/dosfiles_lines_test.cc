// OpenInput, AtEnd and ReadLine against real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/dosfiles.h"
#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

class DosLines : public ::testing::Test {
 protected:
  // Every line of a file with these bytes, read as the driver reads a listing.
  std::vector<std::string> Lines(const std::string& bytes) {
    std::string path = tmp.Make("lines.txt", bytes);
    dos.OpenInput(path, 2);
    std::vector<std::string> lines;
    while (!dos.AtEnd(2)) lines.push_back(dos.ReadLine(2));
    EXPECT_EQ(Err::InputPastEndOfFile, ErrorOf([&] { dos.ReadLine(2); }));
    dos.CloseFile(2);
    return lines;
  }

  TempDir tmp;
  FakeHost host;
  DosFiles dos{host, {}};
};

using Strings = std::vector<std::string>;

// Long lines shown by their length and start, not in full.
std::string Describe(const Strings& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += "[" + std::to_string(line.size()) + ": " + line.substr(0, 12) + "] ";
  return text;
}

TEST_F(DosLines, LineEndsCtrlZAndNul) {
  struct Case {
    const char* what;
    std::string bytes;
    Strings lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"last line without an end", "a\r\nb", {"a", "b"}},
      {"lone LF", "a\nb\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"Ctrl-Z ends the data", "a\r\nb\x1a" "c\r\n", {"a", "b"}},
      {"Ctrl-Z first", "\x1a" "a\r\n", {}},
      {"Ctrl-Z after a line end", "a\r\n\x1a\r\n", {"a"}},
      {"NUL bytes dropped", std::string("a\0b\r\n\0\0c", 9), {"ab", "c"}},
      {"NUL between CR and LF", std::string("a\r\0\nb", 5), {"a", "b"}},
      {"a line of NULs only", std::string("a\r\n\0", 4), {"a", ""}},
      {"high bytes kept", "\xC4\xE4\xFF\r\n", {"\xC4\xE4\xFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.lines, Lines(c.bytes));
  }
}

TEST_F(DosLines, EveryByteThatMeansSomethingIsFoundAtEveryOffset) {
  // Ordinary bytes are passed over eight at a time.
  const std::string before(20, '\xDB'), after = "tail";
  for (int at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    std::string head = before.substr(0, static_cast<size_t>(at));
    EXPECT_EQ((Strings{head, after}), Lines(head + "\r\n" + after));
    EXPECT_EQ((Strings{head, after}), Lines(head + "\n" + after));
    EXPECT_EQ((Strings{head + after}), Lines(head + std::string(1, '\0') + after));
    EXPECT_EQ(at == 0 ? Strings{} : Strings{head}, Lines(head + "\x1a" + after));
  }
}

TEST_F(DosLines, CrLfSplitByTheBufferIsOneLineEnd) {
  // The reader's buffer is 64 KiB: put a CR as its last byte and the LF as
  // the first of the next fill.
  Strings lines;
  std::string bytes;
  while (bytes.size() + 2 * 1002 < 64 * 1024) {
    lines.push_back(std::string(1000, 'y'));
    bytes += lines.back() + "\r\n";
  }
  lines.push_back(std::string(64 * 1024 - 1 - bytes.size(), 'z'));
  bytes += lines.back();
  ASSERT_EQ(64u * 1024 - 1, bytes.size());
  Strings ended = lines;
  ended.push_back("next");
  Strings got = Lines(bytes + "\r\nnext");
  EXPECT_TRUE(ended == got) << Describe(got);
  Strings twice = lines;
  twice.push_back("");
  twice.push_back("next");
  got = Lines(bytes + "\n\rnext");
  EXPECT_TRUE(twice == got) << Describe(got);
}

TEST_F(DosLines, LongLineIsCutAndTheNextReadWhole) {
  const std::string cut(DosFiles::kMaxLineBytes, 'y');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"over several buffers", std::string(3 * 64 * 1024 + 17, 'y') + "\r\nafter\r\n"},
      {"exactly the limit", cut + "\r\nafter"},
      {"one past the limit", cut + "Q\nafter"},
      {"ended by a CR split from its LF", std::string(64 * 1024 - 1, 'y') + "\r\nafter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Strings got = Lines(c.bytes);
    EXPECT_TRUE((Strings{cut, "after"}) == got) << Describe(got);
  }
}

TEST_F(DosLines, AtEofIsFalseUntilTheLastLineIsRead) {
  std::string path = tmp.Make("t.tic", "File X.ZIP\r\n");
  dos.OpenInput(path, 2);
  EXPECT_FALSE(dos.AtEnd(2));
  EXPECT_FALSE(dos.AtEnd(2));  // asking twice reads nothing away
  EXPECT_EQ("File X.ZIP", dos.ReadLine(2));
  EXPECT_TRUE(dos.AtEnd(2));
}

TEST_F(DosLines, ReadFailureIsAnIoError) {
  std::string path = tmp.Make("t.tic", "a\r\n");
  dos.OpenInput(path, 2);
  host.FailCall(HostCall::Read, kIO);
  EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.AtEnd(2); }));
  EXPECT_EQ(Err::DeviceIOError, ErrorOf([&] { dos.ReadLine(2); }));
}

TEST_F(DosLines, LineOperationsNeedAFileOpenForLines) {
  std::string path = tmp.Make("t.tic", "a\r\n");
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.ReadLine(2); }));
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.AtEnd(0); }));
  dos.OpenBinary(path, 3);
  EXPECT_EQ(Err::BadFileNameOrNumber, ErrorOf([&] { dos.ReadLine(3); }));
}

}  // namespace
}  // namespace vostrel

namespace vostrel {
namespace {

// A file read whole in one short read is at its end: no second read is made
// to hear so. A file that has grown since it was opened is read on.
TEST_F(DosLines, AFileReadWholeIsAtItsEndWithoutAnotherRead) {
  std::string path = tmp.Make("t.tic", "File A.ZIP\r\nSize 10\r\n");
  dos.OpenInput(path, 2);
  host.ResetCalls();
  EXPECT_EQ(dos.ReadLine(2), "File A.ZIP");
  EXPECT_EQ(dos.ReadLine(2), "Size 10");
  EXPECT_TRUE(dos.AtEnd(2));
  EXPECT_EQ(host.Calls(HostCall::Read), 1);
  dos.CloseFile(2);

  dos.OpenInput(path, 2);
  WriteFile(path, "File A.ZIP\r\nSize 10\r\nDesc grown\r\n");
  std::vector<std::string> lines;
  while (!dos.AtEnd(2)) lines.push_back(dos.ReadLine(2));
  EXPECT_EQ(lines, (std::vector<std::string>{"File A.ZIP", "Size 10", "Desc grown"}));
  dos.CloseFile(2);
}

}  // namespace
}  // namespace vostrel
