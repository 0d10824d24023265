/*
 * Checks how a listed file is judged to be a ticket, and the warning for a data file name that is
 * cut. Seen builds a LinesSeen from sample lines, and LooksLikeTicket weighs it together with the
 * name. CutNameWarning is compared as a whole sentence, so a change of its wording must be made
 * here too.
 */
#include "transfer/ticket_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vostrel {
namespace {

using namespace std::string_literals;

// With no lines the defaults stay: keyword_lines is true but any_text is false, so an empty file
// does not read as text.
LinesSeen Seen(const std::vector<std::string>& lines) {
  LinesSeen seen;
  for (const std::string& line : lines) seen.Note(line);
  return seen;
}

TEST(TicketWarningsTest, OnlyWhatLooksLikeATicketIsWarnedAboutForNamingNoDataFile) {
  // A .TIC name in either case settles the answer before the lines count; other names depend on
  // their text. In "Desc a longer\x7f..." the DEL is byte 13: bytes 0 to 7 pass as one word, the
  // word from 8 stops the fast loop, and the byte loop then rejects the line. A tab in the same
  // place also stops the fast loop, but the byte loop accepts it.
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> lines;
    bool warned;
  } cases[] = {
      {"a ticket without its File line", "NOTES.TI1", {"Area X", "Desc no file line"}, true},
      {"a File line naming nothing", "B.TI", {"File "}, true},
      {"code page 437 and tabs are text", "C.TI2", {"Desc \x82t\xe9\tdone"}, true},
      {"any .TIC name, even empty", "EMPTY.TIC", {}, true},
      {"a .tic name in lower case, binary", "x.tic", {"II*\x08"}, true},
      {"a TIFF image", "PHOTO.TIF", {"II*\x08\x01\x02", "\x10\xff"}, false},
      {"text first, then binary", "MIXED.TI1", {"Area X", "\x01\x02"}, false},
      {"an empty file named like a ticket", "PIC.TIF", {}, false},
      {"only empty lines", "GAP.TI1", {"", "   "}, false},
      {"DEL is a control byte", "DEL.TI1", {"Area x\x7f"}, false},
      // Lines long enough to be looked at eight bytes at a time.
      {"DEL far into a line", "DEL2.TI1", {"Desc a longer\x7f"s + "line and more"}, false},
      {"a control byte far into a line", "ESC.TI1", {"Desc a lon\x1b"s + "ger line and more"}, false},
      {"a tab far into a line is text", "TAB.TI1", {"Desc a longer\tline and more"}, true},
      {"CP437 far into a line is text", "HI.TI1", {"Desc a long line \x80\xfe\xff\x7e and more"}, true},
      {"random bytes up to a Ctrl-Z", "R.TI3", {"V?M\xd1"}, false},
      {"text that begins with no keyword", "T.TI1", {"  indented", "-- note"}, false},
      {"a keyword alone on its line", "K.TI1", {"Area", "", "Desc x"}, true},
      {"a .TICK name is no .TIC", "A.TICK", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LooksLikeTicket(c.name, Seen(c.lines)), c.warned);
  }
}

// Only the first lines are looked at: a long text ticket stays text, and
// binary after them is never seen.
TEST(TicketWarningsTest, OnlyTheFirstLinesAreLookedAt) {
  // These lines use up the limit, so Note returns before it counts or reads the binary one, and
  // keyword_lines stays true.
  std::vector<std::string> lines(LinesSeen::kLinesLooked, "Desc text");
  lines.push_back("\x01\x02\x03");
  EXPECT_TRUE(Seen(lines).ReadAsText());
  EXPECT_EQ(Seen(lines).lines, LinesSeen::kLinesLooked);
}

TEST(TicketWarningsTest, ACutNameIsToldWholeWithThePartLookedFor) {
  // The keyword and its blank are five bytes, and trailing blanks are dropped before the lengths
  // are compared. The 21 bytes of nodelist_2023_358.zip exceed the 12 looked for, so a warning
  // follows; NODELIST.Z01 with blanks after it is 12 against 12 and gives none.
  struct Case {
    std::string line;
    std::string looked_for;
    std::string warning;  // "" for none
  } cases[] = {
      {"File nodelist_2023_358.zip", "nodelist_202",
       "names \"nodelist_2023_358.zip\" (21 characters), of which only the first 12, "
       "\"nodelist_202\", are looked for, and no such file is there"},
      {"File nodelist_2023_358.zip   ", "nodelist_202",
       "names \"nodelist_2023_358.zip\" (21 characters), of which only the first 12, "
       "\"nodelist_202\", are looked for, and no such file is there"},
      {"File NODELIST.Z01", "NODELIST.Z01", ""},       // exactly 12
      {"File NODELIST.Z01     ", "NODELIST.Z01", ""},  // blanks after 12 are no name
      {"File A.ZIP", "A.ZIP", ""},
      {"File ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CutNameWarning(c.line, c.looked_for), c.warning);
  }
  // Where names are Unicode, twelve UTF-8 characters are looked for, and counted.
  EXPECT_EQ(CutNameWarning("File \xC3\xA9t\xC3\xA9-nodelist.zip", "\xC3\xA9t\xC3\xA9-nodelist", /*utf8=*/true),
            "names \"\xC3\xA9t\xC3\xA9-nodelist.zip\" (16 characters), of which only the first 12, "
            "\"\xC3\xA9t\xC3\xA9-nodelist\", are looked for, and no such file is there");
}

}  // namespace
}  // namespace vostrel
