/* A C program that links build/zarklib_full.o and uses the DTAUS helpers:
 * packed decimal and the ASCII/EBCDIC tables, with C linkage. */
#include <stdio.h>
#include <string.h>

#include "fiomod_dtaus.h"

int main(void)
{
    const unsigned char digits[] = "12345678";
    unsigned char packed[5], back[8];
    const unsigned char want[5] = {0x01, 0x23, 0x45, 0x67, 0x8F};
    pack(packed, digits, 8);
    if (memcmp(packed, want, 5) != 0) return 1;
    unpack(back, packed, 8, 0xF0);
    if (back[0] != 0xF1 || back[7] != 0xF8) return 2;
    if (codetabae['A'] != 0xC1 || codetabea[0xC1] != 'A') return 3;
    puts("link_dtaus ok");
    return 0;
}
