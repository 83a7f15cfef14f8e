/*
 * zark - the vr8 coded byte stream (module nucmod): the byte data of a vr8
 * segment of 16 bytes or more, as XOR-chained codes in bit-packed groups of
 * four values.
 */
#ifndef ZARK_NUCMOD_VR8_H
#define ZARK_NUCMOD_VR8_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the stream for the n bytes at data (n 1 to 2048; the segment
 * coder passes 16 to 2048; any other n writes nothing and gives 0) at out
 * and its stored length in *codedlen.
 * tables: the vr8 encoder table area (code table at 0, bit remap table at
 * 256). The data is consumed: it is turned into the values in place and
 * the 4 bytes behind it are set to 0, so the area holds n + 4 bytes. out
 * needs room for (19 + 38 * ((n + 2) / 4)) bits rounded up to bytes. */
void zarkflc(const uint8_t *tables, uint8_t *data, int32_t n, uint8_t *out, uint16_t *codedlen);

/* Decodes the codedlen bytes at coded into n bytes (n at least 1) at out,
 * which holds n + 3 bytes (filler values of the last group may land in the
 * 3 bytes behind the n). tables: the vr8 decoder table area (decode table
 * at 0, 5-bit table at 256, group table at 512). Reads nothing outside the
 * coded bytes: bits past them read as 0 for up to 8 bytes, as the writer's
 * shortened tail needs. *rc is set only on failure: 70 bad start bits, 71
 * zero-run code without its count, 72 end code while values are still
 * expected, 73 more values than expected or bits read past that tail, 74
 * check byte differs. */
void zarkfld(int32_t *rc, const uint8_t *tables, const uint8_t *coded, uint16_t codedlen,
             uint8_t *out, int16_t n);

/* Return codes of the stream reader. */
enum {
    ZK_VR8_BAD_START = 70,
    ZK_VR8_BAD_ZERO_RUN = 71,
    ZK_VR8_EARLY_END = 72,
    ZK_VR8_BAD_COUNT = 73,
    ZK_VR8_BAD_CHECK = 74
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_NUCMOD_VR8_H */
