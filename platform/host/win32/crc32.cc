#include "platform/host/crc32.h"

#include <windows.h>

#include <algorithm>

// ntdll's CRC-32, the same as zlib's; its import library has it, its headers
// do not declare it.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

namespace vostrel {

uint32_t Crc32(uint32_t crc, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const BYTE*>(data);
  while (size > 0) {
    const auto piece = static_cast<INT>(std::min<std::size_t>(size, 1u << 30));
    crc = RtlComputeCrc32(crc, bytes, piece);
    bytes += piece;
    size -= static_cast<std::size_t>(piece);
  }
  return crc;
}

}  // namespace vostrel
