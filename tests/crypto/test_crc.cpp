// CRC routine family: published check values, the autokey vectors, the
// fast register paths against a plain byte-at-a-time model, and the
// encipher/verify/decipher relations over random data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/zk_crc.h"
#include "zk_cr_pw.h"
#include "zk_crypto_testing.h"

namespace {

using namespace zk_test;

// Copies the characters without the terminating zero byte, so "123456789" gives exactly nine
// bytes.
Bytes bytes_of(const char *s) { return Bytes(s, s + std::strlen(s)); }

// The routines as the algorithm states them, one byte at a time.
struct Model {
    // Builds one reflected table entry by eight shift-and-xor steps with the polynomial 0x8408;
    // CRC16TAB must hold these values.
    static uint32_t t16(uint32_t i)
    {
        for (int k = 0; k < 8; ++k) i = (i & 1) ? (i >> 1) ^ 0x8408 : i >> 1;
        return i;
    }
    // Same eight-step construction with the reflected CRC-32 polynomial 0xEDB88320, which CRC32TAB
    // and PWD32TAB must match.
    static uint32_t t32(uint32_t i)
    {
        for (int k = 0; k < 8; ++k) i = (i & 1) ? (i >> 1) ^ 0xEDB88320u : i >> 1;
        return i;
    }
    // mode: 0 compute, 1 encipher, 2 verify, 3 decipher. Returns the result.
    static uint32_t run(bool wide, int mode, Bytes &buf, uint32_t seed)
    {
        // The narrow register always starts at 0xFFFF and ignores the seed; the wide one starts at
        // the seed itself.
        uint32_t r = wide ? seed : 0xFFFF;
        for (auto &byte : buf) {
            // The key byte is bits 8..15 of the register before this byte is taken in, so with
            // seed 0x1234CD78 the first key byte is 0xCD.
            const uint8_t k = static_cast<uint8_t>(r >> 8);
            uint8_t p = byte;
            // Verify and decipher strip the key first, so the register is always fed plain bytes
            // and all four modes give the same result for the same plain data.
            if (mode == 2 || mode == 3) p = byte ^ k;
            if (mode == 3) byte = p;
            r = (r >> 8) ^ (wide ? t32((p ^ r) & 0xFF) : t16((p ^ r) & 0xFF));
            // Encipher writes the cipher byte only after the register has taken in the plain byte,
            // using the key from before the update.
            if (mode == 1) byte = p ^ k;
        }
        // The wide result is xored with the seed, so seed 0xFFFFFFFF gives the usual final
        // complement and seed 0 leaves the raw register.
        return wide ? r ^ seed : (r ^ 0xFFFF) & 0xFFFF;
    }
};

// Presets the result to 0xBEEF or 0xDEADBEEF so a routine that never writes it shows up; the
// narrow routines take no seed, so the seed is dropped when wide is false.
uint32_t call(bool wide, int mode, Bytes &buf, int32_t len, uint32_t seed)
{
    if (!wide) {
        ZkCrc16 r = 0xBEEF;
        switch (mode) {
        case 0: zarkcrc(buf.data(), &len, &r); break;
        case 1: zarkcro(buf.data(), &len, &r); break;
        case 2: zarkcrv(buf.data(), &len, &r); break;
        default: zarkcri(buf.data(), &len, &r); break;
        }
        return r;
    }
    uint32_t r = 0xDEADBEEF;
    switch (mode) {
    case 0: zrkcrc3(buf.data(), &len, &r, &seed); break;
    case 1: zrkcro3(buf.data(), &len, &r, &seed); break;
    case 2: zrkcrv3(buf.data(), &len, &r, &seed); break;
    default: zrkcri3(buf.data(), &len, &r, &seed); break;
    }
    return r;
}

TEST(Crc, TablesAreTheStandardOnes)
{
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(CRC16TAB[i], Model::t16(i)) << i;
        EXPECT_EQ(CRC32TAB[i], Model::t32(i)) << i;
        EXPECT_EQ(PWD32TAB[i], CRC32TAB[i]) << i;
    }
    // Equal contents are required, but the two tables must be separate arrays.
    EXPECT_NE(static_cast<const void *>(PWD32TAB), static_cast<const void *>(CRC32TAB));
}

TEST(Crc, PublishedCheckValues)
{
    // The reflected CRC-16 with 0xFFFF start and final complement, and the CRC-32 with seed
    // 0xFFFFFFFF, must give the well-known check values of these nine digits.
    Bytes digits = bytes_of("123456789");
    EXPECT_EQ(call(false, 0, digits, 9, 0), 0x906Eu);
    EXPECT_EQ(call(true, 0, digits, 9, 0xFFFFFFFFu), 0xCBF43926u);
    // With the seed 0 the result is the raw register of a zero start.
    EXPECT_EQ(call(true, 0, digits, 9, 0), zk::crc::crc32_update_bytewise(0, digits.data(), 9));
}

TEST(Crc, AutokeyVectorsOfAbc)
{
    Bytes abc = bytes_of("abc");
    EXPECT_EQ(call(false, 0, abc, 3, 0), 0x9E25u);
    EXPECT_EQ(call(false, 1, abc, 3, 0), 0x9E25u);
    // With a 0xFFFF start the first key byte is 0xFF, so 'a' (0x61) enciphers to 0x9E; verify
    // leaves the cipher bytes as they are.
    EXPECT_EQ(abc, (Bytes{0x9E, 0x1F, 0xAF}));
    EXPECT_EQ(call(false, 2, abc, 3, 0), 0x9E25u);
    EXPECT_EQ(abc, (Bytes{0x9E, 0x1F, 0xAF}));
    EXPECT_EQ(call(false, 3, abc, 3, 0), 0x9E25u);
    EXPECT_EQ(abc, bytes_of("abc"));

    // Seed 0xFFFFFFFF also makes the first key byte 0xFF, hence 0x9E again, while the later bytes
    // differ from the narrow ones.
    EXPECT_EQ(call(true, 1, abc, 3, 0xFFFFFFFFu), 0x352441C2u);
    EXPECT_EQ(abc, (Bytes{0x9E, 0x23, 0xD4}));
    EXPECT_EQ(call(true, 3, abc, 3, 0xFFFFFFFFu), 0x352441C2u);
    EXPECT_EQ(abc, bytes_of("abc"));
}

TEST(Crc, LengthZeroOrBelowTouchesNothing)
{
    // Zero and negative lengths, INT32_MIN included, must give a zero result and leave the buffer
    // untouched in every mode.
    for (int32_t len : {0, -1, -1000, INT32_MIN})
        for (bool wide : {false, true})
            for (int mode = 0; mode < 4; ++mode)
                for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                    Bytes buf = bytes_of("untouched");
                    EXPECT_EQ(call(wide, mode, buf, len, seed), 0u);
                    EXPECT_EQ(buf, bytes_of("untouched"));
                }
}

TEST(Crc, FirstKeyByteComesFromTheStartValue)
{
    for (uint32_t seed : {0xFFFFFFFFu, 0u, 0x00AB0000u, 0x1234CD78u}) {
        Bytes z(1, 0), y(1, 0);
        call(true, 1, z, 1, seed);
        // Enciphering one zero byte exposes the key byte: seed 0x00AB0000 gives 0x00, and the
        // narrow routine always gives 0xFF.
        EXPECT_EQ(z[0], (seed >> 8) & 0xFF);
        call(false, 1, y, 1, 0);
        EXPECT_EQ(y[0], 0xFF);
    }
}

// Every mode against the model over random data, lengths around the
// 8-byte steps and the 64-byte folding, odd offsets and many seeds.
TEST(Crc, AllModesMatchTheModel)
{
    std::mt19937 rng(7);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (size_t n : {255, 256, 257, 1000, 4095, 4096, 4097, 65536 + 13}) lengths.push_back(n);
    for (size_t n : lengths) {
        // A random offset of 0..7 starts the routines at every alignment.
        const size_t off = rng() % 8;
        Bytes base = random_bytes(rng, n + off);
        // Every third length uses the standard seed; the others use random seeds.
        const uint32_t seed = (n % 3 == 0) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
        for (bool wide : {false, true})
            for (int mode = 0; mode < 4; ++mode) {
                Bytes mine(base.begin() + off, base.end()), model(mine);
                uint32_t want = Model::run(wide, mode, model, seed);
                uint32_t got = call(wide, mode, mine, static_cast<int32_t>(n), seed);
                ASSERT_EQ(got, want) << "n=" << n << " wide=" << wide << " mode=" << mode;
                ASSERT_EQ(mine, model) << "n=" << n << " wide=" << wide << " mode=" << mode;
            }
    }
}

TEST(Crc, FastPathsAgreeWithBytewise)
{
    std::mt19937 rng(11);
    for (size_t n : {0, 1, 7, 8, 15, 63, 64, 65, 127, 128, 1000, 70001}) {
        Bytes b = random_bytes(rng, n + 3);
        for (size_t off = 0; off < 3; ++off) {
            const uint32_t reg = static_cast<uint32_t>(rng());
            const uint32_t want = zk::crc::crc32_update_bytewise(reg, b.data() + off, n);
            EXPECT_EQ(zk::crc::crc32_update(reg, b.data() + off, n), want) << n;
            EXPECT_EQ(zk::crc::crc32_update_portable(reg, b.data() + off, n), want) << n;
        }
    }
    // Against zlib's CRC-32 too (seed 0xFFFFFFFF).
    Bytes big = random_bytes(rng, 1 << 20);
    // The model starts the register at the seed and xors the result with it, so seed 0xFFFFFFFF
    // must reproduce zlib's crc32 started from 0.
    const uint32_t seed = 0xFFFFFFFFu;
    uint32_t mine = 0;
    int32_t len = static_cast<int32_t>(big.size());
    zrkcrc3(big.data(), &len, &mine, &seed);
    EXPECT_EQ(mine, crc32(0, big.data(), static_cast<uInt>(big.size())));
}

TEST(Crc, EncipherDecipherRoundTripAndVerify)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        const size_t n = rng() % 3000;
        const uint32_t seed = static_cast<uint32_t>(rng());
        const Bytes plain = random_bytes(rng, n);
        for (bool wide : {false, true}) {
            Bytes buf = plain;
            const int32_t len = static_cast<int32_t>(n);
            // Compute, encipher, verify and decipher run in turn on one buffer and must all return
            // the same value c; verify must leave the cipher unchanged and decipher must restore
            // the plain data.
            const uint32_t c = call(wide, 0, buf, len, seed);
            ASSERT_EQ(call(wide, 1, buf, len, seed), c);
            const Bytes cipher = buf;
            ASSERT_EQ(call(wide, 2, buf, len, seed), c);
            ASSERT_EQ(buf, cipher);
            ASSERT_EQ(call(wide, 3, buf, len, seed), c);
            ASSERT_EQ(buf, plain);
        }
    }
}

// A changed plain byte changes the keystream after it, never before.
TEST(Crc, OneByteChangePropagatesForward)
{
    std::mt19937 rng(5);
    const Bytes plain = random_bytes(rng, 400);
    for (bool wide : {false, true}) {
        Bytes a = plain, b = plain;
        b[100] ^= 0x01;
        call(wide, 1, a, 400, 0xFFFFFFFFu);
        call(wide, 1, b, 400, 0xFFFFFFFFu);
        // Bytes before 100 use keys from the unchanged prefix; byte 100 differs through the plain
        // byte itself, and the register then diverges.
        for (size_t i = 0; i < 100; ++i) ASSERT_EQ(a[i], b[i]) << i;
        size_t changed = 0;
        for (size_t i = 100; i < 400; ++i) changed += a[i] != b[i];
        EXPECT_GT(changed, 250u); // about 255/256 of the later bytes
    }
}

} // namespace
