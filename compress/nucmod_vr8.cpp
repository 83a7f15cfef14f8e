// vr8 segment code: a bit-coded token stream of literal and run lengths,
// then the byte data (literal bytes and one byte per run), raw below 16
// bytes and as the vr8 coded byte stream from 16 bytes on.
#include <array>
#include <cstring>

#include "compress/bitfkt_inline.h"
#include "compress/nucmod_bounded_scan.h"
#include "compress/nucmod_tables.h"
#include "nucmod.h"
#include "nucmod_vr8.h"

namespace zark::nuc {
namespace {

namespace bits = zark::bits;

// vr8 code tables: a permutation of the byte values per character set, in
// which the digits and the blank of the set get short codes.
constexpr std::array<uint8_t, 256> kAsciiCodes = {
    0x84, 0x44, 0xC4, 0x24, 0x39, 0x72, 0xF3, 0xA2, 0x26, 0x64, 0x3A, 0xC9, 0x04, 0xF4, 0x29, 0x74,
    0xD4, 0x96, 0x16, 0xE6, 0x9C, 0xF2, 0x19, 0xDA, 0x46, 0x86, 0x62, 0x5A, 0xEC, 0xB2, 0x73, 0x22,
    0x08, 0x81, 0x52, 0x21, 0xC1, 0x3C, 0x30, 0xCA, 0x0A, 0x8A, 0xDC, 0xA1, 0xD0, 0xB0, 0x50, 0x70,
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x10, 0x90, 0x60, 0xE0, 0xF0, 0x61, 0x5C, 0x11, 0xE1, 0x92,
    0xBC, 0x58, 0x8C, 0x68, 0x18, 0x88, 0x0C, 0xB8, 0xE8, 0x98, 0x02, 0x2C, 0x78, 0xF8, 0x48, 0x38,
    0xAC, 0x82, 0xC8, 0x28, 0xA8, 0xD8, 0xCC, 0x6C, 0x42, 0xC2, 0x4C, 0x27, 0xA7, 0x7B, 0x41, 0x4A,
    0x01, 0xB6, 0x76, 0xF6, 0x0E, 0x8E, 0x4E, 0xCE, 0x2E, 0xAE, 0xEE, 0x1E, 0x9E, 0x5E, 0xDE, 0x3E,
    0xBE, 0x7E, 0xFE, 0x51, 0xD1, 0x31, 0x71, 0xF1, 0x09, 0x89, 0xB1, 0xFB, 0xE2, 0x87, 0x91, 0x14,
    0x36, 0xA4, 0xE4, 0x94, 0x54, 0x49, 0x66, 0xA6, 0xC6, 0x23, 0xE3, 0x33, 0x7C, 0x2A, 0x8B, 0xD2,
    0x6E, 0x93, 0x34, 0x06, 0xFA, 0x7A, 0xBA, 0x9A, 0x1A, 0xA3, 0x13, 0xB3, 0xFC, 0xAA, 0x4B, 0x32,
    0x03, 0x43, 0x53, 0x1C, 0xB4, 0xE9, 0x99, 0x59, 0xEA, 0xD9, 0x2B, 0x77, 0x4F, 0x2F, 0x1F, 0xDF,
    0x57, 0xD7, 0xB7, 0x37, 0x67, 0xE7, 0x97, 0x17, 0x47, 0xC7, 0xAB, 0xB9, 0x79, 0x63, 0x9F, 0x3F,
    0xA9, 0xD3, 0x0B, 0xF9, 0x05, 0x85, 0x45, 0x6A, 0x4D, 0x8D, 0x6B, 0xF7, 0x3B, 0xAF, 0x5B, 0xBF,
    0x69, 0x0D, 0xF5, 0x75, 0xB5, 0x35, 0xD5, 0x55, 0x95, 0x15, 0xEB, 0x0F, 0xCF, 0x6F, 0x5F, 0x7F,
    0x83, 0xC3, 0xE5, 0x65, 0x12, 0xA5, 0x25, 0xC5, 0xCD, 0x2D, 0x1B, 0x8F, 0xBB, 0xEF, 0xDB, 0xFF,
    0xAD, 0x6D, 0xED, 0x56, 0x1D, 0x9D, 0x5D, 0xDD, 0xD6, 0x3D, 0x9B, 0xBD, 0x07, 0x7D, 0xCB, 0xFD,
};

constexpr std::array<uint8_t, 256> kEbcdicCodes = {
    0x84, 0x44, 0xC4, 0x24, 0xA4, 0x64, 0xE4, 0x14, 0x94, 0x54, 0x49, 0xC9, 0x04, 0xF4, 0x29, 0x74,
    0xD4, 0x96, 0x16, 0xE6, 0x66, 0xA6, 0x26, 0xC6, 0x46, 0x86, 0x23, 0x93, 0xEC, 0xB2, 0x73, 0x22,
    0x34, 0x06, 0xFA, 0x7A, 0xBA, 0x3A, 0xDA, 0x5A, 0x9A, 0x1A, 0xA3, 0x53, 0x1C, 0x72, 0xF3, 0xA2,
    0xB4, 0xE9, 0x19, 0x99, 0x59, 0xEA, 0xD9, 0x39, 0xB9, 0x79, 0x63, 0xD3, 0x9C, 0xF2, 0x0B, 0x62,
    0x08, 0xF9, 0x05, 0x85, 0x45, 0x6A, 0x4D, 0x8D, 0x0D, 0xF5, 0x01, 0x50, 0x5C, 0x0A, 0xA1, 0xE2,
    0x30, 0x75, 0xB5, 0x35, 0xD5, 0x55, 0x95, 0x15, 0xE5, 0x65, 0x81, 0xC1, 0xDC, 0x8A, 0x61, 0x12,
    0xB0, 0x70, 0xA5, 0x25, 0xC5, 0xCD, 0x2D, 0xAD, 0x6D, 0xED, 0x41, 0xD0, 0x3C, 0x4A, 0xE1, 0x92,
    0x56, 0x1D, 0x9D, 0x5D, 0xDD, 0xD6, 0x3D, 0xBD, 0x7D, 0xFD, 0xF0, 0x21, 0xBC, 0xCA, 0x11, 0x52,
    0x36, 0xB6, 0x76, 0xF6, 0x0E, 0x8E, 0x4E, 0xCE, 0x2E, 0xAE, 0xE3, 0x33, 0x7C, 0x2A, 0x8B, 0xD2,
    0x6E, 0xEE, 0x1E, 0x9E, 0x5E, 0xDE, 0x3E, 0xBE, 0x7E, 0xFE, 0x13, 0xB3, 0xFC, 0xAA, 0x4B, 0x32,
    0x03, 0x43, 0x51, 0xD1, 0x31, 0x71, 0xF1, 0x09, 0x89, 0xB1, 0x2B, 0x77, 0x4F, 0x2F, 0x1F, 0xDF,
    0x57, 0xD7, 0xB7, 0x37, 0x67, 0xE7, 0x97, 0x17, 0x47, 0xC7, 0xAB, 0x27, 0xA7, 0x7B, 0x9F, 0x3F,
    0xA9, 0x58, 0x8C, 0x68, 0x18, 0x88, 0x0C, 0xB8, 0xE8, 0x98, 0x6B, 0xF7, 0x3B, 0xAF, 0x5B, 0xBF,
    0x69, 0x02, 0x2C, 0x78, 0xF8, 0x48, 0x38, 0xAC, 0x82, 0xC8, 0xEB, 0x0F, 0xCF, 0x6F, 0x5F, 0x7F,
    0x83, 0xC3, 0x28, 0xA8, 0xD8, 0xCC, 0x6C, 0x42, 0xC2, 0x4C, 0x1B, 0x8F, 0xBB, 0xEF, 0xDB, 0xFF,
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x10, 0x90, 0x60, 0xE0, 0x9B, 0xFB, 0x07, 0x87, 0xCB, 0x91,
};

constexpr bool is_permutation(const std::array<uint8_t, 256> &t)
{
    std::array<bool, 256> seen{};
    for (uint8_t v : t) {
        if (seen[v]) return false;
        seen[v] = true;
    }
    return true;
}
static_assert(is_permutation(kAsciiCodes) && is_permutation(kEbcdicCodes));

constexpr int kTableHalf = 256;
constexpr int kGroupOffset = 512;
constexpr unsigned kMaxTokens = 1024;
constexpr size_t kRawBelow = 16; // byte data shorter than this is stored raw

const std::array<uint8_t, 256> &codes_for(int32_t charset)
{
    return charset == ZK_CHARSET_ASCII ? kAsciiCodes : kEbcdicCodes;
}

// Whole token codes, shortest form.
inline void put_literal(BitFile *bf, size_t l)
{
    const uint32_t v = static_cast<uint32_t>(l);
    if (l <= 4) bits::put(bf, v - 1, 4);
    else if (l <= 20) bits::put(bf, 0x40 + v - 5, 7);
    else if (l <= 84) bits::put(bf, 0x300 + v - 21, 10);
    else bits::put(bf, 0xE000 + v - 85, 16);
}

inline void put_run(BitFile *bf, size_t r)
{
    const uint32_t v = static_cast<uint32_t>(r);
    if (r <= 6) bits::put(bf, 4 + v - 3, 4);
    else if (r <= 22) bits::put(bf, 0x50 + v - 7, 7);
    else if (r <= 86) bits::put(bf, 0x340 + v - 23, 10);
    else bits::put(bf, 0xE800 + v - 87, 16);
}

} // namespace

void build_vr8_encoder_tables(int32_t charset, uint8_t *encoder_area)
{
    const auto &codes = codes_for(charset);
    std::memcpy(encoder_area, codes.data(), codes.size());
    uint8_t *remap = encoder_area + kTableHalf;
    for (unsigned k = 0; k < 16; ++k) {
        remap[16 * k] = static_cast<uint8_t>(16 * k);
        remap[16 * k + 4] = static_cast<uint8_t>(16 * k + 8);
    }
}

void build_vr8_decoder_tables(int32_t charset, uint8_t *decoder_area)
{
    const auto &codes = codes_for(charset);
    for (unsigned b = 0; b < 256; ++b) decoder_area[codes[b]] = static_cast<uint8_t>(b);
    uint8_t *five = decoder_area + kTableHalf;
    for (unsigned j = 0; j < 32; ++j) five[j] = static_cast<uint8_t>((j >> 1) * 16 + (j & 1) * 4);
    uint8_t *group = decoder_area + kGroupOffset;
    for (unsigned i = 0; i < 256; ++i)
        for (unsigned k = 0; k < 4; ++k)
            group[4 * i + k] = static_cast<uint8_t>(((i >> (6 - 2 * k)) & 3) << 6);
}

} // namespace zark::nuc

extern "C" {

void rlcvr8(const uint8_t *chunk, int32_t length, const uint8_t *table, uint8_t *out,
            uint16_t *outlen)
{
    using namespace zark::nuc;
    if (length < 1 || length > ZK_NUC_CHUNK_MAX) {
        *outlen = 0;
        return;
    }
    // The byte data, with the 4 bytes of room the stream writer consumes.
    uint8_t data[ZK_NUC_CHUNK_MAX + 4];
    size_t nd = 0;

    BitFile bf;
    bf.ptr.out = out;
    bf.count = 0;
    bf.pending = 0;
    bits::put(&bf, 0x8, 4); // start token

    const uint8_t *p = chunk;
    const uint8_t *const end = chunk + length;
    while (p < end) {
        if (scan::triple_at(p, end)) {
            const uint8_t *q = scan::run_end(p, end);
            data[nd++] = *p;
            put_run(&bf, static_cast<size_t>(q - p));
            p = q;
        } else {
            const uint8_t *q = scan::next_triple(p + 1, end);
            const size_t l = static_cast<size_t>(q - p);
            std::memcpy(data + nd, p, l);
            nd += l;
            put_literal(&bf, l);
            p = q;
        }
    }
    bits::put(&bf, 0xF, 4); // end token
    int32_t pad = 0;
    uint8_t *tail = bits::close_output(&bf, &pad);
    size_t total = static_cast<size_t>(tail - out);
    if (nd < kRawBelow) {
        std::memcpy(tail, data, nd);
        total += nd;
    } else {
        uint16_t streamlen = 0;
        zarkflc(table, data, static_cast<int32_t>(nd), tail, &streamlen);
        total += streamlen;
    }
    *outlen = static_cast<uint16_t>(total);
}

void rldvr8(const uint8_t *in, uint16_t codedlen, int32_t, int32_t, const uint8_t *tables,
            uint8_t *out, int32_t *rc, uint16_t *outlen)
{
    using namespace zark::nuc;
    BitFile bf;
    bits::init_input(&bf, in, in + codedlen);
    if (bits::get(&bf, 1) == 0) { // also an empty segment
        *rc = ZK_NUC_DAMAGED;
        return;
    }
    bits::get(&bf, 3);

    // Token list: +L for a literal of L bytes, -R for a run of R bytes.
    int16_t entries[kMaxTokens];
    unsigned ntok = 0;
    int32_t total = 0;  // decoded bytes
    int32_t nbytes = 0; // byte data bytes
    for (;;) {
        const uint32_t t = bits::get(&bf, 4);
        if (bits::bits_past_end(&bf) != 0) {
            *rc = ZK_NUC_DAMAGED;
            return;
        }
        if (t == 0xF) break;
        if (ntok == kMaxTokens) {
            *rc = ZK_NUC_TOO_MANY_TOKENS;
            return;
        }
        int32_t e;
        switch (t) {
        case 0x0: case 0x1: case 0x2: case 0x3: e = static_cast<int32_t>(t) + 1; break;
        case 0x4: case 0x5: case 0x6: case 0x7: e = -static_cast<int32_t>(t - 4 + 3); break;
        case 0x8: e = 5 + static_cast<int32_t>(bits::get(&bf, 3)); break;
        case 0x9: e = 13 + static_cast<int32_t>(bits::get(&bf, 3)); break;
        case 0xA: e = -(7 + static_cast<int32_t>(bits::get(&bf, 3))); break;
        case 0xB: e = -(15 + static_cast<int32_t>(bits::get(&bf, 3))); break;
        case 0xC: e = 21 + static_cast<int32_t>(bits::get(&bf, 6)); break;
        case 0xD: e = -(23 + static_cast<int32_t>(bits::get(&bf, 6))); break;
        default: { // 0xE: long literal or run
            const uint32_t run = bits::get(&bf, 1);
            const int32_t x = static_cast<int32_t>(bits::get(&bf, 11));
            e = run ? -(87 + x) : 85 + x;
            break;
        }
        }
        if (bits::bits_past_end(&bf) != 0) {
            *rc = ZK_NUC_DAMAGED;
            return;
        }
        entries[ntok++] = static_cast<int16_t>(e);
        total += e > 0 ? e : -e;
        nbytes += e > 0 ? e : 1;
    }
    if (total > ZK_NUC_CHUNK_MAX) {
        *rc = ZK_NUC_DAMAGED;
        return;
    }
    const uint8_t *data = bits::first_unused(&bf);
    const size_t avail = static_cast<size_t>(in + codedlen - data);

    // The stream reader may write up to 3 filler values behind the bytes.
    uint8_t work[ZK_NUC_CHUNK_MAX + 3];
    const uint8_t *src = data;
    if (static_cast<size_t>(nbytes) >= kRawBelow) {
        int32_t src_rc = 0;
        zarkfld(&src_rc, tables, data, static_cast<uint16_t>(avail), work,
                static_cast<int16_t>(nbytes));
        if (src_rc != 0) {
            *rc = src_rc;
            return;
        }
        src = work;
    } else if (static_cast<size_t>(nbytes) > avail) {
        *rc = ZK_NUC_DAMAGED;
        return;
    }

    uint8_t *o = out;
    for (unsigned i = 0; i < ntok; ++i) {
        const int32_t e = entries[i];
        if (e > 0) {
            std::memcpy(o, src, static_cast<size_t>(e));
            src += e;
            o += e;
        } else {
            std::memset(o, *src++, static_cast<size_t>(-e));
            o -= e;
        }
    }
    *outlen = static_cast<uint16_t>(o - out);
}

} // extern "C"
