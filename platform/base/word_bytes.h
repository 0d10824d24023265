#pragma once

#include <cstdint>

namespace vostrel {

// Tests on eight bytes at once, for the loops that skip runs of plain text a
// word at a time and look byte by byte only at a word that holds one of
// interest. Each answer is exact for the word as a whole (which byte set it
// off is not told), whatever the byte order.

inline constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// True when a byte of `word` is below `limit` (at most 128): subtracting
// `limit` from such a byte borrows into its top bit, which it did not have.
inline bool WordHasByteBelow(uint64_t word, uint8_t limit) {
  return ((word - kEveryByte * limit) & ~word & (kEveryByte * 0x80)) != 0;
}

// True when a byte of `word` is below 32, as every control byte but DEL is.
inline bool WordHasByteBelow32(uint64_t word) { return WordHasByteBelow(word, 32); }

// True when a byte of `word` is DEL (127): that byte alone turns to zero.
inline bool WordHasDel(uint64_t word) { return WordHasByteBelow(word ^ (kEveryByte * 0x7F), 1); }

}  // namespace vostrel
