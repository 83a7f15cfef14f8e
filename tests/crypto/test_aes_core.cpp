// AES-128 core: the FIPS-197 examples through aessch and aesenc on both
// implementations, their agreement on random keys, and the stated
// properties of PassPhrase and WrapP.
#include <gtest/gtest.h>

#include <cstring>

#include "zk_aes.h"
#include "zk_crypto_testing.h"

namespace {

using namespace zk_test;

TEST(AesCore, KeyExpansionOfFips197AppendixA1)
{
    const uint32_t want[44] = {
        0x2b7e1516, 0x28aed2a6, 0xabf71588, 0x09cf4f3c, 0xa0fafe17, 0x88542cb1, 0x23a33939,
        0x2a6c7605, 0xf2c295f2, 0x7a96b943, 0x5935807a, 0x7359f67f, 0x3d80477d, 0x4716fe3e,
        0x1e237e44, 0x6d7a883b, 0xef44a541, 0xa8525b7f, 0xb671253b, 0xdb0bad00, 0xd4d1c6f8,
        0x7c839d87, 0xcaf2b8bc, 0x11f915bc, 0x6d88a37a, 0x110b3efd, 0xdbf98641, 0xca0093fd,
        0x4e54f70e, 0x5f5fc9f3, 0x84a64fb2, 0x4ea6dc4f, 0xead27321, 0xb58dbad2, 0x312bf560,
        0x7f8d292f, 0xac7766f3, 0x19fadc21, 0x28d12941, 0x575c006e, 0xd014f9a8, 0xc9ee2589,
        0xe13f0cc8, 0xb6630ca6};
    for_each_aes_impl([&](const char *) {
        AesSchedule s;
        std::memset(&s, 0xA5, sizeof s);
        aessch(hex("2b7e151628aed2a6abf7158809cf4f3c").data(), &s);
        for (int i = 0; i < 44; ++i) EXPECT_EQ(s.w[i], want[i]) << "w[" << i << "]";
    });
}

TEST(AesCore, EncryptionOfFips197AppendixBAndC1)
{
    struct Case { const char *key, *in, *out; };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for_each_aes_impl([&](const char *) {
        for (const auto &c : cases) {
            AesSchedule s;
            aessch(hex(c.key).data(), &s);
            Bytes in = hex(c.in), out(16, 0);
            aesenc(&s, in.data(), out.data());
            EXPECT_EQ(to_hex(out.data(), 16), c.out);
            // Passing the same buffer as input and output checks that aesenc can work in place: it
            // must have read all 16 input bytes before it writes any output byte.
            aesenc(&s, in.data(), in.data()); // in place
            EXPECT_EQ(to_hex(in.data(), 16), c.out);
        }
    });
}

// Both paths are switched through the global use_hardware flag, and the whole AesSchedule is
// compared with memcmp, so any word of the expansion that differs between implementations fails.
// PassPhrase is checked the same way on a shared 96-byte input.
TEST(AesCore, BothImplementationsAgree)
{
    // Skipped without AES instructions, because there is then only one implementation to compare.
    if (!zk::aes::hardware_available()) GTEST_SKIP() << "no AES instructions";
    std::mt19937 rng(1);
    for (int round = 0; round < 500; ++round) {
        const Bytes key = random_bytes(rng, 16), in = random_bytes(rng, 16);
        Bytes pp = random_bytes(rng, 96);
        AesSchedule a, b;
        uint8_t oa[16], ob[16];
        Bytes ppa = pp, ppb = pp;
        zk::aes::use_hardware(false);
        aessch(key.data(), &a);
        aesenc(&a, in.data(), oa);
        PassPhrase(ppa.data());
        zk::aes::use_hardware(true);
        aessch(key.data(), &b);
        aesenc(&b, in.data(), ob);
        PassPhrase(ppb.data());
        ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a));
        ASSERT_EQ(0, std::memcmp(oa, ob, 16));
        ASSERT_EQ(ppa, ppb);
    }
}

// PassPhrase built from aessch and aesenc as its chaining states.
Bytes passphrase_model(Bytes buf)
{
    // The model keys itself from bytes 64..79 (block 4). Each of blocks 0..3 is then replaced by
    // its encryption XORed with itself, and the new block becomes the next key. Block 4 then gets
    // the same treatment under the last key, and the bare encryption e is copied to bytes 80..95.
    // Since new block 4 is old block 4 ^ e, the residue equals old block 4 ^ new block 4, which is
    // what the test checks byte by byte.
    AesSchedule k;
    aessch(buf.data() + 64, &k);
    uint8_t e[16];
    for (int i = 0; i < 4; ++i) {
        aesenc(&k, buf.data() + 16 * i, e);
        for (int j = 0; j < 16; ++j) buf[16 * i + j] ^= e[j];
        aessch(buf.data() + 16 * i, &k);
    }
    aesenc(&k, buf.data() + 64, e);
    for (int j = 0; j < 16; ++j) buf[64 + j] ^= e[j];
    std::memcpy(buf.data() + 80, e, 16);
    return buf;
}

TEST(AesCore, PassPhraseChainingAndResidue)
{
    std::mt19937 rng(2);
    for_each_aes_impl([&](const char *) {
        for (int round = 0; round < 20; ++round) {
            Bytes a = random_bytes(rng, 96), b = a;
            // b differs from a only in bytes 80..95, so equal outputs show that the old residue is
            // never read, only overwritten.
            for (int i = 80; i < 96; ++i) b[i] = static_cast<uint8_t>(rng()); // other residue
            const Bytes block4(a.begin() + 64, a.begin() + 80);
            const Bytes want = passphrase_model(a);
            PassPhrase(a.data());
            PassPhrase(b.data());
            ASSERT_EQ(a, want);
            ASSERT_EQ(a, b); // the old residue is never read
            for (int j = 0; j < 16; ++j) ASSERT_EQ(a[80 + j], block4[j] ^ a[64 + j]);
        }
        // Even an all-zero input must leave none of the five output blocks (bytes 0..79) all zero.
        Bytes zero(96, 0);
        PassPhrase(zero.data());
        for (int blk = 0; blk < 5; ++blk)
            EXPECT_NE(Bytes(zero.begin() + 16 * blk, zero.begin() + 16 * blk + 16), Bytes(16, 0))
                << "block " << blk;
    });
}

TEST(AesCore, WrapPIsABitPermutation)
{
    // Every single input bit lands on exactly one output bit, and no two on
    // the same one.
    bool hit[128] = {};
    // Each of the 128 single-bit inputs must map to exactly one output bit, and no output bit may
    // be hit twice. That gives 128 distinct targets, so WrapP moves bit positions one-to-one.
    for (int bit = 0; bit < 128; ++bit) {
        uint8_t b[16] = {};
        b[bit / 8] = static_cast<uint8_t>(0x80 >> (bit % 8));
        WrapP(b);
        int ones = 0, where = -1;
        for (int i = 0; i < 128; ++i)
            if (b[i / 8] & (0x80 >> (i % 8))) {
                ++ones;
                where = i;
            }
        ASSERT_EQ(ones, 1) << bit;
        ASSERT_FALSE(hit[where]) << bit;
        hit[where] = true;
    }
    // Linear, hence distinct inputs give distinct outputs.
    std::mt19937 rng(3);
    // With x = a ^ b, WrapP(x) must equal WrapP(a) ^ WrapP(b). This XOR linearity, together with
    // the permutation above, fixes the whole mapping.
    for (int round = 0; round < 100; ++round) {
        Bytes a = random_bytes(rng, 16), b = random_bytes(rng, 16), x(16);
        for (int i = 0; i < 16; ++i) x[i] = a[i] ^ b[i];
        WrapP(a.data());
        WrapP(b.data());
        WrapP(x.data());
        for (int i = 0; i < 16; ++i) ASSERT_EQ(x[i], a[i] ^ b[i]);
    }
}

// Golden value of the fixed gather table and rotations.
TEST(AesCore, WrapPGoldenVector)
{
    // A fixed input and its expected bytes, so that a change to the gather table or the rotations
    // is caught even if it is still a permutation.
    Bytes b = hex("000102030405060708090a0b0c0d0e0f");
    WrapP(b.data());
    EXPECT_EQ(to_hex(b.data(), 16), "78002850701820486810384060083058");
}

} // namespace

namespace {

// The SSSE3 forms of WrapP, the whitening's word rotations and the table
// regeneration give the bytes of the portable forms.
TEST(AesCore, VectorFormsMatchPortable)
{
    if (!zk::aes::vector_available()) GTEST_SKIP() << "no SSSE3";
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        Bytes a = random_bytes(rng, 16), b = a;
        zk::aes::wrap_portable(a.data());
        zk::aes::wrap_vector(b.data());
        ASSERT_EQ(a, b);
    }
    // Every byte length from 0 to 100 is tried in both directions, so empty, short and uneven
    // buffers are compared between the two forms.
    for (uint32_t n = 0; n <= 100; ++n)
        for (bool left : {true, false}) {
            Bytes a = random_bytes(rng, n), b = a;
            zk::aes::rotate_words_portable(a.data(), n, left);
            zk::aes::rotate_words_vector(b.data(), n, left);
            ASSERT_EQ(a, b) << n << " " << left;
        }
    // The random tables are copied to s2 and regenerated 20 times in a row. Each round starts from
    // the state the previous round left, so the forms must agree over a sequence of steps, not
    // only one.
    zk::aes::Stream s1, s2;
    for (auto &x : s1.TA) x = static_cast<uint8_t>(rng());
    for (auto &x : s1.TM) x = static_cast<uint8_t>(rng());
    s2 = s1;
    for (int chunk = 0; chunk < 20; ++chunk) {
        zk::aes::regenerate_tables(s1);
        zk::aes::regenerate_vector(s2);
        ASSERT_EQ(0, std::memcmp(s1.TA, s2.TA, 256));
        ASSERT_EQ(0, std::memcmp(s1.TM, s2.TM, 256));
    }
}

} // namespace
