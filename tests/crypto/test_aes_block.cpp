// AES block cipher and block tag: round trips over sizes around the chunk
// and block boundaries, the result table (replay, flipped bits, edited tag
// parts, chains), the size field beyond the data, agreement of the two AES
// implementations, and golden vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "zk_crypto_testing.h"

namespace {

using namespace zk_test;

// One block envelope: the 26-byte prefix, D data bytes, then the 4-byte
// block CRC and the 16-byte tag; exactly sized, so that the sanitizer sees
// any stray access.
struct Envelope {
    Bytes mem;
    size_t n;
    explicit Envelope(size_t d) : mem(26 + d + 20), n(d) {}
    uint8_t *P() { return mem.data(); }
    uint8_t *data() { return mem.data() + 26; }
    uint8_t *crc() { return mem.data() + 26 + n; }
    uint8_t *tag() { return crc() + 4; }
    Bytes body() const { return Bytes(mem.begin() + 26, mem.begin() + 26 + n); }
    Bytes prefix() const { return Bytes(mem.begin(), mem.begin() + 26); }
};

Envelope make_envelope(std::mt19937 &rng, size_t d)
{
    Envelope e(d);
    for (auto &b : e.mem) b = static_cast<uint8_t>(rng());
    const uint32_t s = d ? static_cast<uint32_t>(rng() % (std::min<size_t>(d, 65535) + 1)) : 0;
    e.P()[24] = uint8_t(s >> 8);
    e.P()[25] = uint8_t(s);
    return e;
}

int32_t seal(CmpControl *c, Envelope &e)
{
    int32_t rc = -99;
    faess(c, 1, &rc, e.P(), static_cast<int32_t>(e.n), e.crc(), e.tag());
    return rc;
}

int32_t open_env(CmpControl *c, Envelope &e)
{
    int32_t rc = -99;
    faess(c, 0, &rc, e.P(), static_cast<int32_t>(e.n), e.crc(), e.tag());
    return rc;
}

TEST(AesBlock, RoundTripsAcrossSizes)
{
    std::mt19937 rng(1);
    std::vector<size_t> sizes = {0, 1, 7, 15, 16, 17, 31, 32, 255, 256, 257, 272, 4096, 4111, 65536};
    for (int i = 0; i < 30; ++i) sizes.push_back(rng() % 70000);
    for_each_aes_impl([&](const char *) {
        Control w = keyed_control("round trip", 3), r = keyed_control("round trip", 3);
        for (size_t d : sizes) {
            Envelope e = make_envelope(rng, d);
            const Bytes plain = e.body(), prefix = e.prefix();
            ASSERT_EQ(seal(w.get(), e), 0);
            if (d >= 16) {
                ASSERT_NE(e.body(), plain) << d;
            }
            ASSERT_NE(Bytes(e.P() + 22, e.P() + 26), Bytes(prefix.begin() + 22, prefix.end())) << d;
            const Bytes file_crc(e.crc(), e.crc() + 4);
            ASSERT_EQ(open_env(r.get(), e), 0) << d;
            ASSERT_EQ(e.body(), plain) << d;
            ASSERT_EQ(e.prefix(), prefix) << d;
            ASSERT_NE(Bytes(e.crc(), e.crc() + 4), file_crc) << d; // unmasked
            ASSERT_EQ(0, std::memcmp(w->AesKeyArea.BlockChain, r->AesKeyArea.BlockChain, 16));
        }
    });
}

TEST(AesBlock, BothImplementationsWriteTheSameBytes)
{
    if (!zk::aes::hardware_available()) GTEST_SKIP() << "no AES instructions";
    std::mt19937 rng(2);
    for (size_t d : {0, 15, 256, 1000, 4096 + 40}) {
        Envelope a = make_envelope(rng, d), b = a;
        zk::aes::use_hardware(false);
        Control ca = keyed_control("same", 1);
        seal(ca.get(), a);
        zk::aes::use_hardware(true);
        Control cb = keyed_control("same", 1);
        seal(cb.get(), b);
        EXPECT_EQ(a.mem, b.mem) << d;
    }
}

// The result table of a reader, each row one fault in the file or in the
// reader's state.
TEST(AesBlock, VerificationResults)
{
    struct Case {
        const char *what;
        int32_t want;
        void (*fault)(Envelope &, CmpControl *reader);
    };
    const Case cases[] = {
        {"nothing", 0, [](Envelope &, CmpControl *) {}},
        {"flipped ciphertext bit", 1, [](Envelope &e, CmpControl *) { e.data()[700] ^= 0x10; }},
        {"flipped tail bit", 1, [](Envelope &e, CmpControl *) { e.data()[e.n - 1] ^= 0x01; }},
        {"tag part 1", 1 | 4, [](Envelope &e, CmpControl *) { e.tag()[3] ^= 0x80; }},
        {"tag part 2", 2 | 4, [](Envelope &e, CmpControl *) { e.tag()[9] ^= 0x01; }},
        {"tag part 3", 4, [](Envelope &e, CmpControl *) { e.tag()[15] ^= 0x01; }},
        {"block chain out of step", 2, [](Envelope &, CmpControl *r) { r->AesKeyArea.BlockChain[0] ^= 1; }},
    };
    std::mt19937 rng(3);
    for (const auto &c : cases) {
        Control w = keyed_control("results", 2), r = keyed_control("results", 2);
        Envelope e = make_envelope(rng, 1000 + 7);
        const Bytes plain = e.body();
        seal(w.get(), e);
        c.fault(e, r.get());
        EXPECT_EQ(open_env(r.get(), e), c.want) << c.what;
        if (c.want == 2) { // the keystream does not depend on the chain
            EXPECT_EQ(e.body(), plain) << c.what;
        }
    }
}

TEST(AesBlock, BlocksInOrderReplayAndWrongKeys)
{
    std::mt19937 rng(4);
    Control w = keyed_control("chain", 9), r = keyed_control("chain", 9);
    std::vector<Envelope> file;
    std::vector<Bytes> plain;
    for (int i = 0; i < 6; ++i) {
        file.push_back(make_envelope(rng, 100 + 300 * i));
        plain.push_back(file.back().body());
        ASSERT_EQ(seal(w.get(), file.back()), 0);
    }
    for (int i = 0; i < 3; ++i) {
        Envelope e = file[i];
        ASSERT_EQ(open_env(r.get(), e), 0) << i;
        ASSERT_EQ(e.body(), plain[i]);
    }
    Envelope again = file[2]; // the same block a second time
    EXPECT_EQ(open_env(r.get(), again), 2);
    EXPECT_EQ(again.body(), plain[2]);

    for (const auto &wrong : {keyed_control("chaim", 9), keyed_control("chain", 8)}) {
        Envelope e = file[0];
        EXPECT_NE(open_env(wrong.get(), e), 0);
        EXPECT_NE(e.body(), plain[0]);
    }
}

// The reader never unwhitens with a length-section size beyond the data.
TEST(AesBlock, SizeFieldBeyondTheDataFails)
{
    std::mt19937 rng(5);
    for (size_t d : {0, 5, 100, 5000}) {
        Control w = keyed_control("size", 1), r = keyed_control("size", 1);
        Envelope e = make_envelope(rng, d);
        seal(w.get(), e);
        e.P()[24] ^= 0x80; // masked in the file: flips the plain size too
        EXPECT_NE(open_env(r.get(), e) & 1, 0) << d;
    }
    // A writer handed such a size still round-trips nothing out of bounds.
    Control w = keyed_control("size", 1), r = keyed_control("size", 1);
    Envelope e = make_envelope(rng, 50);
    e.P()[24] = 0xFF;
    seal(w.get(), e);
    EXPECT_EQ(open_env(r.get(), e), 1);
}

TEST(AesBlock, BadArgumentsFail)
{
    Control c = keyed_control("x", 1);
    Envelope e(10);
    int32_t rc = 0;
    faess(c.get(), 0, &rc, e.P(), -1, e.crc(), e.tag());
    EXPECT_NE(rc, 0);
    faess(nullptr, 1, &rc, e.P(), 10, e.crc(), e.tag());
    EXPECT_NE(rc, 0);
}

// Golden vectors: the bytes of sealed envelopes under fixed keys (cross-
// checked against an independent model of the cipher when they were fixed).
// The whitening of the 84- and 470-byte blocks ends its seeded walk with the
// count below zero.
TEST(AesBlock, GoldenVectors)
{
    struct Case { size_t d; const char *tag; uint32_t file_crc; };
    const Case cases[] = {
        {0, "2749859a2a8e56e0aefd4f57cb517faa", 3331253186u},
        {15, "d1d71237d0b10a8ba848adecdf3e502a", 638924157u},
        {16, "fd1fcbc330210600c701909624d463ac", 1012365947u},
        {300, "4f5fbf4875351aaf8977d634b6e707fd", 834513755u},
        {4096 + 21, "15cd98ef6dd2b28817ec13ef026314f5", 2196906561u},
        {84, "d9859fd1728acae17913f87831c0f5d5", 1265139012u},
        {470, "24be28fb8c2dcbf67ece9116a9addc91", 2709575251u},
    };
    for (const auto &c : cases) {
        Control w = keyed_control("zark", 1);
        Envelope e(c.d);
        for (size_t i = 0; i < e.mem.size(); ++i) e.mem[i] = static_cast<uint8_t>(i * 13 + 5);
        e.P()[24] = 0;
        e.P()[25] = static_cast<uint8_t>(c.d / 3);
        seal(w.get(), e);
        EXPECT_EQ(to_hex(e.tag(), 16), c.tag) << c.d;
        EXPECT_EQ(crc32_of(e.mem.data(), e.mem.size()), c.file_crc) << c.d;
    }
}

} // namespace
