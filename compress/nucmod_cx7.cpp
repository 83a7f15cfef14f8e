// cx7 segment code: runs and literals under code letters of the character
// set, so that a cx7 block holds printable letters apart from its segment
// lengths; record bytes pass through unchanged.
//
// Code letters (alphabet entry L - 1: literal of L = 1..32 bytes; entry
// R + 31: run of R = 3..32 bytes; entries 32 and 33 are blanks that the
// encoder never writes and the decoders pass over).
#include <array>
#include <cstring>

#include "compress/nucmod_bounded_scan.h"
#include "compress/nucmod_tables.h"
#include "nucmod.h"

namespace zark::nuc {
namespace {

// Offsets inside the areas built below: bytes 0-255 hold each byte's high-nibble letter, 256-511
// its low-nibble letter, and in the encoder area the 64 code letters start at 512.
constexpr int kAlphabetOffset = 512;
constexpr int kLowNibbleOffset = 256;
// Longest literal one code letter carries; the longest run code, entry 63, also covers 32 bytes.
constexpr int kMaxCode = 32;

// Letter for a nibble v of 0 to 15: under ASCII sixteen consecutive codes from 0x41, otherwise two
// groups, v 0-8 from 0xC1 and v 9-15 from 0xD1.
constexpr uint8_t nibble_letter(int32_t charset, unsigned v)
{
    if (charset == ZK_CHARSET_ASCII) return static_cast<uint8_t>(0x41 + v);
    return static_cast<uint8_t>(v <= 8 ? 0xC1 + v : 0xD1 + (v - 9));
}

// The 64 code letters of one character set.
constexpr std::array<uint8_t, 64> make_alphabet(bool ascii)
{
    std::array<uint8_t, 64> a{};
    for (int e = 0; e < 64; ++e) {
        uint8_t c;
        if (e <= 8) c = ascii ? 0x41 + e : 0xC1 + e;                 // A-I
        else if (e <= 17) c = ascii ? 0x4A + (e - 9) : 0xD1 + (e - 9);   // J-R
        else if (e <= 25) c = ascii ? 0x53 + (e - 18) : 0xE2 + (e - 18); // S-Z
        else if (e <= 31) c = ascii ? 0x61 + (e - 26) : 0x81 + (e - 26); // a-f
        else if (e <= 33) c = ascii ? 0x20 : 0x40;                   // blanks
        else if (e <= 36) c = ascii ? 0x67 + (e - 34) : 0x87 + (e - 34); // g-i
        else if (e <= 45) c = ascii ? 0x6A + (e - 37) : 0x91 + (e - 37); // j-r
        else if (e <= 53) c = ascii ? 0x73 + (e - 46) : 0xA2 + (e - 46); // s-z
        else c = ascii ? 0x30 + (e - 54) : 0xF0 + (e - 54);          // 0-9
        a[e] = c;
    }
    return a;
}

constexpr auto kAsciiAlphabet = make_alphabet(true);
constexpr auto kEbcdicAlphabet = make_alphabet(false);

// Decoder view of a code byte.
enum : int8_t { kBad = 0, kBlank = 64, kEndMark = 65 };

// Per code byte: 1..32 literal length, -3..-32 run length (negated),
// kBlank, kEndMark (0x7F) or kBad.
constexpr std::array<int8_t, 256> make_decode_kinds(const std::array<uint8_t, 64> &alpha)
{
    std::array<int8_t, 256> k{};
    // Entries 0-31 become literal lengths 1-32 and entries 34-63 negated run lengths 3-32, e.g.
    // entry 34 gives -3; entries 32 and 33 share one byte, so one assignment marks both as blanks,
    // and every other byte stays kBad.
    for (int e = 0; e < 32; ++e) k[alpha[e]] = static_cast<int8_t>(e + 1);
    for (int e = 34; e < 64; ++e) k[alpha[e]] = static_cast<int8_t>(-(e - 31));
    k[alpha[32]] = kBlank;
    // 0x7F is in neither alphabet, so this entry only makes the decoder report a stray end mark.
    k[0x7F] = kEndMark;
    return k;
}

constexpr auto kAsciiKinds = make_decode_kinds(kAsciiAlphabet);
constexpr auto kEbcdicKinds = make_decode_kinds(kEbcdicAlphabet);

void decode_segment(const std::array<int8_t, 256> &kinds, const uint8_t *in, uint16_t codedlen,
                    uint8_t *out, int32_t *rc, uint16_t *outlen)
{
    *rc = 0;
    size_t pos = 0;
    size_t written = 0;
    const size_t len = codedlen;
    // Each step consumes one code letter plus its operand bytes; *outlen is set only when the
    // whole segment decodes, so on an error it keeps its old value.
    while (pos < len) {
        int k = kinds[in[pos]];
        if (k == kBlank) {
            ++pos;
            continue;
        }
        if (k == kEndMark) {
            *rc = ZK_NUC_STRAY_END;
            return;
        }
        if (k > 0 && k <= kMaxCode) {
            size_t l = static_cast<size_t>(k);
            // len - pos - 1 counts the bytes behind the letter, so a literal of 5 with only 3
            // bytes left fails; the output is also capped at ZK_NUC_CHUNK_MAX before the copy.
            if (len - pos - 1 < l || written + l > ZK_NUC_CHUNK_MAX) {
                *rc = ZK_NUC_DAMAGED;
                return;
            }
            std::memcpy(out + written, in + pos + 1, l);
            written += l;
            pos += 1 + l;
        } else if (k < 0) {
            size_t r = static_cast<size_t>(-k);
            // A run needs its letter and one fill byte, e.g. entry 34 followed by x writes three
            // copies of x.
            if (len - pos < 2 || written + r > ZK_NUC_CHUNK_MAX) {
                *rc = ZK_NUC_DAMAGED;
                return;
            }
            std::memset(out + written, in[pos + 1], r);
            written += r;
            pos += 2;
        } else {
            *rc = ZK_NUC_DAMAGED;
            return;
        }
    }
    *outlen = static_cast<uint16_t>(written);
}

} // namespace

void build_cx7_encoder_tables(int32_t charset, uint8_t *encoder_area)
{
    // Per byte b: its high-nibble letter at b and its low-nibble letter at 256 + b, the two halves
    // a cx7 header byte is carried as.
    for (unsigned b = 0; b < 256; ++b) {
        encoder_area[b] = nibble_letter(charset, b >> 4);
        encoder_area[kLowNibbleOffset + b] = nibble_letter(charset, b & 15);
    }
    const auto &alpha = charset == ZK_CHARSET_ASCII ? kAsciiAlphabet : kEbcdicAlphabet;
    std::memcpy(encoder_area + kAlphabetOffset, alpha.data(), alpha.size());
}

void build_cx7_decoder_tables(int32_t charset, uint8_t *decoder_area)
{
    for (unsigned v = 0; v < 16; ++v) {
        // Inverse of the nibble letters: a letter at offset 0 yields its nibble shifted up, at 256
        // the nibble as is, so ORing the two lookups rebuilds the byte; only the 32 letter entries
        // are written here.
        decoder_area[nibble_letter(charset, v)] = static_cast<uint8_t>(v << 4);
        decoder_area[kLowNibbleOffset + nibble_letter(charset, v)] = static_cast<uint8_t>(v);
    }
}

} // namespace zark::nuc

extern "C" {

void rlccx7(const uint8_t *chunk, int32_t length, const uint8_t *table, uint8_t *out,
            uint16_t *outlen)
{
    using namespace zark::nuc;
    // Lengths outside 1 to ZK_NUC_CHUNK_MAX give an empty segment.
    if (length < 1 || length > ZK_NUC_CHUNK_MAX) {
        *outlen = 0;
        return;
    }
    const uint8_t *alpha = table + kAlphabetOffset;
    uint8_t *o = out;
    // Run code: entry r + 31, so r = 3 uses entry 34 and r = 32 entry 63, followed by the repeated
    // byte.
    auto put_run = [&](size_t r, uint8_t x) {
        *o++ = alpha[r + 31];
        *o++ = x;
    };
    auto put_literal = [&](const uint8_t *p, size_t l) {
        *o++ = alpha[l - 1];
        std::memcpy(o, p, l);
        o += l;
    };
    scan::for_each_piece(
        chunk, static_cast<size_t>(length),
        [&](size_t p, size_t r) {
            const uint8_t x = chunk[p];
            // Runs longer than 32 are cut into codes of 32; 33 to 35 would leave a tail under 3,
            // which has no code, so 3 goes first. E.g. r = 70 gives 32, 32, 6 and r = 34 gives 3,
            // 31.
            for (; r > 35; r -= 32) put_run(32, x);
            if (r > 32) { // 33 to 35: 3, then the rest
                put_run(3, x);
                r -= 3;
            }
            put_run(r, x);
        },
        [&](size_t p, size_t l) {
            // Literals are cut into pieces of 32; the last holds 1 to 32 bytes because the scan
            // never reports an empty literal.
            for (; l > kMaxCode; l -= kMaxCode, p += kMaxCode) put_literal(chunk + p, kMaxCode);
            put_literal(chunk + p, l);
        });
    *outlen = static_cast<uint16_t>(o - out);
}

// The blank, digit-zero and table arguments of the segment-decoder signature go unused: the code
// letters are fixed by the character set this entry point selects.
void rldcx7a(const uint8_t *in, uint16_t codedlen, int32_t, int32_t, const uint8_t *, uint8_t *out,
             int32_t *rc, uint16_t *outlen)
{
    zark::nuc::decode_segment(zark::nuc::kAsciiKinds, in, codedlen, out, rc, outlen);
}

void rldcx7e(const uint8_t *in, uint16_t codedlen, int32_t, int32_t, const uint8_t *, uint8_t *out,
             int32_t *rc, uint16_t *outlen)
{
    zark::nuc::decode_segment(zark::nuc::kEbcdicKinds, in, codedlen, out, rc, outlen);
}

} // extern "C"
