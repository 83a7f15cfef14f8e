// Shared by the nucdcm fuzz targets and their seed makers: the layout of
// one fuzz input and the decoding of it through nucdcm.
//
// byte 0: bit 0 character set (1 ASCII), bit 1 restore_order, bits 2-3 the
//         block size (2048, 8192, 32768, 65536)
// byte 1: record count (0 counts as 255)
// rest:   the compressed block
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "container/zrkmod_buffer.h"
#include "nucmod.h"

namespace nucfuzz {

inline constexpr uint32_t kSizes[4] = {2048, 8192, 32768, 65536};

inline std::vector<uint8_t> make_input(int32_t charset, int32_t restore_order, int size_index,
                                       int32_t nrec, const uint8_t *block, size_t len)
{
    std::vector<uint8_t> in;
    in.push_back(static_cast<uint8_t>((charset & 1) | (restore_order ? 2 : 0) | (size_index << 2)));
    in.push_back(static_cast<uint8_t>(nrec));
    in.insert(in.end(), block, block + len);
    return in;
}

// Decodes one input with a handle of the method; reads every restored
// record back so that the sanitizers see each byte handed out.
inline void run(int32_t method, const uint8_t *data, size_t size)
{
    if (size < 2) return;
    const int32_t charset = data[0] & 1;
    const int32_t restore_order = (data[0] >> 1) & 1;
    const uint32_t s = kSizes[(data[0] >> 2) & 3];
    const int32_t nrec = data[1] == 0 ? 255 : data[1];

    static zark::BlockBuffer buffers[4];
    zark::BlockBuffer &buf = buffers[(data[0] >> 2) & 3];
    if (buf.layout() == zark::BufferLayout::None && !buf.allocate_matrix(s, 255)) return;

    const size_t len = std::min(size - 2, buf.compressed_capacity());
    std::memcpy(buf.compressed_area(), data + 2, len);

    void *slot = nullptr;
    int32_t rc = 0, mode = ZK_OPEN_READ, show = 0, cs = charset, m = method;
    nucopn(&slot, &rc, &mode, &m, &cs, &show);
    if (rc != 0) return;
    int32_t blocklen = static_cast<int32_t>(len);
    nucdcm(&slot, &rc, &blocklen, buf.compressed_area(), &restore_order, &nrec, buf.matrix());
    if (rc == 0) {
        uint32_t sum = 0;
        buf.begin_read(static_cast<uint32_t>(nrec));
        while (buf.has_next()) {
            zark::RecordView v = buf.next_record();
            for (uint8_t b : v.bytes) sum += b;
        }
        volatile uint32_t sink = sum;
        (void)sink;
    }
    int32_t t = 0;
    nuccls(&slot, &rc, &t);
}

} // namespace nucfuzz
