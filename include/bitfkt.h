/*
 * zark - bit file: a most-significant-bit-first bit stream over a caller's
 * buffer (module bitfkt). Used by the vr8 segment code and the vr8 coded
 * byte stream.
 *
 * Writing: OpenOutputBitFile, PutBits and its fixed-width members,
 * PutBytes, CloseOutputBitFile. Every byte is stored as soon as its eighth
 * bit is placed.
 *
 * Reading: InitInputBitFile (no end: the caller guarantees the bytes) or
 * InitBoundedInputBitFile (an end: bytes at or past the end are never read,
 * they read as zero bytes, and BitsReadPastEnd tells how many bits of them
 * were consumed). Reading loads one byte ahead of the consumed bits.
 */
#ifndef ZARK_BITFKT_H
#define ZARK_BITFKT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BitFile {
    /* Writing: where the next complete byte is stored. Reading: the next
     * byte to load (one past the byte held in the pending byte). */
    union {
        uint8_t *out;
        const uint8_t *in;
    } ptr;
    /* Writing: bits placed in the pending byte (0 to 7). Reading: bits of
     * the pending byte not yet consumed (1 to 8; 0 only after a read that
     * ended exactly on a byte boundary without loading the next byte). */
    int16_t count;
    /* The placed or unconsumed bits, left-aligned, the bits below them 0. */
    uint8_t pending;
    /* Bounded reading only: one past the last byte that may be read (NULL:
     * no end) and the number of zero bytes taken in place of bytes at or
     * past the end. */
    const uint8_t *end;
    uint32_t over;
} BitFile;

/* ---- writing ---- */
void OpenOutputBitFile(BitFile *bf, uint8_t *buffer);
/* Appends the n (1 to 16) low bits of value; higher bits are ignored. */
void PutBits(BitFile *bf, uint16_t value, int32_t n);
void Put2Bits(BitFile *bf, uint16_t value);
void Put3Bits(BitFile *bf, uint16_t value);
void Put4Bits(BitFile *bf, uint16_t value);
void Put7Bits(BitFile *bf, uint16_t value);
void Put8Bits(BitFile *bf, uint16_t value);
void Put10Bits(BitFile *bf, uint16_t value);
void Put12Bits(BitFile *bf, uint16_t value);
void Put14Bits(BitFile *bf, uint16_t value);
void Put15Bits(BitFile *bf, uint16_t value);
void Put16Bits(BitFile *bf, uint16_t value);
/* Appends count (at least 1) bytes as 8-bit fields at the current offset. */
void PutBytes(BitFile *bf, const uint8_t *src, int32_t count);
/* Stores a partly filled last byte (free bits 0); *pad = its free bits.
 * Returns one past the last stored byte. */
uint8_t *CloseOutputBitFile(BitFile *bf, int32_t *pad);

/* ---- reading ---- */
void InitInputBitFile(BitFile *bf, const uint8_t *buffer);
void InitBoundedInputBitFile(BitFile *bf, const uint8_t *buffer, uint32_t length);
/* Bits consumed at or past the end of a bounded input (0 while inside). */
uint32_t BitsReadPastEnd(const BitFile *bf);
int16_t GetBit(BitFile *bf);
uint16_t GetBits(BitFile *bf, uint16_t n);
uint16_t Get2Bits(BitFile *bf);
uint16_t Get3Bits(BitFile *bf);
uint16_t Get4Bits(BitFile *bf);
uint16_t Get5Bits(BitFile *bf);
uint16_t Get6Bits(BitFile *bf);
uint16_t Get7Bits(BitFile *bf);
uint16_t Get8Bits(BitFile *bf);
/* Unary prefix of at most 5 (6) bits: position of the first 1 bit, or 0. */
int16_t FindBit5(BitFile *bf);
int16_t FindBit6(BitFile *bf);
void CopyBytes(BitFile *bf, uint8_t *dest, uint16_t count);
const uint8_t *PosOfFirstUnusedByte(const BitFile *bf);
void UngetNBits(BitFile *bf, uint16_t n);
void UngetBit(BitFile *bf);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_BITFKT_H */
