/* A C program that links build/zarklib_full.o and calls the envelope
 * checksums and the member and trailer routines of the container through
 * include/cmpmod.h: a member header, an intermediate trailer with its
 * kind-1 MAC, and its check on a reader's control block. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cmpmod.h"

int main(void)
{
    const uint8_t digits[] = "123456789";
    if (crc16_251(NULL, digits, 9) != 0xD072) return 1; /* CRC-16/X-25 of "1" */
    if (storchen(NULL, digits, 0) != ~0x5A41524Bu) return 2;

    CmpControl *w = (CmpControl *)calloc(1, sizeof *w);
    CmpControl *r = (CmpControl *)calloc(1, sizeof *r);
    if (!w || !r) return 3;
    w->Self = w;
    r->Self = r;
    w->OpenMode = 1;
    w->SecurityKind = r->SecurityKind = 1;
    init_sec(w);
    build_memhdr(w);
    if (w->TrailerLength != 52 || w->SectionArea[12 + 2] != 0x11 || w->SectionArea[12 + 6] != 1) return 4;

    int32_t records = 3, rc = -1;
    double bytes = 120.0;
    uint8_t final_flag = 0;
    passcount(w, &records, &bytes, &final_flag);
    w->SectionCounters[2] = 512;
    w->SectionCounters[3] = 1;
    build_sectlr(w);
    for (int i = 0; i < 12; ++i) w->SectionArea[i] = r->SectionArea[i] = (uint8_t)(i * 7);
    fzarktmf(1, &rc, w->SectionArea, w->SectionArea + 75, 0);
    if (rc != 0) return 5;

    /* The reader: the trailer's content as the element reader leaves it. */
    memcpy(r->SectionArea + 30, w->SectionArea + 30, 49);
    r->TrailerLength = 52;
    r->MemberNumber = 1;
    r->PhysicalBytes = 512.0;
    r->PhysicalRecords = 1;
    passcount(r, &records, &bytes, &final_flag);
    if (check_sectlr(r) != 0) return 6;

    uint8_t stamp[7] = {0x0A};
    tmstamp(stamp);
    if ((stamp[0] >> 4) != 0x0A) return 7;
    free(w);
    free(r);
    puts("ok");
    return 0;
}
