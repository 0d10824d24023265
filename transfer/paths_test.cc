#include "transfer/paths.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

// Every '/' outside double quotes takes the host's separator; every '"'
// opens or closes a quote, so a quoted ticket text that holds one itself
// leaves what follows it, up to the next '"', outside the quote.
TEST(PathsTest, WithSeparatorTurnsTheSlashesOutsideQuotes) {
  struct Case {
    const char* text;
    char separator;
    const char* shown;
  } cases[] = {
      {"C:/IN/A.TIC: left in place", '\\', "C:\\IN\\A.TIC: left in place"},
      {"IN/A.TIC: names \"x/y.zip\", which is not a file name", '\\',
       "IN\\A.TIC: names \"x/y.zip\", which is not a file name"},
      {"IN/A.TIC: names \"a\"b/c\", which is not a file name", '\\',
       "IN\\A.TIC: names \"a\"b\\c\", which is not a file name"},
      {"\"a/b\" then c/d, \"e/f", '\\', "\"a/b\" then c\\d, \"e/f"},
      {"IN/A.TIC: names \"x/y\"", '/', "IN/A.TIC: names \"x/y\""},  // POSIX: nothing changes
      {"IN\\A.TIC and a/b", '\\', "IN\\A.TIC and a\\b"},
      {"", '\\', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithSeparator(c.text, c.separator), c.shown);
  }
}

}  // namespace
}  // namespace vostrel
