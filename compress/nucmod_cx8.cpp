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
#include <emmintrin.h>

#include <cstring>

#include "compress/nucmod_internal.h"

namespace {

using zark::nuc::kChunkMax;

// First position q in [p, end - 2) at which three equal bytes begin; end
// when there is none.
inline const uint8_t *find_triple(const uint8_t *p, const uint8_t *end)
{
    while (end - p >= 18) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2));
        const int m = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)));
        if (m != 0) return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
    while (end - p >= 3) {
        if (p[0] == p[1] && p[1] == p[2]) return p;
        ++p;
    }
    return end;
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
    std::memcpy(o, src, len);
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
    if (chunk == nullptr || table == nullptr || out == nullptr || length <= 0) {
        *outlen = 0;
        return;
    }
    const uint8_t *p = chunk;
    const uint8_t *const end = chunk + length;
    uint8_t *o = out;
    while (p < end) {
        if (end - p >= 3 && p[0] == p[1] && p[1] == p[2]) {
            const uint8_t b = p[0];
            const uint8_t *q = zark::nuc::run_end(p + 3, end, b);
            o = put_run(o, table[b], b, static_cast<size_t>(q - p));
            p = q;
        } else {
            const uint8_t *q = find_triple(p + 1, end);
            o = put_literal(o, p, static_cast<size_t>(q - p));
            p = q;
        }
    }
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
        const size_t avail = static_cast<size_t>(end - p);
        if (c < 0x80) {
            size_t n;
            if (c < 0x7C) {
                n = size_t{c} + 1;
            } else if (c == 0x7D) {
                if (avail < 1) { code = ZK_NUC_DAMAGED; break; }
                n = size_t{p[0]} + 1;
                p += 1;
            } else if (c == 0x7E) {
                if (avail < 2) { code = ZK_NUC_DAMAGED; break; }
                n = (size_t{p[0]} << 8 | p[1]) + 1;
                p += 2;
                if (n < 257 || n > static_cast<size_t>(kChunkMax)) { code = ZK_NUC_DAMAGED; break; }
            } else if (c == 0x7F) {
                code = ZK_NUC_STRAY_END;
                break;
            } else {
                code = ZK_NUC_DAMAGED; // 0x7C is not used
                break;
            }
            if (static_cast<size_t>(end - p) < n || total + n > static_cast<size_t>(kChunkMax)) {
                code = ZK_NUC_DAMAGED;
                break;
            }
            std::memcpy(out + total, p, n);
            p += n;
            total += n;
            continue;
        }

        const unsigned kind = (c >> 5) & 3; // zero byte, blank, digit zero, explicit
        const unsigned low = c & 0x1F;
        size_t n;
        if (low == 0) {
            if (avail < 1) { code = ZK_NUC_DAMAGED; break; }
            n = size_t{p[0]} + 1;
            p += 1;
        } else if (low == 1) {
            if (avail < 2) { code = ZK_NUC_DAMAGED; break; }
            n = (size_t{p[0]} << 8 | p[1]) + 1;
            p += 2;
            if (n < 257 || n > static_cast<size_t>(kChunkMax)) { code = ZK_NUC_DAMAGED; break; }
        } else {
            n = size_t{low} + 1;
        }
        uint8_t b = fill[kind];
        if (kind == 3) {
            if (p >= end) { code = ZK_NUC_DAMAGED; break; }
            b = *p++;
        }
        if (total + n > static_cast<size_t>(kChunkMax)) { code = ZK_NUC_DAMAGED; break; }
        std::memset(out + total, b, n);
        total += n;
    }
    *rc = code;
    *outlen = static_cast<uint16_t>(total);
}

} // extern "C"
