#include "transfer/filecopy.h"

#include <algorithm>
#include <utility>

#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"
#include "transfer/paths.h"
#include "transfer/screen_layout.h"
#include "transfer/steps.h"

namespace vostrel {

namespace {

constexpr int64_t kBlock = 12288;
// Blocks moved by one host call: the progress line still shows every block,
// but the data moves in larger pieces, which costs far fewer system calls.
constexpr int64_t kBlocksPerChunk = 64;

// `moving` is "Moving ", the source, " to ", the destination and seven
// blanks, made once per copy: the line is drawn for every block.
void ShowMoving(Console& con, const std::string& moving) {
  UseColors(con, kProgressColors);
  con.MoveCursor(kProgressRow, kProgressTextColumn);
  con.PrintLine(moving);
  con.MoveCursor(kProgressRow, kPercentColumn);
  con.PrintLine("     ");
  con.MoveCursor(kProgressRow, kPercentColumn);
}

void ShowBlock(Console& con, const std::string& moving, int64_t percent) {
  static const std::string blanks(kProgressTextWidth, ' ');
  UseColors(con, kProgressColors);
  con.MoveCursor(kProgressRow, kProgressTextColumn);
  con.PrintLine(blanks);
  ShowMoving(con, moving);
  con.PrintNumber(percent);
  con.MoveCursor(kProgressRow, kPercentSignColumn);
  con.PrintLine("%");
}

void ShowLastBlock(Console& con, const std::string& moving) {
  ShowMoving(con, moving);
  con.PrintLine(" 100");
  con.MoveCursor(kProgressRow, kPercentSignColumn);
  con.PrintLine("%");
}

// The destination's last part takes the source's spelling when the two differ only in
// case, as a rename would keep it.
std::string DestinationName(DosFiles& dos, const std::string& source_path, const std::string& destination) {
  std::string source_name = LastPart(dos.Inspect(source_path).host_path);
  if (EqualIgnoringCase(source_name, DropTrailingBlanks(LastPart(destination))))
    return DirectoryPart(destination) + source_name;
  return destination;
}

// Says which copy a failure of the services belongs to: their own words
// name the hidden file.
[[noreturn]] void FailCopy(const RunError& error, const std::string& source_path, const std::string& destination) {
  throw RunError(error.code(), "cannot copy " + source_path + " to " + destination + " (" + error.operation() + ")",
                 error.reason());
}

}  // namespace

int64_t ProgressPercent(int64_t block, int64_t blocks) {
  const double half_hundredth = static_cast<double>(0.005f);
  const double percent = static_cast<double>(block) / static_cast<double>(blocks) * 100.0 + half_hundredth;
  // Rounded down by hand, as floor() would: floor() is the one thing the
  // program takes from the maths library, which every start would load.
  const auto whole = static_cast<int64_t>(percent);
  return static_cast<double>(whole) > percent ? whole - 1 : whole;
}

PreparedCopy::PreparedCopy(DosFiles& dos, int source, int temp, std::string source_path,
                           std::string target)
    : dos_(dos), source_(source), temp_(temp), source_path_(std::move(source_path)),
      target_(std::move(target)) {}

PreparedCopy::~PreparedCopy() {
  if (committed_) return;
  dos_.DiscardTemp(temp_);
  // Reached on the way out of a failure or a stop, which stays the one
  // reported; a file that was only read loses nothing by a failed close,
  // and a throw from here would end the program on the spot.
  try {
    dos_.CloseFile(source_);
  } catch (const RunError&) {
  }
}

FileSeen PreparedCopy::Commit(bool replace) {
  FileSeen copy = dos_.SeenNow(temp_);
  try {
    dos_.CommitTemp(temp_, source_, target_, replace);
  } catch (const RunError& error) {
    FailCopy(error, source_path_, target_);
  }
  committed_ = true;
  dos_.CloseFile(source_);
  return copy;
}

std::unique_ptr<PreparedCopy> PrepareCopy(const std::string& source_path, const std::string& destination,
                                          const FileSeen& seen, DosFiles& dos, Console& con,
                                          Steps& steps) {
  steps.Check();
  if (dos.SameFile(source_path, destination))
    Fail(Err::PathFileAccessError, "cannot copy " + source_path + " to " + destination,
         "they are the same file");
  FileInfo dest = dos.Inspect(destination);
  if (dest.kind == FileInfo::Kind::Regular && dest.read_only)
    Fail(Err::PermissionDenied, "cannot replace " + dest.host_path, "it is read-only");
  const std::string target = DestinationName(dos, source_path, destination);

  const int source_file = dos.FreeFileNumber();
  if (std::optional<FileChanged> changed = dos.OpenAsSeen(source_path, source_file, seen)) throw *changed;
  const int temp_file = dos.FreeFileNumber();
  try {
    dos.OpenTemp(target, temp_file);
  } catch (...) {
    dos.CloseFile(source_file);
    throw;
  }
  auto copy = std::make_unique<PreparedCopy>(dos, source_file, temp_file, source_path, target);

  steps.Check();
  const int64_t length = dos.FileLength(source_file);
  const int64_t blocks = length / kBlock;
  const std::string moving = dos.AsShown("Moving " + source_path + " to " + destination + "       ");
  try {
    for (int64_t block = 1; block <= blocks;) {
      const int64_t chunk_end = std::min<int64_t>(blocks, block + kBlocksPerChunk - 1);
      const int64_t first = block;
      for (; block <= chunk_end; ++block) {
        steps.Check();
        ShowBlock(con, moving, ProgressPercent(block, blocks));
      }
      dos.CopyBlocks(source_file, temp_file, (block - first) * kBlock);
    }

    steps.Check();
    const int64_t remainder = length % kBlock;
    if (remainder != 0) {
      ShowLastBlock(con, moving);
      dos.CopyBlocks(source_file, temp_file, remainder);
    }

    steps.Check();
    // A source written to under the copy would give a copy that is neither
    // the old file nor the new one.
    if (std::optional<FileChanged> changed = dos.CheckStillSame(source_file, seen, source_path)) throw *changed;
    dos.SetFileStamp(temp_file, seen.written);
  } catch (const RunError& error) {
    FailCopy(error, source_path, destination);
  }
  return copy;
}

void CopyWholeFile(const std::string& source_path, const std::string& destination, DosFiles& dos, Console& con,
                   Steps& steps) {
  const FileInfo source = dos.Inspect(source_path);
  if (source.kind == FileInfo::Kind::Absent)
    Fail(Err::FileNotFound, "cannot copy " + source_path + " to " + destination, "it is not there");
  PrepareCopy(source_path, destination, source.seen, dos, con, steps)->Commit();
}

}  // namespace vostrel
