/*
 * Turns two kinds of record into text and back: a pair of renames, and a run's list of moves. Both
 * share one layout, a heading line and then lines of words parted by single blanks, so the same
 * helpers escape names, format identities and check numbers for both. Each Format function fixes
 * the word order that its Parse counterpart reads by index, so the two must change together. The
 * parsers return nothing for text they refuse. They differ at the end of the text: a pair record
 * must be whole up to its end line, while a moves record may lose its last, unfinished line.
 */
#include "platform/files/moves_record.h"
#include "platform/files/pair_record.h"

#include <charconv>
#include <vector>

#include "platform/files/dosfiles.h"

namespace vostrel {

namespace {

constexpr std::string_view kHeading = "vostrel pair record 1";
constexpr std::string_view kEnd = "end";
constexpr std::size_t kFields = 15;  // "rename" and fourteen values

// A name may hold any byte but '/' and NUL: blanks, line ends and bytes
// outside printable ASCII are written as %XX, so a field is one word.
std::string Escape(std::string_view text) {
  // An empty word could not be told from a doubled blank, so an empty path comes back as "." and
  // not as "".
  if (text.empty()) return ".";  // the current directory
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte such as 0xE9 gives the index 14 for its high digit and not a negative
  // one.
  for (unsigned char c : text) {
    // '%' is escaped too, as it opens an escape: "A B%.ZIP" becomes "A%20B%25.ZIP".
    if (c > 0x20 && c < 0x7f && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Takes upper-case digits only, the ones Escape writes; -1 stands for anything else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view word) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    // Both digits must be there: in "A%2" the '%' is at 1 and the size is 3, so 1 + 2 >= 3 refuses
    // it.
    if (i + 2 >= word.size()) return std::nullopt;
    const int high = HexDigit(word[i + 1]), low = HexDigit(word[i + 2]);
    // %00 is refused as well, since no name or path can hold a NUL.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

template <typename Number>
bool ParseNumber(std::string_view word, Number* out) {
  if (word.empty()) return false;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *out);
  // The whole word must be used up: "12x4567" stops at the 'x' and fails. A value too large for
  // the type fails through `error`, so nothing is wrapped or clipped.
  return error == std::errc() && end == word.data() + word.size();
}

// An identity is two words, the volume and the file's number on it. A number
// wider than 64 bits is written `high:low`; one that fits is the plain
// decimal number, as every record had it before there were wider ones.
std::string FormatId(const FileId& id) {
  std::string number = id.high == 0 ? std::to_string(id.low)
                                    : std::to_string(id.high) + ':' + std::to_string(id.low);
  return std::to_string(id.volume) + ' ' + number;
}

// Sets `*out` only when both words are good. A high half of 0 is refused in the `high:low` form,
// because FormatId writes such a number plain; this leaves "0:5" no second way to mean "5".
bool ParseId(std::string_view volume, std::string_view number, FileId* out) {
  FileId id;
  if (!ParseNumber(volume, &id.volume)) return false;
  std::size_t colon = number.find(':');
  if (colon == std::string_view::npos) {
    if (!ParseNumber(number, &id.low)) return false;
  } else if (!ParseNumber(number.substr(0, colon), &id.high) ||
             !ParseNumber(number.substr(colon + 1), &id.low) || id.high == 0) {
    return false;
  }
  *out = id;
  return true;
}

// Splits at each single blank and keeps empty words, so a doubled or trailing blank raises the
// count and the callers' size checks refuse the line. The views point into the caller's text and
// live no longer than it does.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t stop = line.find(' ', start);
    if (stop == std::string_view::npos) stop = line.size();
    words.push_back(line.substr(start, stop - start));
    start = stop + 1;
  }
  return words;
}

std::optional<RecordedRename> ParseRename(std::string_view line) {
  std::vector<std::string_view> w = Words(line);
  // The count is checked first; it makes the fixed indexes below valid.
  if (w.size() != kFields || w[0] != "rename") return std::nullopt;
  RecordedRename r;
  // Names are tested for '/' after decoding, so one spelled %2F is caught too. The directory paths
  // may hold '/'.
  std::optional<std::string> from_dir = Unescape(w[1]), from_name = Unescape(w[4]),
                             to_dir = Unescape(w[5]), to_name = Unescape(w[8]);
  if (!from_dir || !from_name || !to_dir || !to_name || from_name->empty() || to_name->empty() ||
      from_name->find('/') != std::string::npos || to_name->find('/') != std::string::npos)
    return std::nullopt;
  r.from_dir.path = *from_dir;
  r.from_name = *from_name;
  r.to_dir.path = *to_dir;
  r.to_name = *to_name;
  if (!ParseId(w[2], w[3], &r.from_dir.id) || !ParseId(w[6], w[7], &r.to_dir.id) ||
      !ParseId(w[9], w[10], &r.id) || !ParseNumber(w[11], &r.size) ||
      !ParseNumber(w[12], &r.mtime_sec) || !ParseNumber(w[13], &r.mtime_nsec) ||
      !ParseNumber(w[14], &r.head_hash))
    return std::nullopt;
  // These fields are signed, so "-1" parses and has to be refused here. The seconds may be
  // negative, for a time before 1970.
  if (r.size < 0 || r.mtime_nsec < 0 || r.mtime_nsec >= 1'000'000'000) return std::nullopt;
  return r;
}

constexpr std::string_view kMovesHeading = "vostrel moves 1";
// The 22 values are six names, three files of five words each (identity 2, size, seconds,
// nanoseconds) and the temporary copy's name or "-": 6 + 15 + 1.
constexpr std::size_t kMoveFields = 24;  // "move", the way and 22 values

std::string FormatFile(const NotedFile& f) {
  return FormatId(f.id) + ' ' + std::to_string(f.size) + ' ' + std::to_string(f.mtime_sec) + ' ' +
         std::to_string(f.mtime_nsec);
}

// Reads the five words from `at` on; the caller must have checked that they exist. `*out` may be
// partly filled on failure.
bool ParseFile(const std::vector<std::string_view>& w, std::size_t at, NotedFile* out) {
  return ParseId(w[at], w[at + 1], &out->id) && ParseNumber(w[at + 2], &out->size) &&
         ParseNumber(w[at + 3], &out->mtime_sec) && ParseNumber(w[at + 4], &out->mtime_nsec) &&
         out->size >= 0 && out->mtime_nsec >= 0 && out->mtime_nsec < 1'000'000'000;
}

// A bare name: not empty, no '/', not "." or "..".
std::optional<std::string> BareName(std::string_view word) {
  // Decoded before the tests, so "%2E%2E" is refused just as ".." is.
  std::optional<std::string> name = Unescape(word);
  if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos)
    return std::nullopt;
  return name;
}

std::optional<NotedMove> ParseMove(std::string_view line) {
  std::vector<std::string_view> w = Words(line);
  if (w.size() != kMoveFields || w[0] != "move" || (w[1] != "link" && w[1] != "copy")) return std::nullopt;
  NotedMove m;
  m.copied = w[1] == "copy";
  // Names stand at 2 and 3, 9 and 10, 16 and 17; the five-word files fill the gaps, starting at 4,
  // 11 and 18.
  std::optional<std::string> names[6] = {BareName(w[2]), BareName(w[3]), BareName(w[9]),
                                         BareName(w[10]), BareName(w[16]), BareName(w[17])};
  for (const auto& name : names)
    if (!name) return std::nullopt;
  m.ticket = *names[0];
  m.ticket_aside = *names[1];
  m.data = *names[2];
  m.data_aside = *names[3];
  m.to_ticket = *names[4];
  m.to_data = *names[5];
  if (!ParseFile(w, 4, &m.ticket_file) || !ParseFile(w, 11, &m.data_file) || !ParseFile(w, 18, &m.data_there))
    return std::nullopt;
  // The last word must agree with the way: a "copy" names its temporary file, a "link" has "-".
  // Either mismatch spoils the line.
  if (w[23] != "-") {
    std::optional<std::string> temp = BareName(w[23]);
    if (!temp || !m.copied) return std::nullopt;
    m.ticket_temp = *temp;
  } else if (m.copied) {
    return std::nullopt;
  }
  return m;
}

}  // namespace

bool IsMovesRecordName(std::string_view name) {
  // The size test asks for at least one character between prefix and suffix.
  return name.starts_with(kTempPrefix) && name.ends_with(kMovesRecordSuffix) &&
         name.size() > kTempPrefix.size() + kMovesRecordSuffix.size();
}

std::string FormatMovesHeading(const RecordedRename::Dir& from, const RecordedRename::Dir& to) {
  return std::string(kMovesHeading) + ' ' + Escape(from.path) + ' ' + FormatId(from.id) + ' ' +
         Escape(to.path) + ' ' + FormatId(to.id) + '\n';
}

// Writes the move without checking it: one whose `copied` and `ticket_temp` disagree, or with an
// empty name, gives a line that ParseMove refuses.
std::string FormatNotedMove(const NotedMove& m) {
  return std::string("move ") + (m.copied ? "copy " : "link ") + Escape(m.ticket) + ' ' + Escape(m.ticket_aside) +
         ' ' + FormatFile(m.ticket_file) + ' ' + Escape(m.data) + ' ' + Escape(m.data_aside) + ' ' +
         FormatFile(m.data_file) + ' ' + Escape(m.to_ticket) + ' ' + Escape(m.to_data) + ' ' +
         FormatFile(m.data_there) + ' ' + (m.ticket_temp.empty() ? "-" : Escape(m.ticket_temp)) + '\n';
}

std::optional<MovesRecord> ParseMovesRecord(std::string_view text) {
  std::size_t stop = text.find('\n');
  // A heading without its line end may itself be cut short, so nothing after it can be relied on.
  if (stop == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> h = Words(text.substr(0, stop));
  // "vostrel", "moves", "1", then a path and an identity for each directory
  if (h.size() != 9 || std::string(h[0]) + ' ' + std::string(h[1]) + ' ' + std::string(h[2]) != kMovesHeading)
    return std::nullopt;
  MovesRecord record;
  std::optional<std::string> from = Unescape(h[3]), to = Unescape(h[6]);
  if (!from || !to || !ParseId(h[4], h[5], &record.from.id) || !ParseId(h[7], h[8], &record.to.id))
    return std::nullopt;
  record.from.path = *from;
  record.to.path = *to;
  // `stop` is the line end last found, so each round starts one past it; text that ends with a
  // line end leaves the loop here, with no empty last line to parse.
  for (std::size_t start = stop + 1; start < text.size(); start = stop + 1) {
    stop = text.find('\n', start);
    if (stop == std::string_view::npos) break;  // cut short by a kill: that pair had not begun
    std::optional<NotedMove> move = ParseMove(text.substr(start, stop - start));
    // A complete line that is no move can't come from a cut-off write, so the whole record is
    // refused, the good pairs before it included.
    if (!move) return std::nullopt;
    record.moves.push_back(std::move(*move));
  }
  return record;
}

bool IsPairRecordName(std::string_view name) {
  return name.starts_with(kTempPrefix) && name.ends_with(kPairRecordSuffix) &&
         name.size() > kTempPrefix.size() + kPairRecordSuffix.size();
}

std::string FormatPairRecord(const PairRecord& record) {
  std::string text(kHeading);
  text += '\n';
  for (const RecordedRename& r : record.renames) {
    text += "rename " + Escape(r.from_dir.path) + ' ' + FormatId(r.from_dir.id) + ' ' +
            Escape(r.from_name) + ' ' + Escape(r.to_dir.path) + ' ' + FormatId(r.to_dir.id) + ' ' +
            Escape(r.to_name) + ' ' + FormatId(r.id) + ' ' + std::to_string(r.size) + ' ' +
            std::to_string(r.mtime_sec) + ' ' + std::to_string(r.mtime_nsec) + ' ' + std::to_string(r.head_hash) + '\n';
  }
  // The end line shows that the writing reached its end; without it two whole rename lines would
  // still be refused.
  text += kEnd;
  text += '\n';
  return text;
}

std::optional<PairRecord> ParsePairRecord(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) return std::nullopt;  // every line ends, the last too
    lines.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  // Exactly heading, two renames and end: a second "end" line makes five and is refused.
  if (lines.size() != 4 || lines[0] != kHeading || lines[3] != kEnd) return std::nullopt;
  PairRecord record;
  for (int i = 0; i < 2; ++i) {
    std::optional<RecordedRename> r = ParseRename(lines[1 + i]);
    if (!r) return std::nullopt;
    record.renames[i] = std::move(*r);
  }
  return record;
}

}  // namespace vostrel
