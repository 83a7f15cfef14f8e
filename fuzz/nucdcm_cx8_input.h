// Input layout shared by the nucdcm cx8 fuzz target and its seed maker:
//   byte 0  bits 0-1 block size (2048, 4096, 16384, 65536), bit 2
//           character set, bit 7 record count taken as a signed value x 3
//   byte 1  record count
//   byte 2  restore_order (signed)
//   rest    the block
#pragma once

#include <cstdint>

namespace nucfuzz {

inline constexpr uint32_t kBlockSizes[4] = {2048, 4096, 16384, 65536};
inline constexpr size_t kPrefix = 3;

inline uint8_t prefix0(uint32_t size_index, int32_t charset)
{
    return static_cast<uint8_t>((size_index & 3) | (charset ? 4 : 0));
}

} // namespace nucfuzz
