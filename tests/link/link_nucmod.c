/* A C program that links build/zarklib_full.o and drives the cx8 method
 * layer the way the record interface does: a block buffer of block size S
 * (256 descriptors, S bytes of rows, S + S/8 bytes of compressed area), a
 * block of records compressed with nuccmp and restored with nucdcm into a
 * second buffer, then nuccls. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nucmod.h"

enum { S = 4096 };

static unsigned char *new_buffer(void)
{
    return calloc(1, 2 * S + S / 8 + 4096);
}

int main(void)
{
    static const char *records[] = {"MUELLER   BERLIN    0000012500", "SCHMIDT   HAMBURG   0000000300",
                                    "", "WEBER     KOELN     0000000000", "X"};
    const int32_t count = 5;
    unsigned char *wbuf = new_buffer(), *rbuf = new_buffer();
    if (wbuf == NULL || rbuf == NULL) return 1;

    void *wslot = NULL, *rslot = NULL;
    int32_t rc = -2, mode = ZK_OPEN_WRITE, method = ZK_METHOD_CX8, charset = ZK_CHARSET_ASCII,
            show = ZK_SHOW_NONE;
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

    int32_t blocklen = 0, restore_order = 1;
    nuccmp(&wslot, &rc, &blocklen, wbuf + 4096 + S, &restore_order, &count, matrix);
    if (rc != 0 || blocklen <= 0) return 4;

    memcpy(rbuf + 4096 + S, wbuf + 4096 + S, (size_t)blocklen);
    rc = 99;
    nucdcm(&rslot, &rc, &blocklen, rbuf + 4096 + S, &restore_order, &count, (RecordDescriptor *)rbuf);
    if (rc != 0) return 5;
    const RecordDescriptor *back = (const RecordDescriptor *)rbuf;
    for (int32_t i = 0; i < count; ++i) {
        size_t len = strlen(records[i]);
        if (back[i].length != len + 4 || memcmp(back[i].row + 4, records[i], len) != 0) return 6;
    }

    int32_t closetime = 77;
    nuccls(&wslot, &rc, &closetime);
    if (rc != 0 || closetime != 0) return 7;
    nuccls(&rslot, &rc, &closetime);
    if (rc != 0) return 8;
    zarknuc();
    free(wbuf);
    free(rbuf);
    printf("ok: %d records in a %d-byte block\n", (int)count, (int)blocklen);
    return 0;
}
