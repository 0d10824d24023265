#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// What the scan saw of a listed file's first lines: enough to tell a ticket
// that lacks its "File " line from a data file that only has a ticket's name
// (PHOTO.TIF matches "*.TI?" as well). A ticket's lines are text lines that
// each begin with a keyword ("Area X", "Desc ..."); a binary file's first
// "lines", up to a CR, LF or Ctrl-Z, almost never are.
struct LinesSeen {
  static constexpr int kLinesLooked = 8;

  int lines = 0;              // lines looked at, up to kLinesLooked
  bool keyword_lines = true;  // each non-empty one a keyword line of text
  bool any_text = false;      // at least one of them held a character

  void Note(std::string_view line);
  bool ReadAsText() const { return keyword_lines && any_text; }
};

// True when a listed file that names no data file looks like a ticket, so
// that the sysop should hear about it: a ".TIC" name, or lines of text that
// read as a ticket's.
bool LooksLikeTicket(std::string_view listed_name, const LinesSeen& seen);

// For a ticket whose data file is not there: when its "File " line (the
// scan's matching line) names more than the 12 characters looked for, the
// warning that tells the whole name and the part looked for; else "".
// With `utf8`, the name's characters are UTF-8 ones (a host of Unicode
// names), else bytes.
std::string CutNameWarning(std::string_view file_line, std::string_view looked_for, bool utf8 = false);

}  // namespace vostrel
