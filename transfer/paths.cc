/*
 * Splits and rewrites path text by its characters alone, without asking the file system; the
 * results are new strings.
 */
#include "transfer/paths.h"

namespace vostrel {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

}  // namespace

std::string LastPart(std::string_view path) {
  std::size_t at = LastSeparator(path);
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string DirectoryPart(std::string_view path) {
  std::size_t at = LastSeparator(path);
  // Keeping the separator means DirectoryPart followed by LastPart gives the text back: "IN/A.TIC"
  // splits into "IN/" and "A.TIC".
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = Upper(c);
  return upper;
}

std::string WithSeparator(std::string_view text, char separator) {
  std::string shown(text);
  // Flips at each double quote, so an unclosed one protects everything after it.
  bool quoted = false;
  for (char& c : shown) {
    if (c == '"') quoted = !quoted;
    if (c == '/' && !quoted) c = separator;
  }
  return shown;
}

}  // namespace vostrel
