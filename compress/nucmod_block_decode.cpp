// Block decoders of the record-matrix block format (cx8 and vr8: nudcx8;
// cx7: nudcx7): rebuild the descriptors and rows of a block in the record
// matrix.
//
// Every length, count and position read from the block is checked before
// it is used: segments must lie inside the block, rows must fit the row
// area of the block buffer (its size S is taken from the layout: the
// compressed-block area starts right behind the S bytes of rows), every
// column of the longest row must be delivered, and original positions
// must be a permutation of 1..n. Segments are decoded into a scratch area
// with room for the slack a segment decoder may write, or straight into a
// row where the row still has that much room.
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "compress/nucmod_internal.h"

namespace {

using namespace zark::nuc;

struct SegmentReader {
    const NucControl *nuc;
    const uint8_t *pos;
    const uint8_t *end;

    bool at_end() const { return pos >= end; }

    // Decodes the next segment into dst, which has room for kScratchBytes.
    int32_t next(uint8_t *dst, uint32_t &len)
    {
        if (end - pos < 2) return ZK_NUC_DAMAGED;
        const size_t m = size_t{pos[0]} << 8 | pos[1];
        if (m > static_cast<size_t>(end - pos) - 2) return ZK_NUC_DAMAGED;
        int32_t r = 0;
        uint16_t out = 0;
        nuc->segment_decoder(pos + 2, static_cast<uint16_t>(m), nuc->blank_code,
                             nuc->digit_zero_code, nuc->decoder_tables, dst, &r, &out);
        pos += m + 2;
        if (r != 0) return r;
        if (out > kChunkMax) return ZK_NUC_DAMAGED;
        len = out;
        return 0;
    }
};

// The count header bytes of a row-header segment of len decoded bytes;
// false when it has the wrong size. cx7 carries each byte as a high-nibble
// letter (first half) and a low-nibble letter (second half); a byte that is
// no nibble letter counts as 0.
template <bool Letters>
bool header_bytes(const NucControl *nuc, const uint8_t *s, uint32_t len, uint32_t count,
                  uint8_t *out)
{
    if constexpr (Letters) {
        if (len != 2 * count) return false;
        const uint8_t *high = nuc->decoder_tables;
        const uint8_t *low = nuc->decoder_tables + 256;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(high[s[i]] | low[s[count + i]]);
    } else {
        (void)nuc;
        if (len != count) return false;
        std::memcpy(out, s, count);
    }
    return true;
}

inline uint32_t row_width(uint32_t len, uint32_t repeats) { return (len + repeats + 3) & ~3u; }

#if defined(__x86_64__)
// Eight columns of eight rows: column m holds the rows' bytes at
// src + m * stride; each row gets its eight bytes at offset at.
inline void transpose8(const uint8_t *src, uint32_t stride, uint8_t *const *rows, uint32_t at)
{
    const auto col = [src, stride](uint32_t m) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + m * stride));
    };
    const __m128i t01 = _mm_unpacklo_epi8(col(0), col(1));
    const __m128i t23 = _mm_unpacklo_epi8(col(2), col(3));
    const __m128i t45 = _mm_unpacklo_epi8(col(4), col(5));
    const __m128i t67 = _mm_unpacklo_epi8(col(6), col(7));
    const __m128i lo03 = _mm_unpacklo_epi16(t01, t23), hi03 = _mm_unpackhi_epi16(t01, t23);
    const __m128i lo47 = _mm_unpacklo_epi16(t45, t67), hi47 = _mm_unpackhi_epi16(t45, t67);
    const __m128i r[4] = {_mm_unpacklo_epi32(lo03, lo47), _mm_unpackhi_epi32(lo03, lo47),
                          _mm_unpacklo_epi32(hi03, hi47), _mm_unpackhi_epi32(hi03, hi47)};
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(rows[2 * i] + at), r[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(rows[2 * i + 1] + at), _mm_srli_si128(r[i], 8));
    }
}
#endif

template <bool Letters>
int32_t decode_one(SegmentReader &rd, RecordDescriptor *matrix, size_t row_area)
{
    alignas(16) uint8_t scratch[kScratchBytes];
    uint32_t len = 0;
    if (int32_t r = rd.next(scratch, len); r != 0) return r;
    uint8_t h[4];
    if (!header_bytes<Letters>(rd.nuc, scratch, len, 4, h)) return ZK_NUC_BAD_ONE_HEADER;

    const uint32_t cut = uint32_t{h[0]} << 8 | h[1];
    const uint32_t repeats = h[3];
    const uint32_t width = row_width(cut, repeats);
    if (cut < 4 || (repeats > 0 && cut < 5) || cut + repeats > 0xFFFF || width > row_area)
        return ZK_NUC_BAD_ONE_HEADER;

    uint8_t *row = reinterpret_cast<uint8_t *>(matrix) + ZK_MATRIX_HEADER_BYTES;
    matrix[0].row = row;
    matrix[0].length = pack_length(cut, 0, repeats);

    const uint32_t need = cut - 4;
    uint32_t filled = 0;
    while (filled < need) {
        uint8_t *dst = row + 4 + filled;
        const bool direct = width - (4 + filled) >= kScratchBytes;
        if (int32_t r = rd.next(direct ? dst : scratch, len); r != 0) return r;
        if (len > need - filled) return ZK_NUC_DAMAGED;
        if (!direct) std::memcpy(dst, scratch, len);
        filled += len;
    }
    if (repeats > 0) std::memset(row + cut, row[cut - 1], repeats);
    matrix[0].length = pack_length(cut + repeats, 0, 0);
    return 0;
}

template <bool Letters>
int32_t decode_many(SegmentReader &rd, int32_t restore_order, uint32_t n,
                    RecordDescriptor *matrix, size_t row_area)
{
    alignas(16) uint8_t scratch[kScratchBytes];
    uint32_t len = 0;
    if (int32_t r = rd.next(scratch, len); r != 0) return r;
    uint8_t planes[4 * 255];
    if (!header_bytes<Letters>(rd.nuc, scratch, len, 4 * n, planes)) return ZK_NUC_DAMAGED;
    zrkdspi(matrix, planes, static_cast<uint16_t>(n));

    // Place the rows: cut row lengths never increase, and all rows with
    // room for their trailing repeats fit the row area.
    uint32_t cut[256];
    uint32_t width[256];
    uint8_t *rows[256];
    uint32_t limit = kFirstCutLimit;
    size_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t field = matrix[i].length;
        const uint32_t len_i = row_length(field);
        const uint32_t rep_i = repeat_count(field);
        if (len_i > limit || len_i < 4 || (rep_i > 0 && len_i < 5)) return ZK_NUC_DAMAGED;
        limit = len_i;
        cut[i] = len_i;
        width[i] = row_width(len_i, rep_i);
        total += width[i];
        if (total > row_area) return ZK_NUC_DAMAGED;
    }
    uint8_t *addr = reinterpret_cast<uint8_t *>(matrix) + ZK_MATRIX_HEADER_BYTES;
    for (uint32_t i = 0; i < n; ++i) {
        matrix[i].row = addr;
        rows[i] = addr;
        addr += width[i];
    }

    // Walk the columns: each segment holds whole columns, column 5 first;
    // column c has one byte for each of the first k rows that reach it.
    const uint32_t longest = row_length(matrix[0].length); // cut[0]
    if (longest > 4) {
        uint32_t col = 4;
        uint32_t k = n;
        while (!rd.at_end()) {
            if (int32_t r = rd.next(scratch, len); r != 0) return r;
            uint32_t used = 0;
            while (used < len) {
                ++col;
                while (k > 0 && cut[k - 1] < col) --k;
                if (k == 0 || used + k > len) return ZK_NUC_COLUMNS;
                if (cut[k - 1] >= col + 7 && used + 8 * k <= len) {
                    // Eight whole columns that the same k rows reach: one
                    // 8-byte store per row.
                    const uint8_t *src = scratch + used;
                    const uint32_t at = col - 1;
                    uint32_t j = 0;
#if defined(__x86_64__)
                    for (; j + 8 <= k; j += 8) transpose8(src + j, k, rows + j, at);
#endif
                    for (; j < k; ++j) {
                        const uint8_t *c = src + j;
                        const uint64_t v = uint64_t{c[0]} | uint64_t{c[k]} << 8 |
                                           uint64_t{c[2 * k]} << 16 | uint64_t{c[3 * k]} << 24 |
                                           uint64_t{c[4 * k]} << 32 | uint64_t{c[5 * k]} << 40 |
                                           uint64_t{c[6 * k]} << 48 | uint64_t{c[7 * k]} << 56;
                        std::memcpy(rows[j] + at, &v, 8);
                    }
                    used += 8 * k;
                    col += 7;
                    continue;
                }
                const uint8_t *src = scratch + used;
                const uint32_t at = col - 1;
                for (uint32_t j = 0; j < k; ++j) rows[j][at] = src[j];
                used += k;
            }
        }
        // A short block must not leave bytes of an earlier block in a row.
        if (col != longest) return ZK_NUC_COLUMNS;
    }

    // Trailing repeats, then record order.
    if (restore_order != 0) {
        bool seen[256] = {};
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t pos = original_position(matrix[i].length);
            if (pos == 0 || pos > n || seen[pos]) return ZK_NUC_POSITION;
            seen[pos] = true;
        }
        RecordDescriptor work[256];
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t field = matrix[i].length;
            const uint32_t rep_i = repeat_count(field);
            if (rep_i > 0) std::memset(rows[i] + cut[i], rows[i][cut[i] - 1], rep_i);
            RecordDescriptor &w = work[original_position(field)];
            w = matrix[i];
            w.length = pack_length(cut[i] + rep_i, 0, 0);
        }
        for (uint32_t i = 0; i < n; ++i) matrix[i] = work[i + 1];
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t rep_i = repeat_count(matrix[i].length);
            if (rep_i > 0) std::memset(rows[i] + cut[i], rows[i][cut[i] - 1], rep_i);
            matrix[i].length = pack_length(cut[i] + rep_i, 0, 0);
        }
    }
    return 0;
}

template <bool Letters>
void decode_block(NucControl *nuc, int32_t *rc, const int32_t *blocklen, const uint8_t *in,
                  const int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix)
{
    if (rc == nullptr) return;
    if (nuc == nullptr || nuc->segment_decoder == nullptr || blocklen == nullptr || in == nullptr ||
        restore_order == nullptr || nrec == nullptr || matrix == nullptr) {
        *rc = -1;
        return;
    }
    const int64_t row_area = row_area_from_layout(matrix, in);
    if (row_area < 0 || *nrec < 1 || *nrec > ZK_MAX_MATRIX_RECORDS || *blocklen < 0 ||
        *blocklen > row_area + row_area / 8) {
        *rc = ZK_NUC_DAMAGED;
        return;
    }
    const size_t rows = static_cast<size_t>(row_area);
    SegmentReader rd{nuc, in, in + *blocklen};
    *rc = *nrec == 1 ? decode_one<Letters>(rd, matrix, rows)
                     : decode_many<Letters>(rd, *restore_order, static_cast<uint32_t>(*nrec), matrix, rows);
}

} // namespace

extern "C" {

void nudcx8(NucControl *nuc, int32_t *rc, const int32_t *blocklen, const uint8_t *in,
            const int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix)
{
    decode_block<false>(nuc, rc, blocklen, in, restore_order, nrec, matrix);
}

void nudcx7(NucControl *nuc, int32_t *rc, const int32_t *blocklen, const uint8_t *in,
            const int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix)
{
    decode_block<true>(nuc, rc, blocklen, in, restore_order, nrec, matrix);
}

} // extern "C"
