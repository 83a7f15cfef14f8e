/*
 * zark - method layer of cx8, cx7 and vr8: handle, block coders, segment
 * coders and their helpers (module nucmod).
 */
#ifndef ZARK_NUCMOD_H
#define ZARK_NUCMOD_H

#include <stdint.h>

#include "zarktypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MethodReturnCode values of the compression methods. */
enum {
    ZK_NUC_BAD_OPENMODE = 20,
    ZK_NUC_BAD_METHOD = 22,
    ZK_NUC_BAD_CHARSET = 26,
    ZK_NUC_DAMAGED = 60,          /* damaged block, segment or section   */
    ZK_NUC_TOO_MANY_TOKENS = 61,  /* vr8 segment with > 1024 tokens      */
    ZK_NUC_STRAY_END = 62,        /* end code inside a segment           */
    ZK_NUC_BAD_ONE_HEADER = 65,   /* one-record header segment size      */
    ZK_NUC_COLUMNS = 66,          /* data segment does not fit columns   */
    ZK_NUC_POSITION = 69          /* bad original position               */
};

enum {
    ZK_NUC_CHUNK_MAX = 2048,           /* record bytes of one chunk       */
    ZK_NUC_DECODER_TABLE_BYTES = 1536,
    ZK_NUC_ENCODER_TABLE_BYTES = 576
};

typedef struct NucControl NucControl;

typedef void (*NucBlockEncoder)(NucControl *nuc, int32_t *rc, int32_t *blocklen, uint8_t *out,
                                int32_t *restore_order, const int32_t *nrec,
                                RecordDescriptor *matrix);
typedef void (*NucBlockDecoder)(NucControl *nuc, int32_t *rc, const int32_t *blocklen,
                                const uint8_t *in, const int32_t *restore_order,
                                const int32_t *nrec, RecordDescriptor *matrix);
typedef void (*NucSegmentEncoder)(const uint8_t *chunk, int32_t length, const uint8_t *table,
                                  uint8_t *out, uint16_t *outlen);
typedef void (*NucSegmentDecoder)(const uint8_t *in, uint16_t codedlen, int32_t blank_code,
                                  int32_t digit_zero_code, const uint8_t *tables, uint8_t *out,
                                  int32_t *rc, uint16_t *outlen);

/* The method handle; allocated zero-filled by nucopn, freed by nuccls. */
struct NucControl {
    NucControl *self;
    uint8_t charset;
    uint8_t method;
    uint8_t open_mode;
    uint8_t show_level;
    int32_t blank_code;
    int32_t digit_zero_code;
    NucBlockDecoder block_decoder;
    NucSegmentDecoder segment_decoder;
    NucBlockEncoder block_encoder;
    NucSegmentEncoder segment_encoder;
    uint8_t decoder_tables[ZK_NUC_DECODER_TABLE_BYTES];
    uint8_t encoder_tables[ZK_NUC_ENCODER_TABLE_BYTES];
};

/* ---- method interface ----
 * The record matrix and the compressed-block area are those of one block
 * buffer: 4096 bytes of descriptors, S bytes of rows, then S + S/8 bytes of
 * compressed area (S a BUFTAB size). nucdcm takes S from that layout, as
 * the distance from matrix + 4096 to the block; a block before the rows or
 * more than 2621440 bytes behind them is refused with 60. */
void nucopn(void **slot, int32_t *rc, const int32_t *openmode, const int32_t *method,
            const int32_t *charset, const int32_t *showlevel);
void nuccmp(void **slot, int32_t *rc, int32_t *blocklen, uint8_t *out, int32_t *restore_order,
            const int32_t *nrec, RecordDescriptor *matrix);
void nucdcm(void **slot, int32_t *rc, const int32_t *blocklen, const uint8_t *in,
            const int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix);
void nuccls(void **slot, int32_t *rc, int32_t *closetime);
void zarknuc(void);

/* ---- block coders ---- */
void nuccx8(NucControl *nuc, int32_t *rc, int32_t *blocklen, uint8_t *out,
            int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix);
void nuccx7(NucControl *nuc, int32_t *rc, int32_t *blocklen, uint8_t *out,
            int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix);
void nudcx8(NucControl *nuc, int32_t *rc, const int32_t *blocklen, const uint8_t *in,
            const int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix);
void nudcx7(NucControl *nuc, int32_t *rc, const int32_t *blocklen, const uint8_t *in,
            const int32_t *restore_order, const int32_t *nrec, RecordDescriptor *matrix);

/* ---- segment coders ---- */
void rlccx8(const uint8_t *chunk, int32_t length, const uint8_t *table, uint8_t *out,
            uint16_t *outlen);
void rldcx8(const uint8_t *in, uint16_t codedlen, int32_t blank_code, int32_t digit_zero_code,
            const uint8_t *tables, uint8_t *out, int32_t *rc, uint16_t *outlen);
void rlccx7(const uint8_t *chunk, int32_t length, const uint8_t *table, uint8_t *out,
            uint16_t *outlen);
void rldcx7a(const uint8_t *in, uint16_t codedlen, int32_t blank_code, int32_t digit_zero_code,
             const uint8_t *tables, uint8_t *out, int32_t *rc, uint16_t *outlen);
void rldcx7e(const uint8_t *in, uint16_t codedlen, int32_t blank_code, int32_t digit_zero_code,
             const uint8_t *tables, uint8_t *out, int32_t *rc, uint16_t *outlen);
void rlcvr8(const uint8_t *chunk, int32_t length, const uint8_t *table, uint8_t *out,
            uint16_t *outlen);
void rldvr8(const uint8_t *in, uint16_t codedlen, int32_t blank_code, int32_t digit_zero_code,
            const uint8_t *tables, uint8_t *out, int32_t *rc, uint16_t *outlen);

/* ---- run scanners (unbounded: a differing byte must exist) ---- */
const uint8_t *memeqi(const uint8_t *p);
const uint8_t *memeqd(const uint8_t *p);

/* ---- row ordering and column extraction ---- */
void zrksort(const RecordDescriptor *matrix, int32_t n, RecordDescriptor *sorted,
             int32_t *distances, int32_t *restore_order);
void zrkkmt(uint8_t *planes, const RecordDescriptor *sorted, int32_t n);
void zrkklsp(uint8_t *slices, const uint8_t *last_row_column, const int32_t *distances,
             int32_t r);
void zrkkcol(uint8_t *dest, const uint8_t *slice_byte, int32_t r);

/* ---- header-plane and column scatter ---- */
void zrkdspi(RecordDescriptor *matrix, const uint8_t *planes, uint16_t n);
void zrkdspp(uint8_t *cell, const uint8_t *column, const uint16_t *row_widths, uint16_t k);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_NUCMOD_H */
