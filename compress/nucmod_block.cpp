// Block encoders of the record-matrix block format (cx8 and vr8: nuccx8;
// cx7: nuccx7). A block is a sequence of segments, each a 2-byte
// big-endian count of coded bytes followed by one chunk coded by the
// method's segment encoder; the row-header segment comes first.
//
// One record: its 4-byte row header, then its bytes (up to the cut) in
// chunks of 2048. Several records: the four header planes, then the
// columns 5, 6, ... of the rows in stored order, packed whole into chunks
// of at most 2047 bytes. cx7 writes the header bytes as nibble letters.
//
// The encoders only read the record matrix; the caller's descriptors and
// rows are left exactly as they were.
#include <algorithm>
#include <cstring>

#include "compress/nucmod_internal.h"

namespace {

using namespace zark::nuc;

// Codes chunks as segments at a moving write position.
struct SegmentWriter {
    NucSegmentEncoder encode;
    const uint8_t *table;
    uint8_t *pos;

    void put(const uint8_t *chunk, int32_t len)
    {
        uint16_t m = 0;
        encode(chunk, len, table, pos + 2, &m);
        pos[0] = static_cast<uint8_t>(m >> 8);
        pos[1] = static_cast<uint8_t>(m);
        pos += size_t{m} + 2;
    }
};

// Header bytes as nibble letters: the high-nibble letters of all bytes,
// then their low-nibble letters. Works in place on the first n bytes of
// area, which must hold 2n.
void to_nibble_letters(const NucControl *nuc, uint8_t *area, int32_t n)
{
    const uint8_t *high = nuc->encoder_tables;
    const uint8_t *low = nuc->encoder_tables + 256;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t b = area[i];
        area[n + i] = low[b];
        area[i] = high[b];
    }
}

template <bool Letters>
void encode_one(NucControl *nuc, SegmentWriter &w, int32_t *restore_order,
                const RecordDescriptor &d)
{
    *restore_order = 0;
    const uint32_t full = row_length(d.length);
    const uint32_t t = trailing_repeats(d.row, full);
    const uint32_t len = full - t;

    uint8_t header[8] = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 0,
                         static_cast<uint8_t>(t)};
    if constexpr (Letters) {
        to_nibble_letters(nuc, header, 4);
        w.put(header, 8);
    } else {
        (void)nuc;
        w.put(header, 4);
    }
    for (uint32_t off = 4; off < len; off += kChunkMax)
        w.put(d.row + off, static_cast<int32_t>(std::min<uint32_t>(kChunkMax, len - off)));
}

// Gathers 8 bytes from byte offset col of each of the first rows rows into
// slot i of slices, never reading behind a row's full length.
inline void gather_slices(uint8_t *slices, const RecordDescriptor *sorted, const uint32_t *full,
                          int32_t rows, uint32_t col)
{
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t *src = sorted[i].row + col;
        uint8_t *dst = slices + 8 * i;
        if (full[i] >= col + 8) {
            std::memcpy(dst, src, 8);
        } else {
            for (uint32_t t = 0, m = full[i] - col; t < m; ++t) dst[t] = src[t];
        }
    }
}

template <bool Letters>
void encode_many(NucControl *nuc, SegmentWriter &w, int32_t *restore_order, int32_t n,
                 const RecordDescriptor *matrix)
{
    RecordDescriptor sorted[256];
    int32_t distances[256];
    zrksort(matrix, n, sorted, distances, restore_order);

    alignas(16) uint8_t chunk[kScratchBytes];
    zrkkmt(chunk, sorted, n);
    if constexpr (Letters) {
        to_nibble_letters(nuc, chunk, 4 * n);
        w.put(chunk, 8 * n);
    } else {
        (void)nuc;
        w.put(chunk, 4 * n);
    }

    uint32_t cut[256], full[256];
    for (int32_t i = 0; i < n; ++i) {
        cut[i] = row_length(sorted[i].length);
        full[i] = cut[i] + repeat_count(sorted[i].length);
    }
    const uint32_t maxlen = cut[0];
    if (maxlen <= 4) return;

    alignas(16) uint8_t slices[256 * 8];
    uint32_t c = 4; // last column taken, counting from 1
    int32_t rows = n;
    int32_t fill = 0;
    while (c < maxlen) {
        while (cut[rows - 1] <= c) --rows;
        // Columns c+1 .. c+8 are the row bytes at offsets c .. c+7.
        gather_slices(slices, sorted, full, rows, c);
        const uint32_t k = std::min<uint32_t>(8, maxlen - c);
        for (uint32_t j = 0; j < k; ++j) {
            if (fill + rows > kColumnChunkMax) {
                w.put(chunk, fill);
                fill = 0;
            }
            zrkkcol(chunk + fill, slices + j, rows);
            fill += rows;
            ++c;
            while (rows > 0 && cut[rows - 1] <= c) --rows;
        }
    }
    if (fill > 0) w.put(chunk, fill);
}

template <bool Letters>
void encode_block(NucControl *nuc, int32_t *rc, int32_t *blocklen, uint8_t *out,
                  int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix)
{
    if (rc == nullptr) return;
    if (nuc == nullptr || blocklen == nullptr || out == nullptr || restore_order == nullptr ||
        nrec == nullptr || matrix == nullptr || nuc->segment_encoder == nullptr ||
        *nrec < 1 || *nrec > ZK_MAX_MATRIX_RECORDS) {
        *rc = -1;
        return;
    }
    for (int32_t i = 0; i < *nrec; ++i) {
        if (matrix[i].row == nullptr || row_length(matrix[i].length) < 4) {
            *rc = -1;
            return;
        }
    }
    *rc = 0;
    SegmentWriter w{nuc->segment_encoder, nuc->encoder_tables, out};
    if (*nrec == 1)
        encode_one<Letters>(nuc, w, restore_order, matrix[0]);
    else
        encode_many<Letters>(nuc, w, restore_order, *nrec, matrix);
    *blocklen = static_cast<int32_t>(w.pos - out);
}

} // namespace

extern "C" {

void nuccx8(NucControl *nuc, int32_t *rc, int32_t *blocklen, uint8_t *out,
            int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix)
{
    encode_block<false>(nuc, rc, blocklen, out, restore_order, nrec, matrix);
}

void nuccx7(NucControl *nuc, int32_t *rc, int32_t *blocklen, uint8_t *out,
            int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix)
{
    encode_block<true>(nuc, rc, blocklen, out, restore_order, nrec, matrix);
}

} // extern "C"
