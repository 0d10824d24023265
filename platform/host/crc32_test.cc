#include "platform/host/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace vostrel {
namespace {

// The check value every CRC-32 of this kind gives, whole and in pieces, and
// for nothing at all.
TEST(Crc32Test, GivesTheStandardCheckValueWholeAndInPieces) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32(0, text.data(), text.size()), 0xCBF43926u);
  uint32_t crc = 0;
  for (char c : text) crc = Crc32(crc, &c, 1);
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
  const std::string zeros(100000, '\0');
  EXPECT_EQ(Crc32(0, zeros.data(), zeros.size()), Crc32(Crc32(0, zeros.data(), 60000), zeros.data(), 40000));
}

}  // namespace
}  // namespace vostrel
