// Two pairs of one run never meet under one name in TODIR: on a host whose
// names keep their case, a.zip and A.ZIP are two files in FROMDIR, but a copy
// of the second would replace the first in TODIR's eyes.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fake_host.h"
#include "testing/in_process_run.h"
#include "testing/test_files.h"
#include "testing/tickets.h"

namespace vostrel {
namespace {

class PlacedNamesTest : public InProcessRun<> {};

TEST_F(PlacedNamesTest, ACopyThatWouldReplaceAFileThisRunPlacedStaysWithAWord) {
  root_.Make("in/a.tic", TicketText("A.ZIP"));
  root_.Make("in/A.ZIP", "upper");
  root_.Make("in/b.tic", TicketText("a.zip"));
  root_.Make("in/a.zip", "lower");
  FakeHost host;
  const Outcome end = RunInProcess(host, Args(/*rename=*/false));
  ASSERT_EQ(end.end, Outcome::End::Normal) << end.error_message;
  // Whichever pair came first moved; the other stays whole, and is counted so.
  EXPECT_EQ(end.moved, 1);
  EXPECT_EQ(end.left_waiting, 1);
  const std::string warnings = WarningsText(end);
  EXPECT_NE(warnings.find("its data file would replace "), std::string::npos) << warnings;
  EXPECT_NE(warnings.find(", which "), std::string::npos) << warnings;
  EXPECT_NE(warnings.find(" brought there in this run; left in place"), std::string::npos) << warnings;
  const bool upper_moved = root_.Exists("out/a.tic");
  EXPECT_EQ(root_.Exists("out/b.tic"), !upper_moved);
  EXPECT_EQ(root_.Exists("in/a.tic"), !upper_moved);
  EXPECT_EQ(root_.Exists("in/b.tic"), upper_moved);
  EXPECT_EQ(root_.Read(upper_moved ? "in/a.zip" : "in/A.ZIP"), upper_moved ? "lower" : "upper");
  EXPECT_EQ(root_.Read(upper_moved ? "out/A.ZIP" : "out/a.zip"), upper_moved ? "upper" : "lower");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_.At("out")), {}), 2);
}

}  // namespace
}  // namespace vostrel
