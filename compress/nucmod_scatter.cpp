// Header-plane and column scatter for blocks of several records: the four
// header planes are spread into the descriptors, and each decoded column is
// written into the rows that reach it, walking from the last such row back
// to the first by the row widths.
#include "compress/nucmod_internal.h"

extern "C" {

void zrkdspi(RecordDescriptor *matrix, const uint8_t *planes, uint16_t n)
{
    if (matrix == nullptr || planes == nullptr || n == 0 || n > ZK_MAX_MATRIX_RECORDS) return;
    for (uint32_t i = 0; i < n; ++i)
        matrix[i].length = zark::nuc::pack_length(uint32_t{planes[i]} << 8 | planes[n + i],
                                                  planes[2 * n + i], planes[3 * n + i]);
}

void zrkdspp(uint8_t *cell, const uint8_t *column, const uint16_t *row_widths, uint16_t k)
{
    if (cell == nullptr || column == nullptr || k == 0 || k > ZK_MAX_MATRIX_RECORDS) return;
    if (k > 1 && row_widths == nullptr) return;
    *cell = column[k - 1];
    for (int32_t j = k - 2; j >= 0; --j) {
        cell -= row_widths[j];
        *cell = column[j];
    }
}

} // extern "C"
