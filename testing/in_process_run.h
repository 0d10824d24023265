#pragma once

// The program run inside the test's own process, through a host the test
// arranges (a FakeHost that fails, kills or counts calls).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host.h"
#include "testing/test_files.h"
#include "transfer/driver.h"

namespace vostrel {

// One run on the command line `args`, through `host`, with no stop
// arriving; its files are all closed when it returns.
Outcome RunInProcess(Host& host, const std::vector<std::string>& args);

// The run's warnings as one text, a line each, to search and to show.
std::string WarningsText(const Outcome& end);

// A fixture for such runs (Base: ::testing::Test or a TestWithParam): a
// temporary root with "in" and "out" below it, the current directory for as
// long as the test lives, so that TICINFO.DAT goes there.
template <class Base = ::testing::Test>
class InProcessRun : public Base {
 protected:
  InProcessRun() {
    root_.MakeDir("in");
    root_.MakeDir("out");
  }

  // The command line of a run by rename (both directories absolute, so
  // alike in their first two characters) or by copy ("in" and "out").
  std::vector<std::string> Args(bool rename) const {
    if (rename) return {root_.At("in"), root_.At("out")};
    return {"in", "out"};
  }

  TempDir root_;
  InDirectory in_root_{root_.Path()};
};

}  // namespace vostrel
