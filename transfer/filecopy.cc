#include "transfer/filecopy.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/console.h"
#include "platform/dosfiles.h"
#include "platform/errors.h"
#include "transfer/paths.h"
#include "transfer/steps.h"

namespace vostrel {

namespace {

constexpr int32_t kBlock = 12288;
// Blocks moved by one host call: the progress line still shows every block,
// but the data moves in larger pieces, which costs far fewer system calls.
constexpr int32_t kBlocksPerChunk = 64;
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

// Removes the hidden copy unless it was committed, whatever ends the copy.
class TempGuard {
 public:
  TempGuard(DosFiles& dos, int n) : dos_(dos), n_(n) {}
  ~TempGuard() {
    if (!committed_) dos_.DISCARDTEMP(n_);
  }
  void Committed() { committed_ = true; }

 private:
  DosFiles& dos_;
  int n_;
  bool committed_ = false;
};

// DEST's last part takes the source's spelling when the two differ only in
// case, as a rename would keep it.
std::string DestinationName(DosFiles& dos, const std::string& SOURCE, const std::string& DEST) {
  std::string source_name = LastPart(dos.FILEINFO(SOURCE).host_path);
  if (EqualIgnoringCase(source_name, TrimTrailingBlanks(LastPart(DEST))))
    return DirectoryPart(DEST) + source_name;
  return DEST;
}

}  // namespace

int64_t ProgressPercent(int32_t I, int32_t A) {
  const double half_hundredth = static_cast<double>(0.005f);
  return static_cast<int64_t>(
      std::floor(static_cast<double>(I) / static_cast<double>(A) * 100.0 + half_hundredth));
}

void FILECOPY(const std::string& SOURCE, const std::string& DEST, DosFiles& dos, Console& con,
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
  dos.OPENBINARY(SOURCE, S);
  const int D = dos.FREEFILENUMBER();
  dos.OPENTEMP(target, D);
  TempGuard guard(dos, D);

  steps.Check();
  const int64_t length = dos.FILELENGTH(S);
  if (length > INT32_MAX)
    Fail(Err::Overflow, "cannot copy " + SOURCE, "it is larger than 2147483647 bytes");
  const int32_t A = static_cast<int32_t>(length / kBlock);
  const std::string moving = "Moving " + SOURCE + " to " + DEST + "       ";
  for (int32_t I = 1; I <= A;) {
    const int32_t chunk_end = static_cast<int32_t>(std::min<int64_t>(A, int64_t{I} + kBlocksPerChunk - 1));
    const int32_t first = I;
    for (; I <= chunk_end; ++I) {
      steps.Check();
      ShowBlock(con, moving, ProgressPercent(I, A));
    }
    dos.COPYBLOCKS(S, D, int64_t{I - first} * kBlock);
  }

  steps.Check();
  // A source that changes under the copy would give a copy that is neither
  // the old file nor the new one.
  if (dos.FILELENGTH(S) != length)
    Fail(Err::PathFileAccessError, "cannot copy " + SOURCE, "it changed while it was copied");
  const int32_t remainder = static_cast<int32_t>(length % kBlock);
  if (remainder != 0) {
    ShowLastBlock(con, moving);
    dos.COPYBLOCKS(S, D, remainder);
  }

  steps.Check();
  dos.SETFILESTAMP(D, dos.GETFILESTAMP(S));
  dos.COMMITTEMP(D, S, target);
  guard.Committed();
  dos.CLOSEFILE(S);
}

}  // namespace vostrel
