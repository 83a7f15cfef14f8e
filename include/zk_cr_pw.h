/*
 * zark - CRC routine family and the kind-1 password cipher (module zk_cr_pw).
 *
 * CRC-16 is CRC-16/X-25; CRC-32 uses the standard reflected polynomial
 * with a caller-given seed as start value and final xor. Each comes in four
 * modes: compute, encipher (autokey), verify and decipher. All arguments
 * are pointers; the length is read once and never written; a length of 0
 * or below touches no byte and gives 0.
 *
 * The kind-1 cipher (SecurityKind 1) keeps all its key material in the
 * 8192-byte PasswordTable that the container allocates zero-filled and
 * owns; the routines allocate nothing and keep no state.
 */
#ifndef ZARK_ZK_CR_PW_H
#define ZARK_ZK_CR_PW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result cell of the CRC-16 routines: the 16-bit CRC as a native
 * unsigned integer. Callers that store it in a file write it big-endian. */
typedef uint16_t ZkCrc16;

/* Byte-wise tables: CRC-16/X-25 (reflected 0x1021, entries below 0x10000)
 * and CRC-32 (reflected 0xEDB88320). PWD32TAB has the contents of
 * CRC32TAB; the kind-1 cipher indexes it. */
extern const uint32_t CRC16TAB[256];
extern const uint32_t CRC32TAB[256];
extern const uint32_t PWD32TAB[256];

/* CRC-16/X-25: compute, encipher, verify, decipher. */
void zarkcrc(const uint8_t *buffer, const int32_t *length, ZkCrc16 *result);
void zarkcro(uint8_t *buffer, const int32_t *length, ZkCrc16 *result);
void zarkcrv(const uint8_t *buffer, const int32_t *length, ZkCrc16 *result);
void zarkcri(uint8_t *buffer, const int32_t *length, ZkCrc16 *result);

/* Seeded CRC-32 (register starts at *seed, result = register xor *seed):
 * compute, encipher, verify, decipher. With the seed 0xFFFFFFFF zrkcrc3
 * is the standard CRC-32. */
void zrkcrc3(const uint8_t *buffer, const int32_t *length, uint32_t *result,
             const uint32_t *seed);
void zrkcro3(uint8_t *buffer, const int32_t *length, uint32_t *result, const uint32_t *seed);
void zrkcrv3(const uint8_t *buffer, const int32_t *length, uint32_t *result,
             const uint32_t *seed);
void zrkcri3(uint8_t *buffer, const int32_t *length, uint32_t *result, const uint32_t *seed);

/* ---------------------------------------------------------------- */
/* Kind-1 password cipher                                            */
/* ---------------------------------------------------------------- */
enum {
    ZK_PASSWORD_TABLE_BYTES = 8192, /* 1024 slots: saved word, working word */
    ZK_PASSWORD_MAX = 64,           /* password lengths 0..64               */
    ZK_KIND1_CHECK_BYTES = 12       /* Kind1Check                           */
};

/* Builds the PasswordTable from *length bytes of password. The first
 * argument is ignored. A length outside 0..64 builds nothing: the table is
 * left zero-filled (callers refuse such passwords before, with code 29). */
void zrkpwdi(const void *first, const uint8_t *password, const int32_t *length,
             uint8_t *table);

/* Enciphers one record in place: rec points to the envelope's chain field,
 * the body is the *n bytes from rec + 4, and the 8 bytes before rec are
 * read for the header seed. Fills the 12-byte Kind1Check. Below 9 bytes
 * nothing changes. The table's working words are restored on return. */
void zrkpwdv(uint8_t *rec, const int32_t *n, uint8_t *table, uint8_t *check);

/* Deciphers what zrkpwdv enciphered. *rc = 0; with a check area (may be
 * NULL) the recomputed middle values go to check[6..11] and *rc becomes
 * nonzero when the recomputed check[0..5] differ from the stored ones. */
void zrkpwde(uint8_t *rec, const int32_t *n, uint8_t *table, uint8_t *check, int32_t *rc);

/* The per-record stirring of the working words (chain field rec[0..3]). */
void PWDB8KB(const uint8_t *rec, uint8_t *table);

/* Digests of the working words: CRC-32 autokey over the four byte lanes
 * (enciphering them in place), then CRC-16 over a sample of the slots. */
void pwdzcrc1(uint8_t *table, uint32_t *final_crc, uint32_t *middle_crc);
void pwdzcrc2(const uint8_t *table, ZkCrc16 *final_crc, ZkCrc16 *middle_crc);

/* Called once per 8-byte unit while enciphering; does nothing. */
void dummy_function(void);

/* Overwrites key material so that the compiler cannot drop the stores.
 * The container calls it on the PasswordTable and the AesKeyArea before
 * freeing them. */
void zk_wipe(void *area, size_t length);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZK_CR_PW_H */
