// zark - AES block whitening: five keyless steps that spread every byte of
// a block over the whole block before it is enciphered (pre_aes), and their
// inverse after deciphering (post_aes). Both give the block's CRC-32.
//
// The head/tail step takes its count from the length-section size S in the
// two bytes before the data. S above D never comes from this system's
// writer; such a block skips that step (nothing is read before the data),
// and post_aes then gives the complement of the CRC, so that the block
// fails its check.
#include "cmpmod.h"
#include "crypto/zk_aes_impl.h"
#include "crypto/zk_crc.h"
#include "crypto/zk_params.h"

namespace zk::aes {
namespace {

using namespace params;

// Step 1: seeded word xors at data-dependent gaps. Forward, the word is
// read plain and then xored; backward it is xored first, which gives the
// plain bytes back, and the next key comes from them. The count of bytes
// left is signed: a step may take it below zero, and that ends the walk.
void seeded_words(uint8_t *data, uint32_t n, uint32_t seed, bool forward)
{
    const int64_t gate = kWhiteGapBase + kWhiteGapModulus;
    uint32_t c = seed;
    int64_t left = n;
    size_t p = 0; // the start of the data, then of the previous word
    while (left >= gate) {
        const uint32_t e = c % kWhiteGapModulus + kWhiteGapBase;
        c /= kWhiteGapModulus;
        if (int64_t(e) >= left) break;
        p += e - 3;
        if (p + 4 > n) break; // never taken: the gate keeps each word inside
        const uint8_t c0 = uint8_t(c >> 24), c1 = uint8_t(c >> 16), c2 = uint8_t(c >> 8),
                      c3 = uint8_t(c);
        uint8_t *w = data + p;
        if (!forward) {
            w[0] ^= c0;
            w[1] ^= c1;
            w[2] ^= c2;
            w[3] ^= c3;
        }
        const uint32_t next = uint32_t(uint8_t(c0 ^ c3 ^ w[0] ^ e)) << 24 |
                              uint32_t(uint8_t(c0 ^ c1 ^ w[1])) << 16 |
                              uint32_t(uint8_t(c1 ^ c2 ^ w[2])) << 8 | uint8_t(c2 ^ c3 ^ w[3]);
        if (forward) {
            w[0] ^= c0;
            w[1] ^= c1;
            w[2] ^= c2;
            w[3] ^= c3;
        }
        c = next;
        left -= int64_t(e) + 4;
    }
}

// Step 2: every whole word rotates by the count of its place in its
// 16-byte group; the last n mod 4 bytes stay.
void rotate_words(uint8_t *data, uint32_t n, bool left)
{
    if (vector_available()) rotate_words_vector(data, n, left);
    else rotate_words_portable(data, n, left);
}

// Step 3: the head xored with the tail; its own inverse.
void head_tail(uint8_t *data, uint32_t n, uint32_t s)
{
    if (n == 0 || s > n) return;
    uint32_t h;
    if (n - s < s + kWhiteHeadMargin) {
        h = n / 2;
    } else {
        const uint32_t l = s + kWhiteHeadBase;
        h = (l & kWhiteLowMask) < kWhiteLowLimit ? l + (l & kWhiteLowMask) - kWhiteLowLimit : l;
    }
    const uint8_t *tail = data + (n - h);
    for (uint32_t i = 0; i < h; ++i) data[i] ^= tail[i];
}

// Step 4: the CRC-32 autokey over the second half (seeded with the seed
// argument), then over the first half (seeded with that result); one
// piece below 8 bytes.
uint32_t autokey(uint8_t *data, uint32_t n, uint32_t seed, bool encipher)
{
    auto pass = [encipher](uint8_t *p, size_t len, uint32_t sd) {
        const uint32_t reg = encipher ? crc::crc32_encipher(sd, p, len) : crc::crc32_decipher(sd, p, len);
        return reg ^ sd;
    };
    if (n == 0) return 0;
    if (n < 8) return pass(data, n, seed);
    const uint32_t h = n / 2;
    const uint32_t second = pass(data + h, h, seed);
    return pass(data, h, second);
}

inline void xor_word(uint8_t *dst, const uint8_t *src)
{
    uint32_t a, b;
    std::memcpy(&a, dst, 4);
    std::memcpy(&b, src, 4);
    a ^= b;
    std::memcpy(dst, &a, 4);
}

// Step 5: the word at 0, 16, 32, ... xored with its partner Q bytes on, as
// long as the partner fits; then the next word with the word at 4. No
// source word is ever written, so the step is its own inverse.
void partner_words(uint8_t *data, uint32_t n)
{
    if (n < kWhitePartner + 4) return;
    uint32_t pos = 0;
    for (; pos + kWhitePartner + 4 <= n; pos += 16) xor_word(data + pos, data + pos + kWhitePartner);
    xor_word(data + pos, data + 4);
}

inline uint32_t size_field(const uint8_t *data) { return uint32_t(data[-2]) << 8 | data[-1]; }

} // namespace
} // namespace zk::aes

using namespace zk::aes;

extern "C" {

void pre_aes(CmpControl *, int32_t length, uint8_t *data, uint32_t seed, uint8_t *result)
{
    const uint32_t n = length > 0 ? uint32_t(length) : 0;
    uint32_t crc = 0;
    if (n > 0) {
        seeded_words(data, n, seed, true);
        rotate_words(data, n, true);
        head_tail(data, n, size_field(data));
        crc = autokey(data, n, seed, true);
        partner_words(data, n);
    }
    put_be32(result, crc);
}

void post_aes(CmpControl *, int32_t length, uint8_t *data, uint32_t seed, uint8_t *result)
{
    const uint32_t n = length > 0 ? uint32_t(length) : 0;
    const uint32_t s = size_field(data);
    uint32_t crc = 0;
    if (n > 0) {
        partner_words(data, n);
        crc = autokey(data, n, seed, false);
        head_tail(data, n, s);
        rotate_words(data, n, false);
        seeded_words(data, n, seed, false);
    }
    if (s > n) crc = ~crc; // a size field beyond the data fails the check
    put_be32(result, crc);
}

} // extern "C"
