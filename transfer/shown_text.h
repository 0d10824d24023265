#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// A message made safe for a terminal or a log that someone reads with
// `tail -f`: every byte below 0x20 and 0x7F, every C1 control (U+0080 to
// U+009F, which terminals act on in UTF-8 too) and every byte that is not
// part of a UTF-8 character is written as \xNN, so no name or text from
// another system reaches a terminal raw.
std::string EscapeControls(std::string_view text);

// Turns the paths in the program's messages into the host's own: a path the
// logic knows as FROMDIR (or TODIR), a backslash and a name is shown as the
// directory as it was typed, the host's separator and the name, and every
// other separator outside double quotes (which quote a ticket's own text)
// becomes the host's.
class ShownPaths {
 public:
  ShownPaths() = default;
  // `dos_from` and `dos_to` as the logic holds them (upper-cased),
  // `typed_from` and `typed_to` as the user wrote them.
  ShownPaths(std::string dos_from, std::string dos_to, std::string_view typed_from,
             std::string_view typed_to, char separator);

  std::string operator()(std::string_view text) const;
  // A directory as the user typed it, with the host's separators.
  const std::string& From() const { return from_; }
  const std::string& To() const { return to_; }

 private:
  std::string dos_from_, dos_to_;
  std::string from_, to_;                   // as typed, the host's separators
  std::string from_prefix_, to_prefix_;     // the same, ending in one separator
  char separator_ = '/';
};

}  // namespace vostrel
