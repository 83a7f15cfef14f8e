/*
 * zark - record file access, DTAUS helpers (module fiomod): packed decimal
 * and the ASCII/EBCDIC tables of the DTAUS character set.
 *
 * C-compatible.
 */
#ifndef ZARK_FIOMOD_DTAUS_H
#define ZARK_FIOMOD_DTAUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Packs the n digits src[0..n-1] (the low nibble of each byte, whatever
 * the byte is) into (n + 2) / 2 bytes at dst: the digits as nibbles, most
 * significant first, then the sign nibble 0xF; for even n a 0 nibble comes
 * first. n is 1 to 23; any other n writes nothing. */
void pack(unsigned char *dst, const unsigned char *src, int n);

/* Expands the (n + 2) / 2 packed bytes at src into n bytes at dst, each a
 * digit nibble OR zone, most significant first; for even n the leading
 * nibble is skipped, the sign nibble is not looked at. n is 1 to 23; any
 * other n writes nothing. */
void unpack(unsigned char *dst, const unsigned char *src, int n, unsigned char zone);

/* ASCII to EBCDIC over the DTAUS character set (umlauts from DIN 66003
 * and from the PC code points go to the code page 273 positions). */
extern const unsigned char codetabae[256];

/* EBCDIC to ASCII; umlauts come out as PC code points. */
extern const unsigned char codetabea[256];

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_FIOMOD_DTAUS_H */
