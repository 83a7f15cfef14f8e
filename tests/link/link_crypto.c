/* A C program that links build/zarklib_full.o and calls the crypto
 * routines through their C headers. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cmpmod.h"
#include "zk_aes.h"
#include "zk_cr_pw.h"

int main(void)
{
    const uint8_t digits[] = "123456789";
    int32_t len = 9;
    ZkCrc16 c16 = 0;
    uint32_t c32 = 0, seed = 0xFFFFFFFFu;
    /* Both checksums run over the nine digits; 0xCBF43926 is the usual CRC-32 result for
       "123456789" from an all-ones start. */
    zarkcrc(digits, &len, &c16);
    zrkcrc3(digits, &len, &c32, &seed);
    if (c16 != 0x906E || c32 != 0xCBF43926u) return 1;

    uint8_t key[16], block[16];
    /* The AES-128 result for key 00..0F and block 00 11 22 .. FF, built by the loop below. */
    static const uint8_t want[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                     0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    for (int i = 0; i < 16; ++i) {
        key[i] = (uint8_t)i;
        block[i] = (uint8_t)(i * 0x11);
    }
    AesSchedule s;
    aessch(key, &s);
    /* Encrypts in place; input and output are the same buffer. */
    aesenc(&s, block, block);
    if (memcmp(block, want, 16) != 0) return 2;

    CmpControl *ctl = (CmpControl *)calloc(1, sizeof *ctl);
    if (!ctl) return 3;
    ctl->Self = ctl;
    faesi(ctl, (const uint8_t *)"secret", 6);
    faesm(ctl, 1);
    /* Clears the key area before the block is freed. */
    zk_wipe(&ctl->AesKeyArea, sizeof ctl->AesKeyArea);
    free(ctl);
    puts("ok");
    return 0;
}
