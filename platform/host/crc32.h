#pragma once

#include <cstddef>
#include <cstdint>

namespace vostrel {

// The CRC-32 that tickets' Crc lines give (the one of zip and PNG), carried
// on over `size` more bytes: start with 0, feed the file's bytes in order.
// The host's own well-kept implementation does the work.
uint32_t Crc32(uint32_t crc, const void* data, std::size_t size);

}  // namespace vostrel
