#include "platform/cp437_text.h"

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

}  // namespace
}  // namespace vostrel
