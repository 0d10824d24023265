/*
 * Feeds whole command lines to WordsAfterProgramName: a table of splits run through one loop, then
 * a line whose words need more than ASCII.
 */
#include "platform/base/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vostrel {
namespace {

TEST(CommandLineWordsTest, SkipsTheProgramsNameAndSplitsOnBlanksAndTabsOnly) {
  struct Case {
    const char* what;
    std::u16string line;
    std::vector<std::string> words;
  };
  // In `"v.exe"in out` the closing quote does not end the name; the blank after `in` does, so
  // `out` is the only word left.
  const Case cases[] = {
      {"plain", u"vostrel.exe in out", {"in", "out"}},
      {"nothing after the name", u"vostrel.exe", {}},
      {"only blanks after the name", u"vostrel.exe \t  ", {}},
      {"an empty line", u"", {}},
      {"the name quoted, with blanks", u"\"C:\\Program Files\\V\\vostrel.exe\" --help", {"--help"}},
      {"the name quoted in part", u"C:\\\"My Tools\"\\v.exe in", {"in"}},
      {"a quote right after the name", u"\"v.exe\"in out", {"out"}},
      {"runs of blanks and tabs", u"v.exe\t in \t\tout  ", {"in", "out"}},
      {"quotes group nothing and stay", u"v.exe \"C:\\My In\" \"\" x\"y", {"\"C:\\My", "In\"", "\"\"", "x\"y"}},
      {"backslashes as they are", u"v.exe C:\\IN\\ \\\\srv\\share\\", {"C:\\IN\\", "\\\\srv\\share\\"}},
      {"a line end is no blank", u"v.exe a\nb\rc", {"a\nb\rc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.words, WordsAfterProgramName(c.line));
  }
}

TEST(CommandLineWordsTest, WordsAreUtf8AndALoneSurrogateIsTheReplacementCharacter) {
  // The `z` after \xD800 is no hex digit, so the escape ends there; a letter from a to f would be
  // read as part of it.
  std::u16string line = u"v.exe \u00C4\u20AC \U0001F600 a\xD800z \xDC00";
  std::vector<std::string> want = {"\xC3\x84\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a\xEF\xBF\xBDz",
                                   "\xEF\xBF\xBD"};
  EXPECT_EQ(want, WordsAfterProgramName(line));
}

}  // namespace
}  // namespace vostrel
