#pragma once

// The run's record of moves: what a run about to move a pair by a second
// name or by copies notes of it first, a line a pair, so that a run killed
// in the middle is finished by the next by what stands where. The text's
// words are those of the records of pairs of renames (pair_record.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"
#include "platform/files/pair_record.h"

namespace vostrel {

// What a file was when a move noted it: its identity, size and last-write time.
struct NotedFile {
  FileId id;
  int64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  bool operator==(const NotedFile&) const = default;
};

// One pair of the run's moves by a second name or by copies, noted before
// its first old name goes: what the next run needs to finish it after a
// kill, each name found again by its identity. Names are bare names in the
// two directories of the record's heading.
struct NotedMove {
  bool copied = false;       // by copies, else the data file by a second name
  std::string ticket;        // the ticket's name in FROMDIR
  std::string ticket_aside;  // the hidden name it takes there on its way
  NotedFile ticket_file;
  std::string data;  // the data file's name in FROMDIR
  std::string data_aside;
  NotedFile data_file;
  std::string to_ticket, to_data;  // their names in TODIR
  NotedFile data_there;             // what stands at to_data: the data file itself, or its copy
  std::string ticket_temp;          // by copies: the ticket's temporary copy in TODIR
  bool operator==(const NotedMove&) const = default;
};

// The run's record of moves: the two directories, then a line per pair.
struct MovesRecord {
  RecordedRename::Dir from, to;
  std::vector<NotedMove> moves;
  bool operator==(const MovesRecord&) const = default;
};

// Records of moves are hidden files: kTempPrefix, random letters, this suffix.
inline constexpr std::string_view kMovesRecordSuffix = ".moves";
bool IsMovesRecordName(std::string_view name);

// The heading line, and each pair's line; each ends with a line end, so a
// record is written a line at a time.
std::string FormatMovesHeading(const RecordedRename::Dir& from, const RecordedRename::Dir& to);
std::string FormatNotedMove(const NotedMove& move);
// The record, or nothing when the text is not one: a last line cut short
// (a kill during its write) is no pair; any other line that is not a whole
// pair's spoils the record.
std::optional<MovesRecord> ParseMovesRecord(std::string_view text);

}  // namespace vostrel
