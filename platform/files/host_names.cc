/*
 * Tells which names a host would not keep as given, and describes a Win32 host. HostAltersName
 * applies each of the two name tests only when the matching trait is set, so one function serves
 * all hosts. Letters are compared without regard to case for ASCII only.
 */
#include "platform/files/host_names.h"

namespace vostrel {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `upper` must already be in upper case, as only `text` is raised.
bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (Upper(text[i]) != upper[i]) return false;
  return true;
}

// A port number: 1-9, or superscript one, two or three in UTF-8.
bool IsPortDigit(std::string_view digit) {
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool IsDeviceName(std::string_view name) {
  // Cutting at the first dot turns "aux.tar.gz" into "aux"; "PRN .txt" becomes "PRN" once the
  // blank is dropped below.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (EqualsUpper(base, device)) return true;
  if (base.size() < 4) return false;
  std::string_view prefix = base.substr(0, 3);
  // All that follows the three letters must be one port digit, so "COM10" fails on "10".
  return (EqualsUpper(prefix, "COM") || EqualsUpper(prefix, "LPT")) && IsPortDigit(base.substr(3));
}

bool EndsInDotOrBlank(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.back() == '.' || name.back() == ' ';
}

bool HostAltersName(const HostTraits& traits, std::string_view name) {
  return (traits.device_names && IsDeviceName(name)) || (traits.trims_trailing_dots && EndsInDotOrBlank(name));
}

HostTraits Win32HostTraits() {
  HostTraits traits;
  traits.folds_case = true;
  traits.drive_letters = true;
  traits.stamp_step_nsec = 100;
  traits.separator = '\\';
  traits.device_names = true;
  traits.trims_trailing_dots = true;
  traits.read_only_moves_by_rename = true;
  traits.relinks_held_files = false;
  traits.unicode_names = true;
  return traits;
}

}  // namespace vostrel
