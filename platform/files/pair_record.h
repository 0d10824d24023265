#pragma once

// The intent record of a pair of renames: what two renames a run is about to
// make, written before the first, so that a run killed between them can be
// finished (or undone) by the next. The record is a few lines of text, with
// a version and an end line, so a truncated or garbled one is known as such.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host.h"

namespace vostrel {

// A file of the pair as it stood before its rename: its place, its new place,
// and what it was (its identity, size, last-write time, and a hash of its
// first bytes, which no file system changes on a rename or a new mount).
struct RecordedRename {
  struct Dir {
    std::string path;  // the host's spelling, as the run found it
    FileId id;
    bool operator==(const Dir&) const = default;
  };
  Dir from_dir;
  std::string from_name;
  Dir to_dir;
  std::string to_name;
  FileId id;
  int64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  uint64_t head_hash = 0;
  bool operator==(const RecordedRename&) const = default;
};

// The two renames, in the order they are made: the data file's, then its
// ticket's.
struct PairRecord {
  std::array<RecordedRename, 2> renames;
  bool operator==(const PairRecord&) const = default;
};

// Records are hidden files of this name pattern, so no listing takes one for
// a ticket: kTempPrefix, random letters, this suffix.
inline constexpr std::string_view kPairRecordSuffix = ".pair";
bool IsPairRecordName(std::string_view name);

std::string FormatPairRecord(const PairRecord& record);
// The record, or nothing when the text is not one whole record of a version
// this program reads.
std::optional<PairRecord> ParsePairRecord(std::string_view text);

}  // namespace vostrel
