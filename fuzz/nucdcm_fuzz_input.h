// Shared by the nucdcm fuzz targets of cx8, cx7 and vr8 and their seed
// makers: the layout of one fuzz input and what is checked of it.
//
//   byte 0  bits 0-1 block size (2048, 4096, 16384, 65536), bit 2
//           character set (1 ASCII), bit 7 record count taken as a signed
//           value x 3
//   byte 1  record count
//   byte 2  restore_order (signed)
//   rest    the block
//
// Arbitrary blocks, record counts and restore_order values go through
// nucdcm. Whatever it accepts must be a block in every sense: the records
// lie inside the row area, they do not depend on what the row area held
// before (decoding twice over different garbage gives the same records),
// and they survive being compressed and restored again. Whatever it
// refuses gets one of the method layer's decoding codes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/zrkmod_buffer.h"
#include "nucmod.h"

namespace nucfuzz {

inline constexpr uint32_t kBlockSizes[4] = {2048, 4096, 16384, 65536};
inline constexpr size_t kPrefix = 3;

inline uint8_t prefix0(uint32_t size_index, int32_t charset)
{
    return static_cast<uint8_t>((size_index & 3) | (charset ? 4 : 0));
}

using Records = std::vector<std::vector<uint8_t>>;

// A handle of one method and character set for both directions, opened
// once per fuzz process.
inline void **handle(int32_t method, int32_t charset)
{
    static void *slots[3][2] = {};
    void *&slot = slots[method][charset];
    if (slot == nullptr) {
        int32_t rc = 0, mode = ZK_OPEN_UPDATE, m = method, cs = charset, show = 0;
        nucopn(&slot, &rc, &mode, &m, &cs, &show);
        if (rc != 0) std::abort();
    }
    return &slot;
}

inline zark::BlockBuffer &buffer(uint32_t index)
{
    static zark::BlockBuffer bufs[4];
    if (bufs[index].layout() == zark::BufferLayout::None &&
        !bufs[index].allocate_matrix(kBlockSizes[index], 255))
        std::abort();
    return bufs[index];
}

// Decodes the block held in buf's compressed area over rows filled with
// fill; returns the rc and the records.
inline int32_t decode(void **slot, zark::BlockBuffer &buf, int32_t len, int32_t ro, int32_t n,
                      uint8_t fill, Records &out)
{
    std::memset(buf.rows(), fill, buf.block_size());
    std::memset(buf.matrix(), fill, ZK_MATRIX_HEADER_BYTES);
    int32_t rc = 12345;
    nucdcm(slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    out.clear();
    if (rc != 0) return rc;
    buf.begin_read(static_cast<uint32_t>(n));
    while (buf.has_next()) {
        const zark::RecordView v = buf.next_record();
        if (v.rc != 0) std::abort(); // a descriptor outside the row area
        out.emplace_back(v.bytes.begin(), v.bytes.end());
    }
    return 0;
}

inline bool decoding_code(int32_t rc)
{
    return rc == 60 || rc == 61 || rc == 62 || rc == 65 || rc == 66 || rc == 69 ||
           (rc >= 70 && rc <= 74);
}

inline void run(int32_t method, const uint8_t *data, size_t size)
{
    if (size < kPrefix) return;
    void **slot = handle(method, (data[0] >> 2) & 1);
    const int32_t n = (data[0] & 0x80) ? static_cast<int8_t>(data[1]) * 3 : data[1];
    const int32_t ro = static_cast<int8_t>(data[2]);

    zark::BlockBuffer &buf = buffer(data[0] & 3);
    size_t len = size - kPrefix;
    if (len > buf.compressed_capacity()) len = buf.compressed_capacity();
    std::memcpy(buf.compressed_area(), data + kPrefix, len);

    Records first, second;
    const int32_t rc = decode(slot, buf, static_cast<int32_t>(len), ro, n, 0x00, first);
    if (rc != 0) {
        if (!decoding_code(rc)) std::abort();
        return;
    }
    if (n < 1 || n > 255) std::abort();
    if (decode(slot, buf, static_cast<int32_t>(len), ro, n, 0xFF, second) != 0 || first != second)
        std::abort(); // the records depend on stale bytes

    // Compress the records again (rows back to back in a large buffer,
    // whatever their lengths) and restore them once more.
    static zark::BlockBuffer big;
    if (big.layout() == zark::BufferLayout::None && !big.allocate_matrix(262144, 255)) std::abort();
    uint8_t *cursor = big.rows();
    for (size_t i = 0; i < first.size(); ++i) {
        big.matrix()[i].length = static_cast<uint32_t>(first[i].size() + 4);
        big.matrix()[i].row = cursor;
        if (!first[i].empty()) std::memcpy(cursor + 4, first[i].data(), first[i].size());
        cursor += first[i].size() + 4;
    }
    big.matrix()[first.size()].row = cursor;
    int32_t rc2 = -2, blocklen = 0, ro2 = 1, n2 = n;
    nuccmp(slot, &rc2, &blocklen, big.compressed_area(), &ro2, &n2, big.matrix());
    if (rc2 != 0 || blocklen <= 0 || static_cast<size_t>(blocklen) > big.compressed_capacity())
        std::abort();
    if (decode(slot, big, blocklen, ro2, n2, 0x5A, second) != 0 || first != second) std::abort();
}

} // namespace nucfuzz
