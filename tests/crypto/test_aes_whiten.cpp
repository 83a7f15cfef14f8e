// AES block whitening: round trips over every small length and large
// ones, the short-block rule, the reach of the prefix bytes, the size field
// beyond the data, and a golden vector.
#include <gtest/gtest.h>

#include <cstring>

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

// Cross-checked against an independent model of the five steps when fixed.
TEST(Whitening, GoldenVector)
{
    Block b(300);
    for (size_t i = 0; i < b.mem.size(); ++i) b.mem[i] = static_cast<uint8_t>(i * 7 + 3);
    b.set_size_field(60);
    uint8_t c[4];
    pre_aes(nullptr, 300, b.data(), b.seed(), c);
    EXPECT_EQ(to_hex(c, 4), "8239cf21");
    EXPECT_EQ(crc32_of(b.data(), 300), 3372604685u);
    EXPECT_EQ(to_hex(b.data(), 16), "91160886c81c3bb621b1f82e008f68d8");
}

} // namespace
