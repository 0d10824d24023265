#include "platform/files/dos_names.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

TEST(SplitDosPath, SeparatorsBlanksAndEmptyParts) {
  struct Case {
    const char* path;
    bool absolute;
    std::vector<std::string> dirs;
    const char* last;
  };
  const Case cases[] = {
      {"x.tic", false, {}, "x.tic"},
      {"\\IN\\x.tic", true, {"IN"}, "x.tic"},
      {"/srv/in/x.tic", true, {"srv", "in"}, "x.tic"},
      {"/TMP/X/IN\\x.tic", true, {"TMP", "X", "IN"}, "x.tic"},  // both separators in one path
      {"/TMP/IN\\\\x.tic", true, {"TMP", "IN"}, "x.tic"},       // a FROMDIR ending in "\" joined with "\"
      {"//a///b", true, {"a"}, "b"},
      {"abc.zip   ", false, {}, "abc.zip"},                      // DOS drops trailing blanks
      {"/in  /x.zip ", true, {"in"}, "x.zip"},                   // of every part
      {" lead", false, {}, " lead"},                             // leading blanks are part of the name
      {"/in/", true, {"in"}, ""},                                // names the directory itself
      {"", false, {}, ""},
      {"/", true, {}, ""},
      {"/in/   ", true, {"in"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DosPath parts = SplitDosPath(c.path);
    EXPECT_EQ(c.absolute, parts.absolute);
    EXPECT_EQ(c.dirs, parts.dirs);
    EXPECT_EQ(c.last, parts.last);
  }
}

TEST(DosNames, DriveLettersAndCase) {
  EXPECT_TRUE(HasDriveLetter("C:\\IN"));
  EXPECT_TRUE(HasDriveLetter("c:x"));
  EXPECT_FALSE(HasDriveLetter("1:\\IN"));
  EXPECT_FALSE(HasDriveLetter("\\C:"));
  // Only a to z fold; bytes above 127 stay as they are.
  EXPECT_TRUE(EqualIgnoringCase("Ticket.TIC", "tICKET.tic"));
  EXPECT_FALSE(EqualIgnoringCase("\xC4.tic", "\xE4.tic"));
  EXPECT_FALSE(EqualIgnoringCase("a[", "A{"));  // '[' and '{' are 32 apart, yet no letters
  EXPECT_EQ("/x", JoinHostPath("/", "x"));
  EXPECT_EQ("x", JoinHostPath("", "x"));
  EXPECT_EQ("/in/x", JoinHostPath("/in", "x"));
}

TEST(DosNames, RootsOfDrivesAndShares) {
  const struct {
    const char* path;
    bool taken;
    const char* root;
    const char* rest;
  } cases[] = {
      {"C:\\FIDO\\IN", true, "C:", "\\FIDO\\IN"},
      {"d:/out", true, "d:", "/out"},
      {"C:\\", true, "C:", "\\"},
      {"\\\\server\\share\\in", true, "\\\\server\\share", "\\in"},
      {"//server/share", true, "\\\\server\\share", ""},
      {"\\in", true, "", "\\in"},
      {"in\\x", true, "", "in\\x"},
      {"C:IN", false, "", ""},
      {"C:", false, "", ""},
      {"\\\\server", false, "", ""},
      {"\\\\server\\", false, "", ""},
      {"\\\\\\share", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string root;
    std::string_view rest;
    ASSERT_EQ(c.taken, SplitHostRoot(c.path, &root, &rest));
    if (!c.taken) continue;
    EXPECT_EQ(c.root, root);
    EXPECT_EQ(c.rest, rest);
  }
  EXPECT_TRUE(IsAbsoluteHostPath("/in"));
  EXPECT_TRUE(IsAbsoluteHostPath("C:/in"));
  EXPECT_TRUE(IsAbsoluteHostPath("\\\\server\\share"));
  EXPECT_FALSE(IsAbsoluteHostPath("in"));
  EXPECT_FALSE(IsAbsoluteHostPath("C:in"));
  EXPECT_FALSE(IsAbsoluteHostPath(""));
}

TEST(MatchesDosPattern, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.TI?", "X.TIC", true},
      {"*.TI?", "x.tic", true},     // case ignored
      {"*.TI?", "X.TI", true},      // `?` past the end matches nothing
      {"*.TI?", "X.TI1", true},
      {"*.TI?", "X.TICK", false},   // the extension is longer than the pattern
      {"*.TI?", "X.T", false},
      {"*.TI?", "XTIC", false},     // no dot: an empty extension
      {"*.TI?", "a.b.tic", true},   // the extension follows the last dot
      {"*.TI?", ".tic", true},      // an empty name part; the listing drops it as hidden
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "x.tic", false},        // no dot in the pattern: an empty extension
      {"A?C.*", "ABC.txt", true},
      {"A?C.*", "AC.txt", false},   // `?` takes one character, or none only at the end
      {"AB??.*", "AB.txt", true},
      {"AB??.*", "ABCDE.txt", false},
      {"A*Z.tic", "Abbb.tic", true},  // what follows `*` in a part is not looked at
      {"x.tic", "X.TIC", true},
      {"x.tic", "x.ticx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
    EXPECT_EQ(c.matches, MatchesDosPattern(c.pattern, c.name));
  }
}

}  // namespace
}  // namespace vostrel
