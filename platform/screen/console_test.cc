/*
 * Drives the 80 by 25 screen model through its public calls and reads back cells, cursor, colour
 * and window. Every test, and every case in a table-driven loop, builds its own Console, so no
 * state carries over from one to the next. All but the last test run without a sink and look at
 * the model alone; the last one attaches a recording sink and follows what is sent and when. Tests
 * about scrolling and clearing first label the rows, then narrow the window, so that a row which
 * moved or vanished is known by its letter.
 */
#include "platform/screen/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

// `n` must not be negative: the cast would turn it into a huge length, and the string constructor
// would throw.
std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Writes `letter` + row number into column 1 of every row, so that a scroll
// shows which rows moved.
void MarkRows(Console& console) {
  // The window is opened to all 25 rows because MoveCursor refuses rows outside it, row 25
  // excepted. Restoring it goes through SetWindow, which homes the cursor, so a caller has to
  // place the cursor after this call and not before.
  int top = console.WindowTop(), bottom = console.WindowBottom();
  console.SetWindow(1, 25);
  for (int row = 1; row <= 25; ++row) {
    console.MoveCursor(row, 1);
    console.Print(std::string(1, static_cast<char>('A' + row - 1)));
  }
  console.SetWindow(top, bottom);
}

// The letter MarkRows put on `row`: A for row 1, K for row 11, Y for row 25. Both must keep the
// same formula.
char Mark(int row) { return static_cast<char>('A' + row - 1); }

TEST(ConsoleTest, StartsBlankLightGreyOnBlackWithTheCursorHome) {
  Console console;
  EXPECT_EQ(1, console.CursorRow());
  EXPECT_EQ(1, console.CursorCol());
  EXPECT_EQ(0x07, console.Attribute());
  EXPECT_EQ(1, console.WindowTop());
  EXPECT_EQ(24, console.WindowBottom());
  // ASSERT stops at the first wrong cell; EXPECT could report up to 2000 of them.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) ASSERT_EQ((Cell{' ', 0x07}), console.At(row, col));
  }
}

TEST(ConsoleTest, FullRowLineFromColumnOneLeavesNoBlankRow) {
  Console console;
  // Eighty bytes leave the cursor at column 81 of row 1, still on that row. The line end then goes
  // to row 2; had the wrap happened at once, it would have gone on to row 3 and left row 2 blank.
  console.PrintLine(std::string(80, 'x'));
  console.PrintLine("next");
  EXPECT_EQ(std::string(80, 'x'), console.RowText(1));
  EXPECT_EQ("next" + Blanks(76), console.RowText(2));
  EXPECT_EQ(3, console.CursorRow());
  EXPECT_EQ(1, console.CursorCol());
}

TEST(ConsoleTest, TextTooLongForTheRestOfTheRowStartsOnTheNextRow) {
  Console console;
  console.SetWindow(10, 23);
  console.MoveCursor(10, 15);
  // From column 15 the text would end at column 84, so it moves to row 11 as a whole and nothing
  // is written on row 10.
  console.PrintLine(std::string(70, 'y'));
  EXPECT_EQ(Blanks(80), console.RowText(10));
  EXPECT_EQ(std::string(70, 'y') + Blanks(10), console.RowText(11));
  EXPECT_EQ(12, console.CursorRow());

  // A text that just fits stays where it is.
  console.MoveCursor(14, 15);
  // 15 + 66 - 1 = 80: the last byte lands in column 80, the longest text that still stays on the
  // row.
  console.Print(std::string(66, 'z'));
  EXPECT_EQ(Blanks(14) + std::string(66, 'z'), console.RowText(14));
  EXPECT_EQ(81, console.CursorCol());
}

TEST(ConsoleTest, TextLongerThanARowFromColumnOneWrapsAtColumnEighty) {
  Console console;
  // At column 1 a fresh row would give no more room, so the text is split instead of moved: 80
  // bytes on row 1, three on row 2, and the cursor at column 4.
  console.Print(std::string(80, 'a') + "bcd");
  EXPECT_EQ(std::string(80, 'a'), console.RowText(1));
  EXPECT_EQ("bcd" + Blanks(77), console.RowText(2));
  EXPECT_EQ(2, console.CursorRow());
  EXPECT_EQ(4, console.CursorCol());
}

TEST(ConsoleTest, PastColumnEightyTheLineEndWaitsForTheNextCharacter) {
  Console console;
  MarkRows(console);
  console.MoveCursor(24, 80);
  console.Print("!");
  // Column 80 of the window's bottom row is written, and nothing scrolled yet.
  EXPECT_EQ(24, console.CursorRow());
  EXPECT_EQ(81, console.CursorCol());
  EXPECT_EQ('!', console.At(24, 80).ch);
  EXPECT_EQ(Mark(1), console.At(1, 1).ch);

  // The pending line end happens now, before the byte is written: the window scrolls, "!" rises
  // from row 24 to row 23, and "?" takes column 1 of the blanked bottom row.
  console.Print("?");
  EXPECT_EQ(Mark(2), console.At(1, 1).ch);
  EXPECT_EQ('!', console.At(23, 80).ch);
  EXPECT_EQ("?" + Blanks(79), console.RowText(24));
  EXPECT_EQ(24, console.CursorRow());
  EXPECT_EQ(2, console.CursorCol());

  // A line end from past the end goes to the next row, no further.
  console.MoveCursor(5, 80);
  // "#" fills column 80 and leaves the cursor at 81; the line end uses up that pending wrap, so
  // the result is row 6 and not row 7.
  console.PrintLine("#");
  EXPECT_EQ(6, console.CursorRow());
  EXPECT_EQ(1, console.CursorCol());
}

TEST(ConsoleTest, LineEndOnTheWindowsBottomScrollsOnlyTheWindow) {
  Console console;
  MarkRows(console);
  console.SetWindow(10, 23);
  // Set after the marks are written, so that 0x4F (background 4, foreground 15) can come only from
  // the row the scroll blanks.
  console.SetColors(15, 4);
  console.MoveCursor(23, 1);
  console.PrintLine("");
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    // Rows 10 to 22 each take the row below: row 10 showed J and now shows K. Row 23 is the blank
    // one, and the rows outside the window keep their letters.
    if (row >= 10 && row <= 22) {
      EXPECT_EQ(Mark(row + 1), console.At(row, 1).ch);
    } else if (row == 23) {
      EXPECT_EQ(Blanks(80), console.RowText(23));
      EXPECT_EQ(0x4F, console.At(23, 80).attr);  // blanked in the current colour
    } else {
      EXPECT_EQ(Mark(row), console.At(row, 1).ch);
    }
  }
  EXPECT_EQ(23, console.CursorRow());
  EXPECT_EQ(1, console.CursorCol());
}

TEST(ConsoleTest, LineEndOnRowTwentyFiveBelowTheWindowScrollsTheWindow) {
  Console console;
  MarkRows(console);
  console.SetWindow(10, 23);
  // Row 25 can be reached although the window ends at row 23. Its line end scrolls rows 10 to 23
  // only, so "z" stays where it was printed, row 24 keeps its letter, and the cursor comes back to
  // row 23.
  console.MoveCursor(25, 5);
  console.PrintLine("z");
  EXPECT_EQ(Mark(11), console.At(10, 1).ch);
  EXPECT_EQ(Blanks(80), console.RowText(23));
  EXPECT_EQ('z', console.At(25, 5).ch);
  EXPECT_EQ(Mark(24), console.At(24, 1).ch);
  EXPECT_EQ(Mark(9), console.At(9, 1).ch);
  EXPECT_EQ(23, console.CursorRow());
  EXPECT_EQ(1, console.CursorCol());
}

TEST(ConsoleTest, ClearViewBlanksTheWindowAndRowTwentyFiveInTheCurrentColour) {
  Console console;
  MarkRows(console);
  console.SetWindow(10, 23);
  console.SetColors(15, 4);
  console.MoveCursor(25, 40);
  console.ClearWindow();
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    // Row 24 lies between the window and row 25 and must survive, so clearing from the window's
    // top down to the end of the screen would fail here.
    bool cleared = (row >= 10 && row <= 23) || row == 25;
    if (cleared) {
      EXPECT_EQ(Blanks(80), console.RowText(row));
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(0x4F, console.At(row, col).attr);
    } else {
      EXPECT_EQ(Mark(row), console.At(row, 1).ch);
      EXPECT_EQ(0x07, console.At(row, 1).attr);
    }
  }
  EXPECT_EQ(10, console.CursorRow());
  EXPECT_EQ(1, console.CursorCol());
}

TEST(ConsoleTest, SetViewMovesTheCursorAndClearsNothing) {
  Console console;
  MarkRows(console);
  // MarkRows left the cursor on row 1, so row 10 below shows that SetWindow itself moved it.
  console.SetWindow(10, 23);
  EXPECT_EQ(10, console.CursorRow());
  EXPECT_EQ(1, console.CursorCol());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Mark(row), console.At(row, 1).ch);
}

TEST(ConsoleTest, ColourMakesTheAttributeAndWrittenCellsKeepTheirs) {
  struct Case {
    int fg, bg;
    uint8_t attr;
  };
  // The low four bits of the foreground go to bits 0 to 3, its 16 to bit 7, and the low three bits
  // of the background to bits 4 to 6. So 9 on 15 gives 0x79, as 15 loses its top bit, and 16 on 1
  // gives 0x80 + 0x10 = 0x90.
  const Case cases[] = {
      {7, 0, 0x07},  {13, 0, 0x0D}, {15, 6, 0x6F}, {14, 6, 0x6E},  {15, 4, 0x4F},
      {0, 7, 0x70},  {3, 8, 0x03},  {9, 15, 0x79}, {16, 1, 0x90},  {31, 15, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fg) + " on " + std::to_string(c.bg));
    Console console;
    console.Print("a");
    console.SetColors(c.fg, c.bg);
    console.Print("b");
    EXPECT_EQ(c.attr, console.Attribute());
    EXPECT_EQ(0x07, console.At(1, 1).attr);
    EXPECT_EQ(c.attr, console.At(1, 2).attr);
  }
}

TEST(ConsoleTest, ArgumentsOutOfRangeFailWithErrorFiveAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(Console&)> call;
  };
  // The row cases count on the window 10 to 23 set in the loop: rows 9 and 24 are on the screen
  // but outside the window, and only row 25 is exempt from that limit.
  const std::vector<Case> cases = {
      {"fg -1", [](Console& c) { c.SetColors(-1, 0); }},
      {"fg 32", [](Console& c) { c.SetColors(32, 0); }},
      {"bg -1", [](Console& c) { c.SetColors(7, -1); }},
      {"bg 16", [](Console& c) { c.SetColors(7, 16); }},
      {"row above the window", [](Console& c) { c.MoveCursor(9, 1); }},
      {"row 24 below the window", [](Console& c) { c.MoveCursor(24, 1); }},
      {"row 0", [](Console& c) { c.MoveCursor(0, 1); }},
      {"row 26", [](Console& c) { c.MoveCursor(26, 1); }},
      {"column 0", [](Console& c) { c.MoveCursor(10, 0); }},
      {"column 81", [](Console& c) { c.MoveCursor(10, 81); }},
      {"column 81 on row 25", [](Console& c) { c.MoveCursor(25, 81); }},
      {"top 0", [](Console& c) { c.SetWindow(0, 5); }},
      {"top below bottom", [](Console& c) { c.SetWindow(6, 5); }},
      {"bottom 26", [](Console& c) { c.SetWindow(1, 26); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Console console;
    console.SetWindow(10, 23);
    // A position away from the window's home, so that a call which homes the cursor before it
    // fails is caught.
    console.MoveCursor(12, 7);
    EXPECT_EQ(Err::IllegalFunctionCall, ErrorOf([&] { c.call(console); }));
    EXPECT_EQ(12, console.CursorRow());
    EXPECT_EQ(7, console.CursorCol());
    EXPECT_EQ(0x07, console.Attribute());
    EXPECT_EQ(10, console.WindowTop());
    EXPECT_EQ(23, console.WindowBottom());
  }
  // The limits themselves are in range.
  Console console;
  // The order matters: rows 10 and 23 are tried as the window's own limits before the last two
  // calls change the window. A window of one row, 25 to 25, is allowed.
  console.SetWindow(10, 23);
  EXPECT_EQ(kNoError, ErrorOf([&] {
              console.SetColors(31, 15);
              console.SetColors(0, 0);
              console.MoveCursor(10, 1);
              console.MoveCursor(23, 80);
              console.MoveCursor(25, 80);
              console.SetWindow(25, 25);
              console.SetWindow(1, 25);
            }));
}

TEST(ConsoleTest, NumbersHaveASignPlaceAndATrailingBlank) {
  struct Case {
    int64_t value;
    std::string text;
  };
  // A number that is not negative has a blank where the minus would stand. INT64_MIN is here
  // because its magnitude does not fit in int64_t, so negating it before printing would overflow.
  const Case cases[] = {
      {0, " 0 "},
      {100, " 100 "},
      {-5, "-5 "},
      {32767, " 32767 "},
      {INT64_MIN, "-9223372036854775808 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Console console;
    console.PrintNumber(c.value);
    EXPECT_EQ(c.text + Blanks(80 - static_cast<int>(c.text.size())), console.RowText(1));
  }
}

TEST(ConsoleTest, PercentageAtColumnSeventyFourFillsColumnsSeventyFourToSeventyEight) {
  Console console;
  console.SetWindow(10, 23);
  console.MoveCursor(12, 74);
  // Five bytes, " 100 ", fill columns 74 to 78 and leave the cursor at 79, where the copier's "%"
  // goes.
  console.PrintNumber(100);
  EXPECT_EQ(Blanks(73) + " 100 " + Blanks(2), console.RowText(12));
  EXPECT_EQ(12, console.CursorRow());
  EXPECT_EQ(79, console.CursorCol());
}

// The copier's progress line when the two paths do not fit on row 12.
TEST(ConsoleTest, LongProgressLineRunsOnAndThePercentageOverwritesIt) {
  Console console;
  console.SetWindow(10, 23);
  console.SetColors(14, 6);
  // 7 + 40 + 4 + 40 + 7 = 98 bytes: printed from column 1, 80 go on row 12 and 18 run on to row
  // 13.
  std::string text = "Moving " + std::string(40, 's') + " to " + std::string(40, 'd') + Blanks(7);
  console.MoveCursor(12, 1);
  console.PrintLine(Blanks(70));
  console.MoveCursor(12, 1);
  console.PrintLine(text);
  console.MoveCursor(12, 74);
  // Blanks all five columns first, as " 42 " covers only 74 to 77; without this, column 78 would
  // still show a letter of the path.
  console.PrintLine(Blanks(5));
  console.MoveCursor(12, 74);
  console.PrintNumber(42);
  console.MoveCursor(12, 79);
  console.PrintLine("%");
  EXPECT_EQ(text.substr(0, 73) + " 42  %" + text.substr(79, 1), console.RowText(12));
  EXPECT_EQ(text.substr(80) + Blanks(80 - static_cast<int>(text.size() - 80)), console.RowText(13));
  EXPECT_EQ(13, console.CursorRow());
  EXPECT_EQ(1, console.CursorCol());
}

TEST(ConsoleTest, TabWritesBlanksUpToTheNextColumnAfterAMultipleOfEight) {
  struct Case {
    int from_col, to_col;
  };
  // The target is strictly past the cursor: column 8 goes to 9, but 9 goes on to 17. From 73 the
  // eight blanks reach column 80 and leave the cursor at 81, still on row 1.
  const Case cases[] = {{1, 9}, {8, 9}, {9, 17}, {12, 17}, {73, 81}, {80, 81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from_col);
    Console console;
    // Dots under the tab show that it overwrites cells with blanks in the current colour and does
    // not merely skip them.
    console.Print(std::string(80, '.'));
    console.SetColors(15, 4);
    console.MoveCursor(1, c.from_col);
    console.Print("\t");
    EXPECT_EQ(1, console.CursorRow());
    EXPECT_EQ(c.to_col, console.CursorCol());
    for (int col = 1; col <= 80; ++col) {
      bool blanked = col >= c.from_col && col < c.to_col;
      ASSERT_EQ(blanked ? (Cell{' ', 0x4F}) : (Cell{'.', 0x07}), console.At(1, col)) << col;
    }
  }
}

TEST(ConsoleTest, ControlBytesActAndAllOtherBytesShowTheirGlyph) {
  struct Case {
    const char* what;
    int row, col;  // where the cursor starts, in the window 10 to 23
    std::string text;
    int end_row, end_col;
  };
  // Cursor right stops at 80 and never enters column 81; only a written byte or a tab gets there.
  // Cursor left from 81 gives 80.
  const Case cases[] = {
      {"bell", 12, 5, "\a", 12, 5},
      {"line feed", 12, 5, "a\nb", 13, 2},
      {"carriage return", 12, 5, "a\rb", 13, 2},
      {"window home", 15, 5, "\x0b", 10, 1},
      {"right", 12, 5, "\x1c", 12, 6},
      {"right stops at column 80", 12, 79, "\x1c\x1c", 12, 80},
      {"left", 12, 5, "\x1d", 12, 4},
      {"left stops at column 1", 12, 1, "\x1d", 12, 1},
      {"left from past the end", 12, 1, std::string(80, 'a') + "\x1d", 12, 80},
      {"up", 12, 5, "\x1e", 11, 5},
      {"up stops at the window's top", 10, 5, "\x1e", 10, 5},
      {"up from row 25 goes to the window's bottom", 25, 5, "\x1e", 23, 5},
      {"down", 12, 5, "\x1f", 13, 5},
      {"down stops at the window's bottom", 23, 5, "\x1f", 23, 5},
      {"down stays on row 25", 25, 5, "\x1f", 25, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Console console;
    console.SetWindow(10, 23);
    console.MoveCursor(c.row, c.col);
    console.Print(c.text);
    EXPECT_EQ(c.end_row, console.CursorRow());
    EXPECT_EQ(c.end_col, console.CursorCol());
    int written = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) written += console.At(row, col).ch != ' ';
    }
    int letters = 0;
    // A new case may print only the letters a and b, and none over another, or this count no
    // longer equals the cells written.
    for (char ch : c.text) letters += ch == 'a' || ch == 'b';
    EXPECT_EQ(letters, written);  // the acting bytes leave no mark
  }

  std::string glyphs;
  for (int b = 0; b < 256; ++b) {
    bool acts = b == 7 || b == 9 || b == 10 || b == 11 || b == 12 || b == 13 || (b >= 28 && b <= 31);
    if (!acts) glyphs.push_back(static_cast<char>(b));
  }
  // Ten bytes act (7, 9 to 13, 28 to 31), which leaves 256 - 10 = 246. Byte 0 is among them and is
  // stored as 0, not as a blank.
  ASSERT_EQ(246u, glyphs.size());
  Console console;
  console.SetWindow(1, 25);
  console.Print(glyphs);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Index 85, for example, is row 2, column 6.
    ASSERT_EQ(static_cast<uint8_t>(glyphs[i]), console.At(1 + static_cast<int>(i) / 80, 1 + static_cast<int>(i) % 80).ch)
        << "byte " << static_cast<int>(static_cast<uint8_t>(glyphs[i]));
  }
}

TEST(ConsoleTest, AnActingByteActsAtEveryOffsetOfALongText) {
  // Runs of glyphs are looked at eight bytes at a time.
  for (int at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    // Twenty bytes make two groups of eight and a rest of four, so the line end is tried at each
    // place in a group and in the rest. With `at` = 3, row 1 gets 3 glyphs, row 2 gets 16, and the
    // cursor stops at column 17.
    std::string text(20, '\xDB');
    text[static_cast<size_t>(at)] = '\n';
    Console console;
    console.Print(text);
    EXPECT_EQ(std::string(static_cast<size_t>(at), '\xDB') + Blanks(80 - at), console.RowText(1));
    EXPECT_EQ(std::string(static_cast<size_t>(19 - at), '\xDB') + Blanks(61 + at), console.RowText(2));
    EXPECT_EQ(20 - at, console.CursorCol());
  }
}

TEST(ConsoleTest, FormFeedInTextClearsTheWindow) {
  Console console;
  MarkRows(console);
  console.SetWindow(10, 23);
  console.MoveCursor(15, 5);
  // The literal is split because "\x0cc" would be read as one longer hex escape.
  console.Print("ab\x0c" "c");
  EXPECT_EQ("c" + Blanks(79), console.RowText(10));
  EXPECT_EQ(Blanks(80), console.RowText(15));
  EXPECT_EQ(Blanks(80), console.RowText(25));
  EXPECT_EQ(Mark(24), console.At(24, 1).ch);
  EXPECT_EQ(10, console.CursorRow());
  EXPECT_EQ(2, console.CursorCol());
}

// The banner as the program draws it: ten 77-column lines, then the window.
TEST(ConsoleTest, BannerFillsRowsOneToTenAndTheWindowStartsOnItsLastRow) {
  Console console;
  console.ClearWindow();
  console.SetColors(13, 0);
  for (int line = 0; line < 10; ++line) console.PrintLine(std::string(77, '\xDB'));
  EXPECT_EQ(11, console.CursorRow());
  console.SetWindow(10, 23);
  EXPECT_EQ(10, console.CursorRow());
  EXPECT_EQ(std::string(77, '\xDB') + Blanks(3), console.RowText(10));
  EXPECT_EQ(Blanks(80), console.RowText(11));
  EXPECT_EQ(0x0D, console.At(1, 77).attr);
  // A line end does not colour the rest of its row: columns 78 to 80 keep what ClearWindow gave
  // them.
  EXPECT_EQ(0x07, console.At(1, 78).attr);
}

// Records what the console hands its sink.
class RecordingSink final : public ConsoleSink {
 public:
  void Printed(std::string_view bytes) override { log += std::string(bytes); }
  void LineEnd() override { log += "<end>"; }
  void Flush(const Console&) override { ++flushes; }
  void Release(const Console& console) override {
    ++releases;
    // Still true if the console left the last sending to Release and did not call Flush first.
    dirty_at_release = console.Dirty();
  }
  std::string log;
  int flushes = 0;
  int releases = 0;
  bool dirty_at_release = false;
};

TEST(ConsoleTest, SinkGetsPrintedTextLineEndsAndFlushesOnlyWhenSomethingChanged) {
  RecordingSink sink;
  Console console(&sink);
  console.Flush();
  console.Tick();
  EXPECT_EQ(0, sink.flushes);

  console.SetColors(15, 4);
  console.MoveCursor(3, 3);
  console.SetWindow(2, 20);
  // Colour, cursor and window alone change no cell, so there is nothing to send.
  EXPECT_FALSE(console.Dirty());

  console.Print("ab");
  console.PrintLine("c\n");
  console.PrintNumber(-3);
  console.PrintLine("");
  // A line feed inside the text arrives as a raw byte through Printed; the end that PrintLine adds
  // arrives through LineEnd.
  EXPECT_EQ("abc\n<end>-3 <end>", sink.log);
  EXPECT_EQ(0, sink.flushes);  // drawing alone sends nothing
  console.Tick();              // the first drawing is long after the (never) last flush
  EXPECT_EQ(1, sink.flushes);
  console.Tick();
  console.Flush();
  EXPECT_EQ(1, sink.flushes);

  console.ClearWindow();
  console.Flush();
  EXPECT_EQ(2, sink.flushes);

  console.Print("x");
  console.Release();
  console.Release();
  EXPECT_EQ(1, sink.releases);
  EXPECT_TRUE(sink.dirty_at_release);  // the release sends the rest itself
  EXPECT_EQ(2, sink.flushes);

  // After the release the model still works but nothing reaches the sink.
  console.PrintLine("late");
  console.Flush();
  // ClearWindow homed the cursor to row 2, the top of the window set above, so "x" and "late" join
  // there.
  EXPECT_EQ("xlate", console.RowText(2).substr(0, 5));
  EXPECT_EQ(std::string::npos, sink.log.find("late"));
  EXPECT_EQ(2, sink.flushes);
}

}  // namespace
}  // namespace vostrel
