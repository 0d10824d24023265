#include <gtest/gtest.h>

#include <vector>

#include "transfer/filecopy.h"

namespace vostrel {
namespace {

TEST(ProgressPercentTest, MatchesTheTableForOneToSevenBlocks) {
  const std::vector<std::vector<int64_t>> table = {
      {100},
      {50, 100},
      {33, 66, 100},
      {25, 50, 75, 100},
      {20, 40, 60, 80, 100},
      {16, 33, 50, 66, 83, 100},
      {14, 28, 42, 57, 71, 85, 100},
  };
  for (int32_t blocks = 1; blocks <= 7; ++blocks) {
    SCOPED_TRACE(blocks);
    for (int32_t block = 1; block <= blocks; ++block)
      EXPECT_EQ(ProgressPercent(block, blocks), table[blocks - 1][block - 1]) << block;
  }
}

TEST(ProgressPercentTest, TheSmallConstantLiftsNearWholeValues) {
  EXPECT_EQ(ProgressPercent(29, 100), 29);  // 0.29 * 100 falls just short of 29 without it
  EXPECT_EQ(ProgressPercent(2, 201), 1);    // 0.995 and above goes up
  EXPECT_EQ(ProgressPercent(1, 201), 0);
  EXPECT_EQ(ProgressPercent(174762, 174762), 100);  // a 2 GiB file's last block
  // Files past 2 GiB count their blocks in 64 bits.
  const int64_t blocks = (int64_t{5} << 30) / 12288;
  EXPECT_EQ(ProgressPercent(blocks / 2, blocks), 50);
  EXPECT_EQ(ProgressPercent(blocks, blocks), 100);
}

}  // namespace
}  // namespace vostrel
