// A whole run under a file-size limit (POSIX's RLIMIT_FSIZE, ulimit -f).
#include "testing/scenario.h"

namespace vostrel {
namespace {

using FileSizeLimitTest = Scenario;

// A file-size limit (ulimit -f) below the data file's size: the copy's write
// past it fails as a full disk, the temporary copy goes, and the pair stays.
TEST_F(FileSizeLimitTest, AFileSizeLimitIsAFullDiskWithTheCopyRemoved) {
  Pair("a.tic", "BIG.ZIP", 1 << 20);
  const std::string data = dir_.Read("in/BIG.ZIP");
  ProgramOptions options;
  options.file_size_limit = 256 * 1024;
  ProgramResult r = Run({"in", "out"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 61) << r.err;
  EXPECT_NE(r.err.find("File too large (error 61, Disk full)"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.Read("in/BIG.ZIP"), data);
  EXPECT_TRUE(dir_.Exists("in/a.tic"));
  const std::vector<std::string> left = SortedNames(Out());
  EXPECT_TRUE(left.empty()) << left.front();  // no temporary copy, nothing under a final name

  ProgramResult again = RunCopy();  // without the limit
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(dir_.Read("out/BIG.ZIP"), data);
}

}  // namespace
}  // namespace vostrel
