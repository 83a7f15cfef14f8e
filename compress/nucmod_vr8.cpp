// vr8 segment code: a bit-coded token stream of literal and run lengths,
// then the byte data (literal bytes and one byte per run), raw below 16
// bytes and as the vr8 coded byte stream from 16 bytes on.
#include <array>
#include <cstring>

#include "compress/bitfkt_inline.h"
#include "compress/nucmod_bounded_scan.h"
#include "compress/nucmod_tables.h"
#include "compress/nucmod_vr8_codes.h"
#include "nucmod.h"
#include "nucmod_vr8.h"

namespace zark::nuc {
namespace {

namespace bits = zark::bits;

constexpr int kTableHalf = 256;
constexpr int kGroupOffset = 512;
constexpr unsigned kMaxTokens = 1024;
constexpr size_t kRawBelow = 16; // byte data shorter than this is stored raw

// Token codes 0 to E as read: size = base + the extra bits behind the code;
// E (a run bit and 11 bits) is sorted out after the lookup.
struct TokenCode {
    int16_t base;
    uint8_t extra;
    bool run;
};
constexpr TokenCode kTokenCodes[15] = {
    {1, 0, false},  {2, 0, false},  {3, 0, false},  {4, 0, false},  // 0-3: literal 1-4
    {3, 0, true},   {4, 0, true},   {5, 0, true},   {6, 0, true},   // 4-7: run 3-6
    {5, 3, false},  {13, 3, false}, {7, 3, true},   {15, 3, true},  // 8-B
    {21, 6, false}, {23, 6, true},  {0, 12, false},                 // C, D, E
};

// Whole token codes, shortest form.
inline void put_literal(bits::BitSink &out, size_t l)
{
    const uint32_t v = static_cast<uint32_t>(l);
    if (l <= 4) out.put(v - 1, 4);
    else if (l <= 20) out.put(0x40 + v - 5, 7);
    else if (l <= 84) out.put(0x300 + v - 21, 10);
    else out.put(0xE000 + v - 85, 16);
}

inline void put_run(bits::BitSink &out, size_t r)
{
    const uint32_t v = static_cast<uint32_t>(r);
    if (r <= 6) out.put(4 + v - 3, 4);
    else if (r <= 22) out.put(0x50 + v - 7, 7);
    else if (r <= 86) out.put(0x340 + v - 23, 10);
    else out.put(0xE800 + v - 87, 16);
}

// Copies a literal of l bytes into the byte data by 16-byte moves where
// the chunk has that many bytes left (src_left) and then the rest; dst has
// 16 bytes of room behind.
inline void copy_literal(uint8_t *dst, const uint8_t *src, size_t l, size_t src_left)
{
    size_t k = 0;
    for (; k < l && src_left - k >= 16; k += 16) std::memcpy(dst + k, src + k, 16);
    for (; k < l; ++k) dst[k] = src[k];
}

} // namespace

void build_vr8_encoder_tables(int32_t charset, uint8_t *encoder_area)
{
    const auto &codes = vr8_codes(charset);
    std::memcpy(encoder_area, codes.data(), codes.size());
    uint8_t *remap = encoder_area + kTableHalf;
    for (unsigned v = 0; v < 256; ++v) remap[v] = vr8_remap(v);
}

void build_vr8_decoder_tables(int32_t charset, uint8_t *decoder_area)
{
    const auto &codes = vr8_codes(charset);
    for (unsigned b = 0; b < 256; ++b) decoder_area[codes[b]] = static_cast<uint8_t>(b);
    uint8_t *five = decoder_area + kTableHalf;
    for (unsigned j = 0; j < 32; ++j) five[j] = vr8_five_bit(j);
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
    // The byte data, with the 4 bytes of room the stream writer consumes
    // and room for the 16-byte moves of short literals.
    uint8_t data[ZK_NUC_CHUNK_MAX + 16];
    size_t nd = 0;

    // The token stream goes to an area of the coder's own (the bit sink
    // needs 8 bytes of room behind its bits): at most 4 + 1024 * 16 + 4 bits.
    uint8_t tokens[(4 + 16 * 1024 + 4) / 8 + 16];
    bits::BitSink sink(tokens);
    sink.put(0x8, 4); // start token

    const size_t n = static_cast<size_t>(length);
    scan::for_each_piece(
        chunk, n,
        [&](size_t p, size_t r) {
            data[nd++] = chunk[p];
            put_run(sink, r);
        },
        [&](size_t p, size_t l) {
            copy_literal(data + nd, chunk + p, l, n - p);
            nd += l;
            put_literal(sink, l);
        });
    sink.put(0xF, 4); // end token
    int32_t pad = 0;
    size_t total = sink.close(&pad);
    std::memcpy(out, tokens, total);
    uint8_t *tail = out + total;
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
    bits::BitSource bf(in, codedlen);
    if (bf.get(1) == 0) { // also an empty segment
        *rc = ZK_NUC_DAMAGED;
        return;
    }
    bf.get(3);

    // Token list: +L for a literal of L bytes, -R for a run of R bytes.
    int16_t entries[kMaxTokens];
    unsigned ntok = 0;
    int32_t total = 0;  // decoded bytes
    int32_t nbytes = 0; // byte data bytes
    for (;;) {
        // The 4-bit code and up to 12 bits behind it in one look.
        const uint32_t look = bf.peek(16);
        const uint32_t t = look >> 12;
        bf.skip(4);
        if (bf.bits_past_end() != 0) {
            *rc = ZK_NUC_DAMAGED;
            return;
        }
        if (t == 0xF) break;
        if (ntok == kMaxTokens) {
            *rc = ZK_NUC_TOO_MANY_TOKENS;
            return;
        }
        const TokenCode tc = kTokenCodes[t];
        const uint32_t x = (look & 0xFFF) >> (12 - tc.extra);
        bf.skip(tc.extra);
        int32_t size = tc.base + static_cast<int32_t>(x);
        bool run = tc.run;
        if (t == 0xE) { // long literal or run: a run bit, then 11 bits
            run = (x >> 11) != 0;
            size = run ? 87 + static_cast<int32_t>(x & 0x7FF) : 85 + static_cast<int32_t>(x);
        }
        if (bf.bits_past_end() != 0) {
            *rc = ZK_NUC_DAMAGED;
            return;
        }
        entries[ntok++] = static_cast<int16_t>(run ? -size : size);
        total += size;
        nbytes += run ? 1 : size;
    }
    if (total > ZK_NUC_CHUNK_MAX) {
        *rc = ZK_NUC_DAMAGED;
        return;
    }
    const uint8_t *data = in + bf.first_unused();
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

    // Short tokens go 16 bytes at once while those stay inside the source
    // and inside the total count of out; what a step writes past its token
    // the next tokens overwrite. Near either end the bytes go exactly.
    const uint8_t *const src_end = src == work ? work + sizeof work : in + codedlen;
    uint8_t *const out_end = out + total;
    uint8_t *o = out;
    for (unsigned i = 0; i < ntok; ++i) {
        const int32_t e = entries[i];
        const bool room = out_end - o >= 16;
        if (e > 0) {
            if (e <= 16 && room && src_end - src >= 16) {
                uint8_t v[16];
                std::memcpy(v, src, 16);
                std::memcpy(o, v, 16);
            } else {
                std::memcpy(o, src, static_cast<size_t>(e));
            }
            src += e;
            o += e;
        } else {
            const uint8_t b = *src++;
            if (e >= -16 && room) {
                uint8_t v[16];
                std::memset(v, b, 16);
                std::memcpy(o, v, 16);
            } else {
                std::memset(o, b, static_cast<size_t>(-e));
            }
            o -= e;
        }
    }
    *outlen = static_cast<uint16_t>(o - out);
}

} // extern "C"
