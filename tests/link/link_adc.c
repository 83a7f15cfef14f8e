/* A C program that links build/zarklib_full.o and runs method adc: one
 * block through nuccmp_adc and nucdcm_adc in the block-buffer layout. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nucmod_adc.h"

/* AREA_AT lies 26 bytes past PREFIX_AT; that span is copied along with the compressed bytes. */
enum { PREFIX_AT = 82158, AREA_AT = 82184, BUFFER = 184840 };

int main(void)
{
    void *slot = NULL;
    uint8_t *buf = calloc(1, BUFFER);
    uint8_t *back = calloc(1, BUFFER);
    /* The three int32 record lengths fill the first 12 bytes of buf, which are compared after the
       round trip. */
    int32_t *lengths = (int32_t *)buf;
    uint8_t *data = buf + ZK_ADC_DATA_OFFSET;
    uint32_t len = 0;
    int32_t n = 3;
    const char *recs[3] = {"first record", "", "third record, third record"};
    if (!buf || !back || nucopn_adc(&slot, 0, 1) != 0) return 1;
    /* The records are packed back to back after ZK_ADC_DATA_OFFSET: 12 + 0 + 26 gives len 38. */
    for (int i = 0; i < n; ++i) {
        lengths[i] = (int32_t)strlen(recs[i]);
        memcpy(data + len, recs[i], strlen(recs[i]));
        len += (uint32_t)strlen(recs[i]);
    }
    /* nuccmp_adc overwrites len with the compressed length, so d keeps 38 for the final compare. */
    const uint32_t d = len;
    if (nuccmp_adc(&slot, lengths, n, buf + AREA_AT, &len) != 0) return 2;
    memcpy(back + PREFIX_AT, buf + PREFIX_AT, 26 + len);
    if (nucdcm_adc(&slot, back + AREA_AT, (int32_t)len, (int32_t *)back, &n) != 0) return 3;
    if (memcmp(back, buf, 12) != 0 || memcmp(back + ZK_ADC_DATA_OFFSET, data, d) != 0) return 4;
    if (nuccls_adc(&slot) != 0) return 5;
    free(buf);
    free(back);
    puts("ok");
    return 0;
}
