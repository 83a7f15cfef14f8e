/*
 * zark - AES-128 core, key hierarchy, block whitening, block cipher and
 * trailer tags (SecurityKind 2).
 *
 * Only the forward AES-128 cipher exists. Inside these routines every
 * 32-bit word taken from or put into a byte array is big-endian; tags are
 * compared and stored as bytes in memory order. The routines keep no state:
 * all key material lives in the container's CmpControl (its AesKeyArea).
 */
#ifndef ZARK_ZK_AES_H
#define ZARK_ZK_AES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CmpControl CmpControl;

/* FIPS-197 AES-128 key schedule: w[0..43], the first byte of each word of
 * the byte sequence in bits 31..24. Only ever handed to aesenc. */
typedef struct AesSchedule {
    uint32_t w[44];
} AesSchedule;

/* The AES key material of one container, zeroed with the CmpControl.
 * File part: FileSchedule .. MemberChain (faesi). Member part:
 * MemberValue .. MemberTable (faesm). */
typedef struct AesKeyArea {
    AesSchedule FileSchedule[4];
    uint8_t FileValue[7][16];
    uint8_t FileInterleave[64]; /* byte 4j+0..3 = FileValue[6][j], [5][j], [4][j], [3][j] */
    uint8_t MemberChainStart[16];
    uint8_t MemberChain[16];
    uint8_t MemberValue[5][16];
    AesSchedule MemberSchedule[4];
    uint8_t BlockChainStart[16];
    uint8_t BlockChain[16];
    uint8_t MemberTable[256];
} AesKeyArea;

/* CipherDirection: 0 decrypts or verifies; any other value encrypts or
 * makes (writers pass 1). */
enum { ZK_CIPHER_VERIFY = 0, ZK_CIPHER_MAKE = 1 };

/* TagVerifyBits of faess, faestm and faestf. */
enum { ZK_TAG_PART1 = 1, ZK_TAG_PART2 = 2, ZK_TAG_PART3 = 4 };

enum {
    ZK_PASSPHRASE_BYTES = 96, /* five 16-byte blocks and the residue */
    ZK_AES_PASSWORD_MAX = 64,
    ZK_BLOCK_TAG_BYTES = 16,
    ZK_TRAILER_TAG_BYTES = 12
};

/* ---- core ---- */
void aessch(const uint8_t *key, AesSchedule *schedule);
/* All 16 input bytes are read before any output byte is written: out may
 * equal in. */
void aesenc(const AesSchedule *schedule, const uint8_t *in, uint8_t *out);
/* Chained compression of buffer[0..79] in place; buffer[80..95] receives
 * the last AES output (never read). */
void PassPhrase(uint8_t *buffer);
/* A fixed permutation of the 128 bits of block, in place. */
void WrapP(uint8_t *block);

/* ---- key hierarchy ---- */
/* File part from a password of 0..64 bytes. Another length derives
 * nothing: the file part is wiped to zero (callers refuse such passwords
 * before, with code 29). */
void faesi(CmpControl *control, const uint8_t *password, int32_t length);
/* Member part from the file part and the member number. */
void faesm(CmpControl *control, int32_t member);

/* ---- block whitening (called by faess) ---- */
/* data: D bytes with 4 readable bytes in front (envelope prefix 22..25);
 * result: 4 bytes, the CRC-32 of the block, big-endian. */
void pre_aes(CmpControl *control, int32_t length, uint8_t *data, uint32_t seed,
             uint8_t *result);
void post_aes(CmpControl *control, int32_t length, uint8_t *data, uint32_t seed,
              uint8_t *result);

/* ---- block cipher ---- */
/* prefix: the 26-byte envelope prefix, the D data bytes follow it; crc:
 * trailer byte 11 (4 bytes); tag: trailer byte 16 (the 16-byte BlockTag).
 * *rc receives the TagVerifyBits (0 when writing). */
void faess(CmpControl *control, int32_t dir, int32_t *rc, uint8_t *prefix, int32_t length,
           uint8_t *crc, uint8_t *tag);

/* ---- trailer tags ---- */
/* trailer: the 45-byte section trailer body (only its first byte is read);
 * len: 45 at every call, at most 79; tag: the 12-byte TrailerTag. faestm
 * moves MemberChain on in both directions; faestf changes nothing. */
void faestm(CmpControl *control, int32_t dir, int32_t *rc, const uint8_t *trailer, int32_t len,
            uint8_t *tag);
void faestf(CmpControl *control, int32_t dir, int32_t *rc, const uint8_t *trailer, int32_t len,
            uint8_t *tag);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZK_AES_H */
