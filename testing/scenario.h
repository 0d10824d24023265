#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/dir_lock.h"
#include "testing/run_program.h"
#include "testing/test_files.h"
#include "testing/tickets.h"

namespace vostrel {

// The names in the directory `dir`, sorted, without the run lock's own files,
// which a host that locks no directory (Win32) keeps beside the pairs.
inline std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names = SortedNames(dir);
  std::erase_if(names, [](const std::string& name) { return name == kLockFileName || name == kWaitFileName; });
  return names;
}

// A whole run in a temporary directory: `in` and `out` below it, the program
// run with that directory as its current one (where TICINFO.DAT goes).
class Scenario : public ::testing::Test {
 public:
  Scenario() {
    dir_.MakeDir("in");
    dir_.MakeDir("out");
  }

  std::string In(const std::string& name = "") const { return dir_.At("in/" + name); }
  std::string Out(const std::string& name = "") const { return dir_.At("out/" + name); }

  // A ticket in `in` naming `data_file`, and that data file with `size`
  // bytes (none when size is negative).
  void Pair(const std::string& ticket, const std::string& data_file, long size = 4096) {
    dir_.Make("in/" + ticket, TicketText(data_file));
    if (size >= 0) dir_.Make("in/" + data_file, DataBytes(static_cast<size_t>(size), seed_++));
  }

  ProgramResult Run(const std::vector<std::string>& args, ProgramOptions options = {}) {
    options.cwd = dir_.Path();
    return RunVostrel(args, options);
  }
  // Moves in to out by rename: both absolute, so both begin with "/t".
  ProgramResult RunRename() { return Run({In(), Out()}); }
  // Relative "in" and "out" differ in their first two characters: copies.
  ProgramResult RunCopy() { return Run({"in", "out"}); }

  bool Listed() const { return dir_.Exists("TICINFO.DAT"); }

  // The tickets t0.tic, t1.tic ... that named each of `names` in turn all
  // stayed in `in`, each with a warning of the run that says what it named.
  void ExpectTicketsStayedWithAWord(const ProgramResult& r, const std::vector<std::string>& names) const {
    for (std::size_t k = 0; k < names.size(); ++k) {
      SCOPED_TRACE(names[k]);
      EXPECT_TRUE(dir_.Exists("in/t" + std::to_string(k) + ".tic"));
      EXPECT_NE(r.err.find("t" + std::to_string(k) + ".tic: names"), std::string::npos) << r.err;
    }
  }

  // The names in the directory `relative`, as NamesIn gives them.
  std::vector<std::string> Names(const std::string& relative) const { return NamesIn(dir_.At(relative)); }

  TempDir dir_;
  unsigned seed_ = 1;
};

}  // namespace vostrel
