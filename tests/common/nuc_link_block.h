/* For the C link programs: one block of records through the method layer
 * the way the record interface drives it. A block buffer of block size
 * NUC_LINK_S holds 256 descriptors, NUC_LINK_S bytes of rows and the
 * compressed area; the records are compressed with nuccmp, restored with
 * nucdcm into a second buffer and compared, then both handles close. */
#ifndef ZARK_TESTS_NUC_LINK_BLOCK_H
#define ZARK_TESTS_NUC_LINK_BLOCK_H

#include <stdlib.h>
#include <string.h>

#include "nucmod.h"

enum { NUC_LINK_S = 4096 };

/* 0, or the step that failed (1 to 8). The restored row length is
 * compared under length_mask; *blocklen receives the block's length. */
static int nuc_link_round_trip(int32_t method, const char *const *records, int32_t count,
                               uint32_t length_mask, int32_t *blocklen)
{
    enum { S = NUC_LINK_S };
    unsigned char *wbuf = calloc(1, 2 * S + S / 8 + 4096), *rbuf = calloc(1, 2 * S + S / 8 + 4096);
    if (wbuf == NULL || rbuf == NULL) return 1;

    void *wslot = NULL, *rslot = NULL;
    int32_t rc = -2, mode = ZK_OPEN_WRITE, charset = ZK_CHARSET_ASCII, show = ZK_SHOW_NONE;
    nucopn(&wslot, &rc, &mode, &method, &charset, &show);
    if (rc != 0) return 2;
    mode = ZK_OPEN_READ;
    nucopn(&rslot, &rc, &mode, &method, &charset, &show);
    if (rc != 0) return 3;

    /* Fill the record matrix: row length = record length + 4, rows back to
     * back from buffer + 4096, 4-byte row headers left unfilled; the entry
     * after the last record points just past the last row. */
    RecordDescriptor *matrix = (RecordDescriptor *)wbuf;
    unsigned char *cursor = wbuf + 4096;
    for (int32_t i = 0; i < count; ++i) {
        size_t len = strlen(records[i]);
        matrix[i].length = (uint32_t)len + 4;
        matrix[i].row = cursor;
        memcpy(cursor + 4, records[i], len);
        cursor += len + 4;
    }
    matrix[count].row = cursor;

    int32_t restore_order = 1;
    *blocklen = 0;
    nuccmp(&wslot, &rc, blocklen, wbuf + 4096 + S, &restore_order, &count, matrix);
    if (rc != 0 || *blocklen <= 0) return 4;

    memcpy(rbuf + 4096 + S, wbuf + 4096 + S, (size_t)*blocklen);
    rc = 99;
    nucdcm(&rslot, &rc, blocklen, rbuf + 4096 + S, &restore_order, &count, (RecordDescriptor *)rbuf);
    if (rc != 0) return 5;
    const RecordDescriptor *back = (const RecordDescriptor *)rbuf;
    for (int32_t i = 0; i < count; ++i) {
        size_t len = strlen(records[i]);
        if ((back[i].length & length_mask) != len + 4 || memcmp(back[i].row + 4, records[i], len) != 0)
            return 6;
    }

    int32_t closetime = 77;
    nuccls(&wslot, &rc, &closetime);
    if (rc != 0 || closetime != 0) return 7;
    nuccls(&rslot, &rc, &closetime);
    if (rc != 0) return 8;
    free(wbuf);
    free(rbuf);
    return 0;
}

#endif
