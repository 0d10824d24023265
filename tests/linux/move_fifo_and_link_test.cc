// Whole runs with what only POSIX gives a test: a FIFO and a symbolic link
// beside the tickets.
#include "testing/scenario.h"

namespace vostrel {
namespace {

using SpecialFileTest = Scenario;

TEST_F(SpecialFileTest, AFifoOrASymbolicLinkAsTheDataFileIsPassedOver) {
  dir_.Make("secret", "outside");
  ASSERT_TRUE(MakeFifo(In("PIPE")));
  ASSERT_TRUE(MakeSymlink("../secret", In("LINK")));
  dir_.Make("in/t0.tic", "File PIPE\r\n");
  dir_.Make("in/t1.tic", "File LINK\r\n");
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const char* ticket : {"t0.tic", "t1.tic"}) {
    EXPECT_TRUE(dir_.Exists(std::string("in/") + ticket)) << ticket;
    EXPECT_NE(r.err.find(std::string(ticket) + ": names"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir_.Read("secret"), "outside");
  EXPECT_TRUE(dir_.Exists("in/PIPE"));
  EXPECT_TRUE(dir_.Exists("in/LINK"));
  EXPECT_FALSE(dir_.Exists("out/LINK"));
}

}  // namespace
}  // namespace vostrel
