#include "transfer/filecopy.h"

#include <algorithm>
#include <utility>

#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"
#include "transfer/paths.h"
#include "transfer/steps.h"

namespace vostrel {

namespace {

constexpr int64_t kBlock = 12288;
// Blocks moved by one host call: the progress line still shows every block,
// but the data moves in larger pieces, which costs far fewer system calls.
constexpr int64_t kBlocksPerChunk = 64;
constexpr int kProgressRow = 12;

// `moving` is "Moving SOURCE to DEST" and seven blanks, made once per copy:
// the line is drawn for every block.
void ShowMoving(Console& con, const std::string& moving) {
  con.SETCOLOR(14, 6);
  con.MOVECURSOR(kProgressRow, 1);
  con.PRINTLINE(moving);
  con.MOVECURSOR(kProgressRow, 74);
  con.PRINTLINE("     ");
  con.MOVECURSOR(kProgressRow, 74);
}

void ShowBlock(Console& con, const std::string& moving, int64_t percent) {
  static const std::string blanks(70, ' ');
  con.SETCOLOR(14, 6);
  con.MOVECURSOR(kProgressRow, 1);
  con.PRINTLINE(blanks);
  ShowMoving(con, moving);
  con.PRINTNUMBER(percent);
  con.MOVECURSOR(kProgressRow, 79);
  con.PRINTLINE("%");
}

void ShowLastBlock(Console& con, const std::string& moving) {
  ShowMoving(con, moving);
  con.PRINTLINE(" 100");
  con.MOVECURSOR(kProgressRow, 79);
  con.PRINTLINE("%");
}

// DEST's last part takes the source's spelling when the two differ only in
// case, as a rename would keep it.
std::string DestinationName(DosFiles& dos, const std::string& SOURCE, const std::string& DEST) {
  std::string source_name = LastPart(dos.FILEINFO(SOURCE).host_path);
  if (EqualIgnoringCase(source_name, DropTrailingBlanks(LastPart(DEST))))
    return DirectoryPart(DEST) + source_name;
  return DEST;
}

// Says which copy a failure of the services belongs to: their own words
// name the hidden file.
[[noreturn]] void FailCopy(const RunError& error, const std::string& SOURCE, const std::string& DEST) {
  throw RunError(error.code(), "cannot copy " + SOURCE + " to " + DEST + " (" + error.operation() + ")",
                 error.reason());
}

}  // namespace

int64_t ProgressPercent(int64_t I, int64_t A) {
  const double half_hundredth = static_cast<double>(0.005f);
  const double percent = static_cast<double>(I) / static_cast<double>(A) * 100.0 + half_hundredth;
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
  dos_.DISCARDTEMP(temp_);
  // Reached on the way out of a failure or a stop, which stays the one
  // reported; a file that was only read loses nothing by a failed close,
  // and a throw from here would end the program on the spot.
  try {
    dos_.CLOSEFILE(source_);
  } catch (const RunError&) {
  }
}

FileSeen PreparedCopy::Commit(bool replace) {
  FileSeen copy = dos_.SEENOF(temp_);
  try {
    dos_.COMMITTEMP(temp_, source_, target_, replace);
  } catch (const RunError& error) {
    FailCopy(error, source_path_, target_);
  }
  committed_ = true;
  dos_.CLOSEFILE(source_);
  return copy;
}

std::unique_ptr<PreparedCopy> PREPARECOPY(const std::string& SOURCE, const std::string& DEST,
                                          const FileSeen& seen, DosFiles& dos, Console& con,
                                          Steps& steps) {
  steps.Check();
  if (dos.SAMEFILE(SOURCE, DEST))
    Fail(Err::PathFileAccessError, "cannot copy " + SOURCE + " to " + DEST,
         "they are the same file");
  FileInfo dest = dos.FILEINFO(DEST);
  if (dest.kind == FileInfo::Kind::Regular && dest.read_only)
    Fail(Err::PermissionDenied, "cannot replace " + dest.host_path, "it is read-only");
  const std::string target = DestinationName(dos, SOURCE, DEST);

  const int S = dos.FREEFILENUMBER();
  dos.OPENREAD(SOURCE, S, seen);
  const int D = dos.FREEFILENUMBER();
  try {
    dos.OPENTEMP(target, D);
  } catch (...) {
    dos.CLOSEFILE(S);
    throw;
  }
  auto copy = std::make_unique<PreparedCopy>(dos, S, D, SOURCE, target);

  steps.Check();
  const int64_t length = dos.FILELENGTH(S);
  const int64_t A = length / kBlock;
  const std::string moving = dos.SHOWN("Moving " + SOURCE + " to " + DEST + "       ");
  try {
    for (int64_t I = 1; I <= A;) {
      const int64_t chunk_end = std::min<int64_t>(A, I + kBlocksPerChunk - 1);
      const int64_t first = I;
      for (; I <= chunk_end; ++I) {
        steps.Check();
        ShowBlock(con, moving, ProgressPercent(I, A));
      }
      dos.COPYBLOCKS(S, D, (I - first) * kBlock);
    }

    steps.Check();
    const int64_t remainder = length % kBlock;
    if (remainder != 0) {
      ShowLastBlock(con, moving);
      dos.COPYBLOCKS(S, D, remainder);
    }

    steps.Check();
    // A source written to under the copy would give a copy that is neither
    // the old file nor the new one.
    dos.STILLSAME(S, seen, SOURCE);
    dos.SETFILESTAMP(D, seen.written);
  } catch (const RunError& error) {
    FailCopy(error, SOURCE, DEST);
  }
  return copy;
}

void FILECOPY(const std::string& SOURCE, const std::string& DEST, DosFiles& dos, Console& con,
              Steps& steps) {
  const FileInfo source = dos.FILEINFO(SOURCE);
  if (source.kind == FileInfo::Kind::Absent)
    Fail(Err::FileNotFound, "cannot copy " + SOURCE + " to " + DEST, "it is not there");
  PREPARECOPY(SOURCE, DEST, source.seen, dos, con, steps)->Commit();
}

}  // namespace vostrel
