/* A C program that links build/zarklib_full.o and uses the shared tables. */
#include <stdio.h>

#include "zarktypes.h"

int main(void)
{
    if (BUFTAB[0] != 2048 || BUFTAB[31] != 2621440) return 1;
    if (zk_buftab_index(2049) != 1 || zk_buftab_index(0xFFFFFFFFu) != 31) return 1;
    if (zk_mode_normalise(0x12B) != 0x2B || zk_mode_normalise(0x07) != 0) return 1;
    puts("ok");
    return 0;
}
