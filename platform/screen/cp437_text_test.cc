#include "platform/screen/cp437_text.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

TEST(Cp437Text, NamesGoToCp437AndBackAsThemselves) {
  const struct {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"PLAIN.TIC", "PLAIN.TIC"},
      {"\xC3\x9Cmlaut.zip", "\x9Amlaut.zip"},      // Ü
      {"\xE2\x96\x91\xC2\xA0\xCF\x80", "\xB0\xFF\xE3"},  // shade, no-break space, pi
      {"\xE2\x98\xBA", "\x01"},                     // the glyph that byte 1 shows
      {"a b", "a b"},                               // a blank is 32, never byte 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string bytes;
    ASSERT_TRUE(Utf8ToCp437(c.utf8, &bytes));
    EXPECT_EQ(c.cp437, bytes);
    EXPECT_EQ(c.utf8, Cp437ToUtf8Text(bytes));
  }
}

TEST(Cp437Text, WhatCp437CannotCarryIsRefused) {
  std::string bytes;
  for (const char* utf8 : {"\xE6\x97\xA5.tic",  // a CJK character
                           "\x7F", "\x09",       // controls, whose bytes show glyphs
                           "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF"}) {  // no UTF-8
    SCOPED_TRACE(utf8);
    EXPECT_FALSE(Utf8ToCp437(utf8, &bytes));
  }
}

TEST(Cp437Text, NamesAreShownInCp437WithAQuestionMarkForWhatItCannotShow) {
  const struct {
    const char* utf8;
    const char* shown;
  } cases[] = {
      {"IN\\caf\xC3\xA9.tic -> OUT", "IN\\caf\x82.tic -> OUT"},  // é
      {"\xE6\x97\xA5.zip", "?.zip"},                           // a CJK character
      {"a\xE2\x80\xA2" "b\xE2\x99\xAA", "a?b?"},                // glyphs of the bell and of CR
      {"\xFF\xC3", "??"},                                      // bytes that are no UTF-8
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(c.shown, Utf8ToCp437Shown(c.utf8));
  }
}

TEST(Cp437Text, ATicketsTextIsReadAsUtf8WhereItIsElseAsCp437) {
  const struct {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"File CAFE.ZIP", "File CAFE.ZIP"},
      {"File CAF\xC3\x89.ZIP", "File CAF\xC3\x89.ZIP"},  // UTF-8 already
      {"File CAF\x90.ZIP", "File CAF\xC3\x89.ZIP"},       // \x90 is CP437's \xC3\x89
      {"File \x80\xA0\xE1", "File \xC3\x87\xC3\xA1\xC3\x9F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.utf8, TicketTextToUtf8(c.bytes));
  }
  EXPECT_EQ("caf\xC3\xA9", FirstUtf8Characters("caf\xC3\xA9.zip", 4));
  EXPECT_EQ("ab", FirstUtf8Characters("ab", 12));
  EXPECT_EQ("\xE6\x97\xA5", FirstUtf8Characters("\xE6\x97\xA5\xE6\x97\xA5", 1));
}

}  // namespace
}  // namespace vostrel
