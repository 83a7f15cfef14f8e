/*
 * zark - method adc: handle, block framing, bit coder and decoder, the
 * back-end switch, the stream back-ends (fast LZ, raw deflate) and the
 * record rebuild (module nucmod_adc with FSW and GZP).
 *
 * Output capacities. zrkadcc, zrkxadcc and zrkadcd take the size of their
 * output area in *outlen on entry and never write past it:
 *   - zrkadcc gives up (reports *outlen = input length) as soon as the next
 *     32-bit word of its stream would not fit;
 *   - zrkxadcc needs input length + 8 bytes to try every back-end; with less
 *     it reports input length + 3 (store raw) without coding;
 *   - zrkadcd restores at most *outlen bytes (at most 65536); a section that
 *     would need more is corrupt (60). The bytes between what it restores
 *     and *outlen are undefined (its wide copies may reach into them).
 * siFfwDco, siFswDco and siGzpDco write at most 65536 bytes (one data area);
 * the fast-LZ decoders may leave junk in that area behind the bytes they
 * restore (their wide copies end up to 15 bytes beyond a token's last byte).
 */
#ifndef ZARK_NUCMOD_ADC_H
#define ZARK_NUCMOD_ADC_H

#include <stdint.h>

#include "zarktypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The adc regions of the block buffer, as the method sees them. */
enum {
    ZK_ADC_LENGTH_ARRAY_BYTES = 16384,  /* 4095 int32 lengths, native order   */
    ZK_ADC_DATA_OFFSET = 16384,         /* data area, from the length array   */
    ZK_ADC_DATA_BYTES = 65536,          /* largest data section               */
    ZK_ADC_PREFIX_BYTES = 26,           /* envelope prefix before the block   */
    ZK_ADC_BLOCK_AREA_BYTES = 102656,   /* compressed-block area              */
    ZK_ADC_WORK_BYTES = 16384,          /* AdcState work area                 */
    ZK_ADC_STORE_FLAG = 8               /* nucopn_adc flags: store data raw   */
};

/* Codes of the adc method besides 0 and -1. */
enum {
    ZK_ADC_DAMAGED = 60,         /* corrupt block or section                */
    ZK_ADC_COUNT_MISMATCH = 73   /* decoded sizes do not add up             */
};

/* Result codes of the fast-LZ decoders (negative: not a fast-LZ stream). */
enum {
    ZK_FSW_BAD_STREAM = -60,     /* empty, not ended by 00, or out of bounds */
    ZK_FSW_EARLY_END = -73       /* a terminator before the last byte        */
};

/* Model sizes shared by coder and decoder. */
enum {
    ZK_ADC_RING_CELLS = 1024,
    ZK_ADC_ENTRIES = 16384,
    ZK_ADC_CONTEXT_CELLS = 0x8900,
    ZK_ADC_SCRATCH_BYTES = 65536 + 64
};

/* One cell of the prediction ring: the last predicted position (-1: none)
 * and the distance and length of the prediction that covers it. */
typedef struct AdcRingCell {
    int32_t last;
    uint16_t distance;
    uint16_t length;
} AdcRingCell;

/* A context entry. Decoder: {length, position}. Coder: {latest position of
 * the pair (plain entry) or node length, position}; first < position marks
 * a node. */
typedef struct AdcEntry {
    uint16_t first;
    uint16_t position;
} AdcEntry;

typedef struct AdcState AdcState;

/* The method handle of adc; allocated zero-filled by nucopn_adc, freed by
 * nuccls_adc. Every call sets up its model afresh: nothing of one section
 * reaches the next. */
struct AdcState {
    AdcState *self;
    uint8_t work[ZK_ADC_WORK_BYTES];  /* length planes; rebuild scratch   */
    int32_t flags;                    /* 8: every data section raw        */
    int32_t charset;                  /* kept, never read                 */
    /* coder and decoder model */
    uint32_t bit_word;
    int16_t stab[8];
    uint8_t ctab[256];
    uint8_t rank_byte[256];           /* literal ranking, rank 0 first    */
    AdcRingCell ring[ZK_ADC_RING_CELLS];
    AdcEntry entry[ZK_ADC_ENTRIES];
    uint16_t context_table[ZK_ADC_CONTEXT_CELLS];
    /* the coder's copy of its input with the 4 sentinel bytes behind it;
     * the decoder's landing area for back-end output */
    uint8_t scratch[ZK_ADC_SCRATCH_BYTES];
};

/* ---- method interface ---- */
int nucopn_adc(void **slot, int32_t flags, int32_t charset);
int nuccmp_adc(void **slot, const int32_t *lengths, int32_t nrec, uint8_t *out,
               uint32_t *inout_len);
int nucdcm_adc(void **slot, const uint8_t *in, int32_t blocklen, int32_t *lengths,
               const int32_t *nrec);
int nuccls_adc(void **slot);

/* ---- adc bit code ---- */
void zrkxadcc(void **slot, const uint8_t *src, const unsigned *inlen, uint8_t *dst,
              unsigned *outlen);
void zrkadcc(void **slot, const uint8_t *src, const unsigned *inlen, uint8_t *dst,
             unsigned *outlen);
void zrkadcd(void **slot, int *rc, const uint8_t *in, unsigned *inlen, uint8_t *out,
             unsigned *outlen);

/* ---- fast LZ back-end (FSW) ---- */
void *pvFswOpn(int compressor);
void fvFswCls(void *table);
/* out must hold len + 2 bytes; the result is never above that. */
int siFfwCmp(void *table, unsigned len, const uint8_t *in, uint8_t *out);
int siFfwDco(int len, const uint8_t *stream, uint8_t *out);
int siFswCmp(void *table, unsigned len, const uint8_t *in, uint8_t *out);
int siFswDco(int len, const uint8_t *stream, uint8_t *out);

/* ---- deflate back-end through zlib (GZP) ---- */
void *pvGzpOpn(int compress, int gzip, int level);
void fvGzpCls(void *stream, int compress);
/* out must hold inlen bytes. */
int siGzpCmp(const char **msg, void *stream, int inlen, const uint8_t *in, uint8_t *out);
/* out must hold 65536 bytes. */
int siGzpDco(const char **msg, void *stream, int inlen, const uint8_t *in, uint8_t *out);

/* ---- record rebuild ---- */
void ZRKREBLD(int32_t *rc, const int32_t *nrec, int32_t *lengths, const int32_t *datalen,
              uint8_t *data, uint8_t *work);
void rmovAA1(uint8_t *lines, const uint8_t *line_lengths, int32_t count, int32_t position);
void rmovAA4(uint8_t *records, const int32_t *lengths, int32_t count, int32_t position);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_NUCMOD_ADC_H */
