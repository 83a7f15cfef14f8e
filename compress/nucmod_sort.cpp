// Row ordering and column extraction for blocks of several records: the
// trailing-repeat cut, the stored order, the header planes and the
// gathering of columns.
//
// Stored order: rows sorted by a primary and a secondary 8-bit key, both
// descending, ties broken by the later record first. The keys depend on the
// spread D of the cut row lengths:
//   D > 255       high byte / low byte of the cut row length
//   1 <= D <= 255 cut row length - shortest / first record byte (0 if empty)
//   D = 0         last record byte / first record byte (0 / 0 if all empty)
// When neither key varies the rows keep record order (restore_order 0).
#include <algorithm>
#include <cstring>

#include "compress/nucmod_internal.h"

using zark::nuc::pack_length;
using zark::nuc::row_length;

namespace {

// Stable counting sort of the row indices in from by key, descending, into to.
void sort_descending(const uint8_t *from, uint8_t *to, const uint8_t *key, int32_t n)
{
    uint16_t start[256] = {};
    for (int32_t i = 0; i < n; ++i) ++start[key[i]];
    uint16_t pos = 0;
    for (int b = 255; b >= 0; --b) {
        const uint16_t c = start[b];
        start[b] = pos;
        pos = static_cast<uint16_t>(pos + c);
    }
    for (int32_t i = 0; i < n; ++i) to[start[key[from[i]]]++] = from[i];
}

} // namespace

extern "C" {

void zrksort(const RecordDescriptor *matrix, int32_t n, RecordDescriptor *sorted,
             int32_t *distances, int32_t *restore_order)
{
    if (matrix == nullptr || sorted == nullptr || distances == nullptr ||
        restore_order == nullptr || n < 2 || n > ZK_MAX_MATRIX_RECORDS)
        return;

    uint16_t cut[256];
    uint8_t rep[256];
    uint32_t lmin = 0xFFFF, lmax = 0;
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t len = row_length(matrix[k].length);
        const uint32_t t = zark::nuc::trailing_repeats(matrix[k].row, len);
        cut[k] = static_cast<uint16_t>(len - t);
        rep[k] = static_cast<uint8_t>(t);
        lmin = std::min<uint32_t>(lmin, cut[k]);
        lmax = std::max<uint32_t>(lmax, cut[k]);
    }

    const uint32_t spread = lmax - lmin;
    uint8_t primary[256], secondary[256];
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t *rec = matrix[k].row + 4;
        const uint32_t c = cut[k];
        if (spread > 255) {
            primary[k] = static_cast<uint8_t>(c >> 8);
            secondary[k] = static_cast<uint8_t>(c);
        } else if (spread >= 1) {
            primary[k] = static_cast<uint8_t>(c - lmin);
            secondary[k] = c > 4 ? rec[0] : 0;
        } else if (lmax >= 5) {
            primary[k] = rec[c - 5];
            secondary[k] = rec[0];
        } else {
            primary[k] = 0;
            secondary[k] = 0;
        }
    }
    const bool varies = std::any_of(primary + 1, primary + n, [&](uint8_t v) { return v != primary[0]; }) ||
                        std::any_of(secondary + 1, secondary + n, [&](uint8_t v) { return v != secondary[0]; });

    if (!varies) {
        for (int32_t k = 0; k < n; ++k) {
            sorted[k].length = pack_length(cut[k], 0, rep[k]);
            sorted[k].reserved = matrix[k].reserved;
            sorted[k].row = matrix[k].row;
        }
        *restore_order = 0;
    } else {
        // Stable counting sorts, least significant key first: index
        // descending, then secondary key, then primary key, each descending.
        uint8_t order[256], tmp[256];
        for (int32_t i = 0; i < n; ++i) order[i] = static_cast<uint8_t>(n - 1 - i);
        sort_descending(order, tmp, secondary, n);
        sort_descending(tmp, order, primary, n);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t k = order[i];
            sorted[i].length = pack_length(cut[k], k + 1, rep[k]);
            sorted[i].reserved = matrix[k].reserved;
            sorted[i].row = matrix[k].row;
        }
        *restore_order = 1;
    }

    for (int32_t i = 0; i + 1 < n; ++i)
        distances[i] = static_cast<int32_t>(reinterpret_cast<intptr_t>(sorted[i + 1].row) -
                                            reinterpret_cast<intptr_t>(sorted[i].row));
}

void zrkkmt(uint8_t *planes, const RecordDescriptor *sorted, int32_t n)
{
    if (planes == nullptr || sorted == nullptr || n < 1 || n > ZK_MAX_MATRIX_RECORDS) return;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t field = sorted[i].length;
        planes[i] = static_cast<uint8_t>(field >> 8);
        planes[n + i] = static_cast<uint8_t>(field);
        planes[2 * n + i] = static_cast<uint8_t>(field >> 16);
        planes[3 * n + i] = static_cast<uint8_t>(field >> 24);
    }
}

void zrkklsp(uint8_t *slices, const uint8_t *last_row_column, const int32_t *distances, int32_t r)
{
    if (slices == nullptr || last_row_column == nullptr || r < 1 || r > ZK_MAX_MATRIX_RECORDS) return;
    if (r > 1 && distances == nullptr) return;
    const uint8_t *p = last_row_column;
    std::memcpy(slices + 8 * (r - 1), p, 8);
    for (int32_t i = r - 2; i >= 0; --i) {
        p -= distances[i];
        std::memcpy(slices + 8 * i, p, 8);
    }
}

void zrkkcol(uint8_t *dest, const uint8_t *slice_byte, int32_t r)
{
    if (dest == nullptr || slice_byte == nullptr || r < 1 || r > ZK_MAX_MATRIX_RECORDS) return;
    for (int32_t i = 0; i < r; ++i) dest[i] = slice_byte[8 * i];
}

} // extern "C"
