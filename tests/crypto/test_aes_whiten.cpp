// AES block whitening: agreement with a plain model of the five steps over
// every length up to 2000, round trips over small and large lengths, the
// short-block rule, the reach of the prefix bytes, the size field beyond
// the data, and a golden vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/zk_params.h"
#include "zk_crypto_testing.h"

namespace {

using namespace zk_test;

// Four prefix bytes then exactly n data bytes, so that any read or write
// outside them is caught by the address sanitizer.
struct Block {
    Bytes mem;
    explicit Block(size_t n) : mem(4 + n) {}
    uint8_t *data() { return mem.data() + 4; }
    size_t size() const { return mem.size() - 4; }
    void set_size_field(uint32_t s)
    {
        mem[2] = uint8_t(s >> 8);
        mem[3] = uint8_t(s);
    }
    uint32_t seed() const { return uint32_t(mem[2]) << 24 | uint32_t(mem[3]) << 16 | uint32_t(mem[0]) << 8 | mem[1]; }
    Bytes body() const { return Bytes(mem.begin() + 4, mem.end()); }
};

Block random_block(std::mt19937 &rng, size_t n)
{
    Block b(n);
    for (auto &x : b.mem) x = static_cast<uint8_t>(rng());
    b.set_size_field(n ? static_cast<uint32_t>(rng() % (std::min<size_t>(n, 65535) + 1)) : 0);
    return b;
}

TEST(Whitening, RoundTripsEveryLengthUpTo600AndLargeOnes)
{
    std::mt19937 rng(1);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
    for (size_t n : {4096, 65535, 65536, 65536 + 7, 1 << 20}) lengths.push_back(n);
    for (size_t n : lengths) {
        for (int variant = 0; variant < 3; ++variant) {
            Block b = random_block(rng, n);
            if (variant == 1) b.set_size_field(0);
            if (variant == 2) b.set_size_field(static_cast<uint32_t>(std::min<size_t>(n, 65535)));
            const Bytes plain = b.body();
            uint8_t c1[4], c2[4];
            pre_aes(nullptr, static_cast<int32_t>(n), b.data(), b.seed(), c1);
            if (n >= 16) {
                ASSERT_NE(b.body(), plain) << n;
            }
            post_aes(nullptr, static_cast<int32_t>(n), b.data(), b.seed(), c2);
            ASSERT_EQ(b.body(), plain) << n;
            ASSERT_EQ(0, std::memcmp(c1, c2, 4)) << n;
        }
    }
}

TEST(Whitening, EmptyBlockGivesZero)
{
    Block b(0);
    b.mem = {1, 2, 0, 0};
    uint8_t c[4] = {9, 9, 9, 9};
    pre_aes(nullptr, 0, b.data(), b.seed(), c);
    EXPECT_EQ(zk::be32(c), 0u);
    pre_aes(nullptr, -5, b.data(), b.seed(), c);
    EXPECT_EQ(zk::be32(c), 0u);
}

// Below 8 bytes only the word rotation, the head/tail xor with H = D / 2
// and one autokey pass over everything remain.
TEST(Whitening, ShortBlocksFollowTheShortRule)
{
    std::mt19937 rng(2);
    for (size_t n = 1; n <= 7; ++n) {
        Block b = random_block(rng, n);
        Bytes model = b.body();
        if (n >= 4) {
            const uint32_t v = zk::be32(model.data()), r = zk::params::kWhiteRotate[0];
            const uint32_t w = (v << r) | (v >> (32 - r));
            for (int i = 0; i < 4; ++i) model[i] = uint8_t(w >> (24 - 8 * i));
        }
        for (size_t i = 0; i < n / 2; ++i) model[i] ^= model[n - n / 2 + i];
        const uint32_t seed = b.seed();
        uint32_t want = 0;
        const int32_t len = static_cast<int32_t>(n);
        zrkcro3(model.data(), &len, &want, &seed);
        uint8_t c[4];
        pre_aes(nullptr, len, b.data(), seed, c);
        EXPECT_EQ(b.body(), model) << n;
        EXPECT_EQ(zk::be32(c), want) << n;
    }
}

TEST(Whitening, EveryPrefixByteReachesTheWholeBlock)
{
    std::mt19937 rng(3);
    const Block base = random_block(rng, 1000);
    Block ref = base;
    uint8_t cref[4];
    pre_aes(nullptr, 1000, ref.data(), ref.seed(), cref);
    for (int pos = 0; pos < 4; ++pos) {
        Block b = base;
        b.mem[pos] ^= 0x01;
        uint8_t c[4];
        pre_aes(nullptr, 1000, b.data(), b.seed(), c);
        size_t same = 0;
        for (size_t i = 0; i < 1000; ++i) same += b.data()[i] == ref.data()[i];
        EXPECT_LT(same, 40u) << "prefix byte " << 22 + pos;
        EXPECT_NE(zk::be32(c), zk::be32(cref));
    }
}

// A size field beyond the data is never used to index; post_aes reports it
// through a CRC that cannot match.
TEST(Whitening, SizeFieldBeyondTheDataIsRejected)
{
    std::mt19937 rng(4);
    for (size_t n : {0, 1, 7, 8, 40, 100, 1000}) {
        Block b = random_block(rng, n);
        b.set_size_field(static_cast<uint32_t>(n + 1 + rng() % 1000));
        const Bytes plain = b.body();
        uint8_t c1[4], c2[4];
        pre_aes(nullptr, static_cast<int32_t>(n), b.data(), b.seed(), c1);
        post_aes(nullptr, static_cast<int32_t>(n), b.data(), b.seed(), c2);
        EXPECT_EQ(b.body(), plain) << n;
        EXPECT_EQ(zk::be32(c2), ~zk::be32(c1)) << n;
    }
    Block big(100);
    big.set_size_field(0xFFFF);
    uint8_t c[4];
    post_aes(nullptr, 100, big.data(), big.seed(), c);
}

// The five whitening steps written out plainly, one byte or word at a time,
// as the reference the routine must agree with. `pre` points at the four
// prefix bytes; the data follows them.
struct WhiteningModel {
    static uint32_t word(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
    static void put(uint8_t *p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
    }

    // Seeded word xors: the count N is a signed quantity and the loop ends
    // as soon as it drops below A + M, even when the last step took it
    // below zero. Returns the final N; `at` collects the word positions.
    static int64_t seeded_words(uint8_t *d, int64_t len, uint32_t v, std::vector<int64_t> *at = nullptr)
    {
        using namespace zk::params;
        const int64_t m = kWhiteGapModulus, a = kWhiteGapBase;
        if (len < a + m) return len;
        uint32_t c = v;
        int64_t n = len, p = 0;
        while (n >= a + m) {
            const uint32_t e = c % uint32_t(m) + uint32_t(a);
            if (int64_t(e) >= n) break;
            c /= uint32_t(m);
            p += int64_t(e) - 3;
            if (at) at->push_back(p);
            const uint8_t c0 = uint8_t(c >> 24), c1 = uint8_t(c >> 16), c2 = uint8_t(c >> 8), c3 = uint8_t(c);
            const uint8_t ee = uint8_t(e);
            uint8_t *w = d + p;
            const uint8_t p0 = w[0], p1 = w[1], p2 = w[2], p3 = w[3];
            w[0] ^= c0;
            w[1] ^= c1;
            w[2] ^= c2;
            w[3] ^= c3;
            c = uint32_t(uint8_t(c0 ^ c3 ^ p0 ^ ee)) << 24 | uint32_t(uint8_t(c0 ^ c1 ^ p1)) << 16 |
                uint32_t(uint8_t(c1 ^ c2 ^ p2)) << 8 | uint8_t(c2 ^ c3 ^ p3);
            n -= int64_t(e) + 4;
        }
        return n;
    }

    // Returns the CRC; whitens pre + 4 .. pre + 4 + len in place.
    static uint32_t pre(uint8_t *pre, uint32_t len, int64_t *count_left = nullptr)
    {
        using namespace zk::params;
        uint8_t *d = pre + 4;
        const uint32_t v = uint32_t(pre[2]) << 24 | uint32_t(pre[3]) << 16 | uint32_t(pre[0]) << 8 | pre[1];
        const uint32_t s = uint32_t(pre[2]) << 8 | pre[3];
        // 1
        const int64_t left = seeded_words(d, len, v);
        if (count_left) *count_left = left;
        // 2
        for (uint32_t p = 0; p + 4 <= len; p += 4) {
            const unsigned r = kWhiteRotate[(p / 4) % 4];
            const uint32_t w = word(d + p);
            put(d + p, w << r | w >> (32 - r));
        }
        // 3
        if (len != 0) {
            uint32_t h;
            if (len - s < s + kWhiteHeadMargin) {
                h = len / 2;
            } else {
                const uint32_t l = s + kWhiteHeadBase;
                h = (l & kWhiteLowMask) < kWhiteLowLimit ? l + (l & kWhiteLowMask) - kWhiteLowLimit : l;
            }
            for (uint32_t i = 0; i < h; ++i) d[i] ^= d[len - h + i];
        }
        // 4
        uint32_t crc = 0;
        if (len >= 8) {
            const int32_t h = int32_t(len / 2);
            uint32_t first = 0;
            zrkcro3(d + h, &h, &first, &v);
            zrkcro3(d, &h, &crc, &first);
        } else if (len > 0) {
            const int32_t n = int32_t(len);
            zrkcro3(d, &n, &crc, &v);
        }
        // 5
        if (len >= kWhitePartner + 4) {
            uint32_t p = 0;
            for (; p + kWhitePartner + 4 <= len; p += 16) put(d + p, word(d + p) ^ word(d + p + kWhitePartner));
            put(d + p, word(d + p) ^ word(d + 4));
        }
        return crc;
    }
};

// The routines agree with the plain model byte for byte and in the CRC, and
// post_aes takes the model's output back, over every length up to 2000 with
// many seeds (random and all-zero data, so that the seeded walk meets every
// way of ending).
TEST(Whitening, AgreesWithThePlainModel)
{
    std::mt19937 rng(5);
    size_t negative_ends = 0;
    for (uint32_t n = 0; n <= 2000; ++n) {
        for (int variant = 0; variant < 12; ++variant) {
            Block b = random_block(rng, n);
            if (variant == 0) std::fill(b.mem.begin(), b.mem.end(), 0);
            if (variant == 1) std::fill(b.mem.begin() + 4, b.mem.end(), 0);
            const Bytes plain = b.body();
            Block model = b;
            int64_t left = 0;
            const uint32_t want = WhiteningModel::pre(model.mem.data(), n, &left);
            negative_ends += left < 0;
            uint8_t got[4], back[4];
            pre_aes(nullptr, static_cast<int32_t>(n), b.data(), b.seed(), got);
            ASSERT_EQ(b.body(), model.body()) << "length " << n << " seed " << b.seed();
            ASSERT_EQ(zk::be32(got), want) << "length " << n << " seed " << b.seed();
            post_aes(nullptr, static_cast<int32_t>(n), model.data(), model.seed(), back);
            ASSERT_EQ(model.body(), plain) << "length " << n;
            ASSERT_EQ(zk::be32(back), want) << "length " << n;
        }
    }
    EXPECT_GT(negative_ends, 100u); // the walks that end below zero were met

}

// The seeded walk over 80 zero bytes with seed 0 ends after the word at 53,
// whose step takes the count to -1; the word at 76 is not touched.
TEST(Whitening, SeededWalkEndsWhenTheCountGoesNegative)
{
    Bytes walked(80, 0);
    std::vector<int64_t> at;
    EXPECT_EQ(WhiteningModel::seeded_words(walked.data(), 80, 0, &at), -1);
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at.back(), 53);

    Block zero(80);
    std::fill(zero.mem.begin(), zero.mem.end(), 0);
    Block model = zero;
    uint8_t got[4];
    const uint32_t want = WhiteningModel::pre(model.mem.data(), 80);
    pre_aes(nullptr, 80, zero.data(), 0, got);
    EXPECT_EQ(zero.body(), model.body());
    EXPECT_EQ(zk::be32(got), want);
}

// Pinned bytes of whitened blocks (the plain model gives the same); the
// seeded walk of the 527-byte block ends with its count below zero.
TEST(Whitening, GoldenVectors)
{
    struct Case { size_t n; const char *crc; uint32_t whitened_crc; const char *head; };
    const Case cases[] = {
        {300, "8239cf21", 3372604685u, "91160886c81c3bb621b1f82e008f68d8"},
        {527, "76cda561", 3146932818u, "9e951df4aacd108817d2a833449b35f7"},
    };
    for (const auto &k : cases) {
        Block b(k.n);
        for (size_t i = 0; i < b.mem.size(); ++i) b.mem[i] = static_cast<uint8_t>(i * 7 + 3);
        b.set_size_field(60);
        Block model = b;
        int64_t left = 0;
        const uint32_t want = WhiteningModel::pre(model.mem.data(), static_cast<uint32_t>(k.n), &left);
        uint8_t c[4];
        pre_aes(nullptr, static_cast<int32_t>(k.n), b.data(), b.seed(), c);
        EXPECT_EQ(zk::be32(c), want) << k.n;
        EXPECT_EQ(b.body(), model.body()) << k.n;
        EXPECT_EQ(to_hex(c, 4), k.crc) << k.n;
        EXPECT_EQ(crc32_of(b.data(), k.n), k.whitened_crc) << k.n;
        EXPECT_EQ(to_hex(b.data(), 16), k.head) << k.n;
        if (k.n == 527) {
            EXPECT_LT(left, 0);
        }
    }
}

} // namespace
