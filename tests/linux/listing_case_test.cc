// A whole run beside a file whose name differs from the listing's only in
// case, which only a host that tells the two apart can hold.
#include "testing/scenario.h"

namespace vostrel {
namespace {

using ListingCaseTest = Scenario;

// The listing is TICINFO.DAT exactly; a ticinfo.dat beside it is another's
// file, neither written nor deleted.
TEST_F(ListingCaseTest, AnotherCaseOfTheListingsNameIsLeftAlone) {
  Pair("a.tic", "A.ZIP");
  dir_.Make("ticinfo.dat", "someone's own file");
  ProgramResult r = RunCopy();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("ticinfo.dat"), "someone's own file");
  EXPECT_FALSE(Listed());
  EXPECT_TRUE(dir_.Exists("out/a.tic"));

  Pair("b.tic", "B.ZIP");
  dir_.Make("TICINFO.DAT", "a listing an earlier run left");
  r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir_.Read("ticinfo.dat"), "someone's own file");
  EXPECT_FALSE(Listed());
  EXPECT_TRUE(dir_.Exists("out/b.tic"));
}

}  // namespace
}  // namespace vostrel
