/*
 * Checks the CP437 table in three ways: chosen glyphs against literals, the code points of bytes 1
 * to 255 for being distinct and printable, and the UTF-8 form of every byte against its code
 * point.
 */
#include "platform/screen/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vostrel {
namespace {

TEST(Cp437Test, GlyphsOfTheControlBytesBoxesAndBlocks) {
  const std::string low = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  std::string got;
  for (int b = 1; b < 32; ++b) got += Cp437ToUtf8(static_cast<uint8_t>(b));
  EXPECT_EQ(low, got);

  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"},
      {0x9E, "₧"}, {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xB3, "│"}, {0xC4, "─"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xCE, "╬"}, {0xD9, "┘"}, {0xDA, "┌"}, {0xDB, "█"},
      {0xDC, "▄"}, {0xDD, "▌"}, {0xDE, "▐"}, {0xDF, "▀"}, {0xE0, "α"}, {0xE1, "ß"},
      {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(c.utf8, std::string(Cp437ToUtf8(c.byte)));
  }
}

TEST(Cp437Test, EveryByteButZeroHasItsOwnPrintableCharacter) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shows as a blank, like byte 32, and would fail the uniqueness
  // check.
  for (int b = 1; b < 256; ++b) {
    char32_t c = Cp437ToUnicode(static_cast<uint8_t>(b));
    SCOPED_TRACE(b);
    // Shuts out the ranges a terminal acts on instead of drawing: below 0x20, 0x7F, and 0x80 to
    // 0x9F.
    EXPECT_TRUE(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0));
    EXPECT_TRUE(seen.insert(c).second);
    if (b < 0x80) {
      // Bytes 32 to 126 must map to themselves, and the control bytes and 127 must not.
      EXPECT_EQ(b >= 0x20 && b < 0x7F, c == static_cast<char32_t>(b));
    }
  }
}

TEST(Cp437Test, Utf8MatchesTheCodePoint) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string_view s = Cp437ToUtf8(static_cast<uint8_t>(b));
    ASSERT_FALSE(s.empty());
    char32_t c = static_cast<uint8_t>(s[0]);
    // Decoded by hand, so the two functions are compared independently: C3 87 gives (3 << 6) | 7 =
    // 0xC7.
    if (s.size() == 2) c = ((c & 0x1F) << 6) | (static_cast<uint8_t>(s[1]) & 0x3F);
    if (s.size() == 3) {
      c = ((c & 0x0F) << 12) | ((static_cast<uint8_t>(s[1]) & 0x3F) << 6) | (static_cast<uint8_t>(s[2]) & 0x3F);
    }
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(b)), c);
    EXPECT_EQ(s.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : 3u);
  }
}

}  // namespace
}  // namespace vostrel
