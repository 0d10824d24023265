/*
 * Checks that EscapeControls writes controls and broken UTF-8 as \xNN while whole characters pass,
 * and that ShownPaths turns upper-cased directories back into the typed ones. Both tests walk a
 * table and compare whole strings. No state passes from one row to the next, as the path test
 * builds a new ShownPaths for each.
 */
#include "transfer/shown_text.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

TEST(ShownTextTest, EscapesWhatATerminalWouldActOn) {
  // A hex escape takes every hex digit after it, so "\x9b" and "2J" are separate literals; joined,
  // the 2 would become part of the number.
  const struct {
    const char* name;
    std::string text, shown;
  } cases[] = {
      {"plain text stays", "in/a.tic: names \"x.zip\"", "in/a.tic: names \"x.zip\""},
      {"ESC, BEL, CR, LF, tab and DEL", "a\x1b[2J\x07\r\n\t\x7f", "a\\x1b[2J\\x07\\x0d\\x0a\\x09\\x7f"},
      {"UTF-8 letters stay", "caf\xc3\xa9 \xe2\x96\x88 \xf0\x9f\x93\x81", "caf\xc3\xa9 \xe2\x96\x88 \xf0\x9f\x93\x81"},
      {"a C1 control in UTF-8 (CSI)", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
      {"a lone 8-bit CSI", "a\x9b" "2J", "a\\x9b2J"},
      {"a character cut short", "a\xe2\x96", "a\\xe2\\x96"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControls(c.text), c.shown);
  }
}

TEST(ShownTextTest, NamesFilesByTheHostsPathsAsTyped) {
  const struct {
    const char* name;
    std::string typed_from, typed_to;
    char separator;
    std::string text, shown;
  } cases[] = {
      {"a ticket", "in", "out", '/', "IN\\a.tic: names no data file", "in/a.tic: names no data file"},
      {"both directories", "./in", "/srv/Out", '/', "cannot rename ./IN\\A.ZIP to /SRV/OUT\\A.ZIP",
       "cannot rename ./in/A.ZIP to /srv/Out/A.ZIP"},
      {"a directory typed with a separator at its end", "in/", "out\\", '/', "IN/\\a.tic and OUT\\\\b.tic",
       "in/a.tic and out/b.tic"},
      {"a ticket's text in quotes is kept", "in", "out", '/', "IN\\a.tic: names \"..\\IN\\x\"",
       "in/a.tic: names \"..\\IN\\x\""},
      {"Win32's separator", "c:/fido/in", "c:/fido/out", '\\', "C:/FIDO/IN\\a.tic to C:/FIDO/OUT\\a.tic",
       "c:\\fido\\in\\a.tic to c:\\fido\\out\\a.tic"},
      {"only at the start of a word", "in", "out", '/', "LOGIN\\x", "LOGIN/x"},
      {"a directory itself", "in/", "./out", '/', "cannot lock IN/ for this run: ./OUT, IN/ (./OUT)",
       "cannot lock in/ for this run: ./out, in/ (./out)"},
      {"not a longer name", "in", "out", '/', "INBOX and OUTER", "INBOX and OUTER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dos_from = c.typed_from, dos_to = c.typed_to;
    for (char& ch : dos_from) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : dos_to) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ShownPaths(dos_from, dos_to, c.typed_from, c.typed_to, c.separator)(c.text), c.shown);
  }
}

}  // namespace
}  // namespace vostrel
