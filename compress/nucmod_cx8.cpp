// cx8 segment code: literals and runs, with short forms for runs of the
// zero byte, the blank and the digit zero of the character set.
//
// Code byte (first byte of each code):
//   00-7B  literal of code+1 bytes          7D n / 7E m  literal of n+1 / m+1
//   7F     end mark (only behind the last code; never stored)
//   80/A0/C0 + e  run of e+1 zero bytes / blanks / digit zeros (e 2..31)
//   E0 + e, b     run of e+1 copies of b
//   low five bits 0 / 1 select a one-byte / two-byte length operand.
//
// Both coders work with bounded scans over const input: the encoder never
// looks behind the chunk and the decoder never behind the coded bytes.
#include <cstring>

#include "compress/nucmod_bounded_scan.h"
#include "compress/nucmod_internal.h"

namespace {

using zark::nuc::kChunkMax;

// Exact copy of n bytes (no byte outside either range is touched); short
// lengths by overlapping fixed moves.
inline void copy_exact(uint8_t *dst, const uint8_t *src, size_t n)
{
    if (n >= 8) {
        if (n > 16) {
            std::memcpy(dst, src, n);
            return;
        }
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// Exact fill of n bytes with b.
inline void fill_exact(uint8_t *dst, uint8_t b, size_t n)
{
    if (n >= 8) {
        if (n > 16) {
            std::memset(dst, b, n);
            return;
        }
        const uint64_t v = 0x0101010101010101ull * b;
        std::memcpy(dst, &v, 8);
        std::memcpy(dst + n - 8, &v, 8);
    } else if (n >= 4) {
        const uint32_t v = 0x01010101u * b;
        std::memcpy(dst, &v, 4);
        std::memcpy(dst + n - 4, &v, 4);
    } else {
        for (size_t i = 0; i < n; ++i) dst[i] = b;
    }
}

// The length operand of a code, 1 or 2 bytes at p (moved past it): the
// count it gives, value + 1; 0 when the operand runs past end or a
// two-byte count lies outside 257 to 2048.
inline size_t count_operand(const uint8_t *&p, const uint8_t *end, unsigned bytes)
{
    if (static_cast<size_t>(end - p) < bytes) return 0;
    if (bytes == 1) return size_t{*p++} + 1;
    const size_t n = (size_t{p[0]} << 8 | p[1]) + 1;
    p += 2;
    return n >= 257 && n <= static_cast<size_t>(kChunkMax) ? n : 0;
}

inline uint8_t *put_literal(uint8_t *o, const uint8_t *src, size_t len)
{
    const size_t f = len - 1;
    if (f <= 123) {
        *o++ = static_cast<uint8_t>(f);
    } else if (f <= 255) {
        *o++ = 0x7D;
        *o++ = static_cast<uint8_t>(f);
    } else {
        *o++ = 0x7E;
        *o++ = static_cast<uint8_t>(f >> 8);
        *o++ = static_cast<uint8_t>(f);
    }
    copy_exact(o, src, len);
    return o + len;
}

inline uint8_t *put_run(uint8_t *o, uint8_t base, uint8_t b, size_t len)
{
    const size_t e = len - 1;
    if (base == 0xE0) {
        if (e <= 31) {
            *o++ = static_cast<uint8_t>(0xE0 + e);
        } else if (e <= 255) {
            *o++ = 0xE0;
            *o++ = static_cast<uint8_t>(e);
        } else {
            *o++ = 0xE1;
            *o++ = static_cast<uint8_t>(e >> 8);
            *o++ = static_cast<uint8_t>(e);
        }
        *o++ = b;
        return o;
    }
    if (e <= 31) {
        *o++ = static_cast<uint8_t>(base + e);
    } else if (e <= 255) {
        *o++ = base;
        *o++ = static_cast<uint8_t>(e);
    } else {
        *o++ = static_cast<uint8_t>(base + 1);
        *o++ = static_cast<uint8_t>(e >> 8);
        *o++ = static_cast<uint8_t>(e);
    }
    return o;
}

} // namespace

extern "C" {

void rlccx8(const uint8_t *chunk, int32_t length, const uint8_t *table, uint8_t *out,
            uint16_t *outlen)
{
    if (outlen == nullptr) return;
    if (chunk == nullptr || table == nullptr || out == nullptr || length < 1 || length > kChunkMax) {
        *outlen = 0;
        return;
    }
    uint8_t *o = out;
    zark::nuc::scan::for_each_piece(
        chunk, static_cast<size_t>(length),
        [&](size_t p, size_t r) { o = put_run(o, table[chunk[p]], chunk[p], r); },
        [&](size_t p, size_t l) { o = put_literal(o, chunk + p, l); });
    *outlen = static_cast<uint16_t>(o - out);
}

void rldcx8(const uint8_t *in, uint16_t codedlen, int32_t blank_code, int32_t digit_zero_code,
            const uint8_t * /*tables*/, uint8_t *out, int32_t *rc, uint16_t *outlen)
{
    if (rc == nullptr || outlen == nullptr) return;
    *rc = 0;
    *outlen = 0;
    if (codedlen == 0) return;
    if (in == nullptr || out == nullptr) {
        *rc = ZK_NUC_DAMAGED;
        return;
    }
    const uint8_t fill[4] = {0x00, static_cast<uint8_t>(blank_code),
                             static_cast<uint8_t>(digit_zero_code), 0x00};
    const uint8_t *p = in;
    const uint8_t *const end = in + codedlen;
    size_t total = 0;
    int32_t code = 0;

    while (p < end) {
        const uint8_t c = *p++;
        if (c < 0x80) {
            size_t n;
            if (c < 0x7C) {
                n = size_t{c} + 1;
            } else if (c == 0x7F) {
                code = ZK_NUC_STRAY_END;
                break;
            } else if (c == 0x7C || (n = count_operand(p, end, c - 0x7C)) == 0) { // 0x7C is not used
                code = ZK_NUC_DAMAGED;
                break;
            }
            if (static_cast<size_t>(end - p) < n || total + n > static_cast<size_t>(kChunkMax)) {
                code = ZK_NUC_DAMAGED;
                break;
            }
            copy_exact(out + total, p, n);
            p += n;
            total += n;
            continue;
        }

        const unsigned kind = (c >> 5) & 3; // zero byte, blank, digit zero, explicit
        const unsigned low = c & 0x1F;
        const size_t n = low > 1 ? size_t{low} + 1 : count_operand(p, end, low + 1);
        if (n == 0) { code = ZK_NUC_DAMAGED; break; }
        uint8_t b = fill[kind];
        if (kind == 3) {
            if (p >= end) { code = ZK_NUC_DAMAGED; break; }
            b = *p++;
        }
        if (total + n > static_cast<size_t>(kChunkMax)) { code = ZK_NUC_DAMAGED; break; }
        fill_exact(out + total, b, n);
        total += n;
    }
    *rc = code;
    *outlen = static_cast<uint16_t>(total);
}

} // extern "C"
