/* A C program that links build/zarklib_full.o and drives the cx8 method
 * layer the way the record interface does: a block of records compressed
 * with nuccmp and restored with nucdcm into a second buffer, then nuccls
 * and zarknuc. */
#include <stdio.h>

#include "nuc_link_block.h"
#include "nucmod.h"

int main(void)
{
    static const char *const records[] = {"MUELLER   BERLIN    0000012500", "SCHMIDT   HAMBURG   0000000300",
                                          "", "WEBER     KOELN     0000000000", "X"};
    const int32_t count = 5;
    int32_t blocklen = 0;
    const int r = nuc_link_round_trip(ZK_METHOD_CX8, records, count, 0xFFFFFFFFu, &blocklen);
    if (r != 0) return r;
    zarknuc();
    printf("ok: %d records in a %d-byte block\n", (int)count, (int)blocklen);
    return 0;
}
