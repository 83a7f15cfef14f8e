// Helpers shared by the nucmod source files (block coders, segment coders,
// sort and scatter). Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nucmod.h"

namespace zark::nuc {

// Record bytes of one chunk of a single record, and bytes of a column chunk.
inline constexpr int32_t kChunkMax = ZK_NUC_CHUNK_MAX;
inline constexpr int32_t kColumnChunkMax = 2047;

// Working area for one decoded segment. Segment decoders may write a little
// past their decoded count (the vr8 decoder up to 3 bytes, the cx7 decoder
// up to 32 bytes past 2048 before it rejects a segment); 64 bytes of slack
// cover both.
inline constexpr size_t kSegmentSlack = 64;
inline constexpr size_t kScratchBytes = kChunkMax + kSegmentSlack;

// The largest block size a block buffer is made for (the last BUFTAB size).
inline constexpr size_t kLargestBlockSize = ZK_BUFTAB_LARGEST;

// First cut row length a multi-record block may carry.
inline constexpr uint32_t kFirstCutLimit = 32769;

// The 32-bit length field of a RecordDescriptor inside a method call:
// row length in bits 0-15, original position in 16-23, trailing-repeat
// count in 24-31.
inline uint32_t row_length(uint32_t field) { return field & 0xFFFFu; }
inline uint32_t original_position(uint32_t field) { return (field >> 16) & 0xFFu; }
inline uint32_t repeat_count(uint32_t field) { return field >> 24; }
inline uint32_t pack_length(uint32_t len, uint32_t pos, uint32_t repeats)
{
    return (len & 0xFFFFu) | (pos & 0xFFu) << 16 | (repeats & 0xFFu) << 24;
}

// Length of the run of bytes equal to p[-1] that ends just before p,
// counting p[-1] itself, looking back no further than floor.
inline size_t run_back(const uint8_t *p, const uint8_t *floor)
{
    const uint8_t b = p[-1];
    const uint8_t *q = p - 1;
    while (q > floor && q[-1] == b) --q;
    return static_cast<size_t>(p - q);
}

// Trailing-repeat count T of a row of row length len (record length + 4):
// the record's last bytes that repeat its final byte, at most 254, counted
// inside the record's last 255 bytes; 0 when the last two bytes differ.
inline uint32_t trailing_repeats(const uint8_t *row, uint32_t len)
{
    if (len < 6) return 0;
    const uint8_t *rec = row + 4;
    const uint32_t m = len - 4;
    if (rec[m - 1] != rec[m - 2]) return 0;
    const uint32_t window = m < 255 ? m : 255;
    return static_cast<uint32_t>(run_back(rec + m, rec + m - window)) - 1;
}

// Size of the row area of the block buffer that holds matrix and in, taken
// from the layout: the compressed-block area starts right behind the S
// bytes of rows. Negative when in cannot lie in such a buffer.
inline int64_t row_area_from_layout(const RecordDescriptor *matrix, const uint8_t *in)
{
    const uintptr_t rows = reinterpret_cast<uintptr_t>(matrix) + ZK_MATRIX_HEADER_BYTES;
    const uintptr_t block = reinterpret_cast<uintptr_t>(in);
    if (block < rows || block - rows > kLargestBlockSize) return -1;
    return static_cast<int64_t>(block - rows);
}

} // namespace zark::nuc
