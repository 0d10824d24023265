#include "platform/base/utf16.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

TEST(Utf16Test, EachLengthOfUtf8AndEveryLoneSurrogateAsReplacement) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"x.tic", "x.tic"},
      {u"\u00DCmlaut", "\xC3\x9Cmlaut"},           // two bytes
      {u"\u65E5", "\xE6\x97\xA5"},                 // three
      {u"\U0001F600", "\xF0\x9F\x98\x80"},         // a surrogate pair: four
      {u"a\xD83D" "b", "a\xEF\xBF\xBD" "b"},       // a high one alone
      {u"a\xDE00", "a\xEF\xBF\xBD"},               // a low one alone
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the pair the wrong way round
      {u"a\xD83D", "a\xEF\xBF\xBD"},               // a high one at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.utf16));
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

}  // namespace
}  // namespace vostrel
