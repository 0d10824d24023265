#include "transfer/shown_text.h"

#include <cstdio>
#include <utility>

namespace vostrel {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  char code[5];
  std::snprintf(code, sizeof code, "\\x%02x", byte);
  out += code;
}

// The length of the UTF-8 character that starts `text` at `at`, or 0 when
// the bytes there are none (a stray continuation, an overlong form, a
// surrogate, past U+10FFFF, or cut short).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

std::string WithHostSeparators(std::string_view path, char separator) {
  std::string shown(path);
  for (char& c : shown)
    if (c == '/' || c == '\\') c = separator;
  return shown;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        AppendEscaped(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    const std::size_t length = Utf8Length(text, at);
    // U+0080 to U+009F are C2 80 to C2 9F.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (length == 0 || c1) {
      const std::size_t bytes = c1 ? 2 : 1;
      for (std::size_t k = 0; k < bytes; ++k) AppendEscaped(out, static_cast<unsigned char>(text[at + k]));
      at += bytes;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

ShownPaths::ShownPaths(std::string dos_from, std::string dos_to, std::string_view typed_from,
                       std::string_view typed_to, char separator)
    : dos_from_(std::move(dos_from) + "\\"),
      dos_to_(std::move(dos_to) + "\\"),
      from_(WithHostSeparators(typed_from, separator)),
      to_(WithHostSeparators(typed_to, separator)),
      separator_(separator) {
  from_prefix_ = from_;
  to_prefix_ = to_;
  for (std::string* prefix : {&from_prefix_, &to_prefix_})
    if (prefix->empty() || prefix->back() != separator_) *prefix += separator_;
}

std::string ShownPaths::operator()(std::string_view text) const {
  // The longer of the two directories first, where one begins the other.
  struct Dir {
    const std::string* dos;     // as the logic holds it, with its backslash
    const std::string* prefix;  // as typed, ending in a separator
    const std::string* typed;   // as typed
  };
  const Dir from{&dos_from_, &from_prefix_, &from_}, to{&dos_to_, &to_prefix_, &to_};
  const bool to_first = dos_to_.size() > dos_from_.size();
  const Dir dirs[2] = {to_first ? to : from, to_first ? from : to};
  std::string shown;
  shown.reserve(text.size());
  bool quoted = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '"') quoted = !quoted;
    if (!quoted) {
      // A path begins the text, or follows a blank or a parenthesis.
      const bool starts_word = at == 0 || text[at - 1] == ' ' || text[at - 1] == '(';
      bool replaced = false;
      for (const auto& [dos, prefix, typed] : dirs) {
        if (!starts_word || dos->size() < 2) continue;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(*dos)) {
          shown += *prefix;
          at += dos->size();
          replaced = true;
          break;
        }
        // The directory itself, ended by the text or a blank or punctuation.
        const std::string_view dir(dos->data(), dos->size() - 1);
        if (rest.starts_with(dir) &&
            (rest.size() == dir.size() || std::string_view(" :,;)").find(rest[dir.size()]) != std::string_view::npos)) {
          shown += *typed;
          at += dir.size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
      if (c == '/' || c == '\\') {
        shown += separator_;
        ++at;
        continue;
      }
    }
    shown += c;
    ++at;
  }
  return shown;
}

}  // namespace vostrel
