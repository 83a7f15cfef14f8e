// The mode-3 block envelope under damage: the tamper table (every row by
// changing bytes of a real sealed envelope, for every kind), crafted
// envelopes whose CRCs are made to match, the cipher's refusals, and the
// golden envelopes that pin the format.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "container/cmpmod_params.h"
#include "envelope_test_util.h"
#include "zk_crypto_testing.h"

namespace {

using envtest::Bytes;
using envtest::Side;
using namespace zark::cmp;

constexpr int32_t kKinds[] = {ZK_SECURITY_NONE, ZK_SECURITY_KIND1, ZK_SECURITY_AES};
constexpr char kPassword[] = "tamper table";

Bytes block_of(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 7);
    return b;
}

// A sealed envelope of the kind (the first block of its container) and a
// fresh reader for it, so that every trial starts from the same state.
struct Case {
    int32_t kind;
    int32_t d;
    Bytes env;

    Case(int32_t k, int32_t dlen) : kind(k), d(dlen)
    {
        Side w(kind, kPassword);
        w->BlockCounter = 0x7FFFFFF0;
        auto s = envtest::seal(w.get(), block_of(static_cast<size_t>(d)), 0x000200, static_cast<uint16_t>(d / 3));
        EXPECT_EQ(s.rc, 0);
        env = std::move(s.env);
    }
    int32_t k() const { return envelope_k(kind); }
    size_t trailer() const { return size_t(26 + d); }
    int32_t open(const Bytes &e, const std::string &password = kPassword, int32_t announced = -1) const
    {
        Side r(kind, password);
        return envtest::open(r.get(), e, envtest::header_byte1(kind), announced < 0 ? kind : announced).rc;
    }
    int32_t open_flipped(size_t pos, uint8_t mask = 0x01) const
    {
        Bytes e(env);
        e.at(pos) ^= mask;
        return open(e);
    }
};

// ---------------------------------------------------------------------------
// The tamper table
// ---------------------------------------------------------------------------

class Tamper : public ::testing::TestWithParam<int32_t> {};

TEST_P(Tamper, PrefixGives64)
{
    for (int32_t d : {0, 3, 300}) {
        const Case c(GetParam(), d);
        ASSERT_EQ(c.open(c.env), 0);
        // A length that breaks the length rule (below the smallest
        // envelope, or a block and trailer beyond the area) is refused
        // with 11 before anything is copied; any other change of P[0..15]
        // is 64.
        for (uint8_t mask : {0x01, 0x80}) {
            for (size_t i = 0; i < 16; ++i) {
                Bytes e(c.env);
                e[i] ^= mask;
                const auto len = static_cast<int32_t>(envtest::be32(e.data()));
                const int32_t want = check_envelope_length(len, envtest::header_byte1(c.kind)) != 0 ? 11 : 64;
                EXPECT_EQ(c.open(e), want) << d << " P[" << i << "] ^ " << int(mask);
                if (i >= 4) {
                    EXPECT_EQ(want, 64);
                }
            }
        }
        EXPECT_EQ(c.open_flipped(0), 11) << d;
    }
}

TEST_P(Tamper, MagicAndItsNeighboursGive11)
{
    const Case c(GetParam(), 300);
    const size_t t = c.trailer();
    const auto k = static_cast<size_t>(c.k());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c.open_flipped(t + k + 4 + i), 11) << "magic " << i;
    EXPECT_EQ(c.open_flipped(t + k), 11) << "copy of K";
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(c.open_flipped(t + k + i), 11) << "copy of the length " << i;
}

TEST_P(Tamper, CheckAreaAndItsCrcGive356)
{
    for (int32_t d : {0, 300}) {
        const Case c(GetParam(), d);
        const size_t t = c.trailer();
        const auto k = static_cast<size_t>(c.k());
        for (size_t i = 4; i < k; ++i) EXPECT_EQ(c.open_flipped(t + i), 356) << d << " T[" << i << "]";
    }
}

TEST_P(Tamper, ChainFieldTailFieldsDataAndChainCrcGive63)
{
    for (int32_t d : {1, 4, 65, 300}) {
        const Case c(GetParam(), d);
        for (size_t i = 18; i < 26; ++i) EXPECT_EQ(c.open_flipped(i), 63) << d << " P[" << i << "]";
        for (size_t i = 26; i < c.trailer(); i += (d > 70 ? 37 : 1)) EXPECT_EQ(c.open_flipped(i), 63) << d << " data " << i - 26;
        EXPECT_EQ(c.open_flipped(c.trailer() - 1), 63) << "last data byte";
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c.open_flipped(c.trailer() + i), 63) << "T[" << i << "]";
    }
}

TEST_P(Tamper, WrongPasswordGives29)
{
    if (GetParam() == ZK_SECURITY_NONE) GTEST_SKIP() << "nothing enciphered";
    for (int32_t d : {9, 15, 16, 300, 5000}) {
        const Case c(GetParam(), d);
        EXPECT_EQ(c.open(c.env, "tamper tablE"), 29) << d;
        EXPECT_EQ(c.open(c.env, ""), 29) << d;
        EXPECT_EQ(c.open(c.env), 0) << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Tamper, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param == 0 ? "None" : info.param == 1 ? "Kind1" : "Aes"); });

// ---------------------------------------------------------------------------
// Crafted envelopes: the checks behind the CRCs
// ---------------------------------------------------------------------------

// Deciphers the check area, lets f change it (T[4..K-3] as area[0..K-7]),
// enciphers it again and stores its new CRC: an envelope whose check-area
// CRC matches again.
Bytes recraft(const Case &c, const std::function<void(uint8_t *area)> &f)
{
    Bytes e(c.env);
    uint8_t *t = e.data() + c.trailer();
    const int32_t n = c.k() - 6;
    ZkCrc16 crc = 0;
    zarkcri(t + 4, &n, &crc);
    f(t + 4);
    zarkcro(t + 4, &n, &crc);
    t[c.k() - 2] = static_cast<uint8_t>(crc >> 8);
    t[c.k() - 1] = static_cast<uint8_t>(crc);
    return e;
}

TEST(EnvelopeCrafted, SampledChecksAlwaysRun)
{
    for (int32_t kind : kKinds) {
        SCOPED_TRACE(kind);
        const Case c(kind, 1000);
        ASSERT_EQ(c.open(recraft(c, [](uint8_t *) {})), 0);
        // T[4..7]: the sampled CRC-32.
        EXPECT_EQ(c.open(recraft(c, [](uint8_t *a) { a[1] ^= 0x10; })), 357);
        // T[4..7] equal to T[0..3] does not switch the check off.
        const Bytes chain(c.env.begin() + static_cast<long>(c.trailer()), c.env.begin() + static_cast<long>(c.trailer()) + 4);
        EXPECT_EQ(c.open(recraft(c, [&](uint8_t *a) { std::copy(chain.begin(), chain.end(), a); })), 357);
        // T[8..9]: the sampled CRC-16 (under AES its high byte; byte 9 must be 0).
        EXPECT_EQ(c.open(recraft(c, [](uint8_t *a) { a[4] ^= 0x01; })), 356);
        EXPECT_EQ(c.open(recraft(c, [](uint8_t *a) { a[5] ^= 0x01; })), 356);
    }
}

TEST(EnvelopeCrafted, KindPartLayoutAndCheckBytes)
{
    const Case k1(ZK_SECURITY_KIND1, 500);
    // T[10] cannot switch the kind-1 check bytes off.
    EXPECT_EQ(k1.open(recraft(k1, [](uint8_t *a) { a[6] = 0x00; })), 356);
    // Check bytes that pass the check-area CRC but not the cipher's digest.
    for (int i = 7; i < 13; ++i) EXPECT_EQ(k1.open(recraft(k1, [i](uint8_t *a) { a[i] ^= 0x04; })), 29) << i;

    const Case aes(ZK_SECURITY_AES, 500);
    EXPECT_EQ(aes.open(recraft(aes, [](uint8_t *a) { a[6] = 0x00; })), 356); // T[10]
    EXPECT_EQ(aes.open(recraft(aes, [](uint8_t *a) { a[11] = 0x00; })), 356); // T[15]
    // The masked block CRC and each part of the BlockTag.
    for (int i : {7, 10, 12, 19, 20, 23, 24, 27}) EXPECT_EQ(aes.open(recraft(aes, [i](uint8_t *a) { a[i] ^= 0x20; })), 29) << i;
}

// ---------------------------------------------------------------------------
// Key material, downgrade, K
// ---------------------------------------------------------------------------

TEST(EnvelopeCipher, EncipheredBlockWithoutKeyMaterialGives29)
{
    for (int32_t kind : {ZK_SECURITY_KIND1, ZK_SECURITY_AES}) {
        const Case c(kind, 300);
        Side r(kind, kPassword, /*keyed=*/false);
        // Encrypted as the element reader sets it from the header: the
        // check must fail on the key material, not on that flag.
        r->Encrypted = 1;
        r->PasswordGiven = 12;
        EXPECT_EQ(envtest::open(r.get(), c.env, envtest::header_byte1(kind), kind).rc, 29) << kind;
        // A PasswordTable set for the other cipher is no key either.
        Side other(kind == 1 ? ZK_SECURITY_AES : ZK_SECURITY_KIND1, kPassword);
        EXPECT_EQ(envtest::open(other.get(), c.env, envtest::header_byte1(kind), 0).rc, 29) << kind;
    }
}

TEST(EnvelopeCipher, NoDowngradeAfterAnAnnouncedKind)
{
    const Case plain(ZK_SECURITY_NONE, 300);
    EXPECT_EQ(plain.open(plain.env, kPassword, 0), 0);
    EXPECT_EQ(plain.open(plain.env, kPassword, 1), 29);
    EXPECT_EQ(plain.open(plain.env, kPassword, 2), 29);
    const Case k1(ZK_SECURITY_KIND1, 300);
    EXPECT_EQ(k1.open(k1.env, kPassword, 2), 29); // another cipher than announced
    EXPECT_EQ(k1.open(k1.env, kPassword, 0), 0);  // enciphered without members
}

TEST(EnvelopeFrame, KMustAgreeWithTheHeader)
{
    // The same envelope read under the header bits of another kind: the
    // length is taken with that kind's K, then P[4] (covered by the prefix
    // CRC) disagrees.
    for (int32_t kind : kKinds) {
        const Case c(kind, 300);
        for (int32_t other : kKinds) {
            if (other == kind) continue;
            Side r(other, kPassword);
            EXPECT_EQ(envtest::open(r.get(), c.env, envtest::header_byte1(other), 0).rc, 11) << kind << " as " << other;
        }
    }
}

TEST(EnvelopeFrame, TruncatedOrOverlongEnvelopes)
{
    for (int32_t kind : kKinds) {
        const Case c(kind, 300);
        // The file ends early: the bytes not there read as zeros here, the
        // magic is missing.
        Bytes cut(c.env.begin(), c.env.end() - 3);
        EXPECT_EQ(c.open(cut), 11);
        // A length one longer (prefix CRC repaired): the magic is not
        // where the length says.
        Bytes longer(c.env);
        longer.push_back(0);
        longer[3] += 1;
        ZkCrc16 crc = 0;
        const int32_t n = 16;
        zarkcrc(longer.data(), &n, &crc);
        longer[16] = static_cast<uint8_t>(crc >> 8);
        longer[17] = static_cast<uint8_t>(crc);
        EXPECT_EQ(c.open(longer), 11);
    }
}

// ---------------------------------------------------------------------------
// Golden envelopes: once files exist, these bytes never change.
// ---------------------------------------------------------------------------

struct Golden {
    int32_t kind;
    const char *hex;
};

const Golden kGolden[] = {
    {0,
     "000000700c00010089abcdeffad5e7d0e855387c0a207e9f2f21a695f317959a"
     "f423ceef4cfe09e0c6e5f9d68a02ddab2d739500942c271eec491333e4ea3d3d"
     "69927eefccb315b9d9b09a891c4b40876651b2ba9567d494665a7ab155e737b9"
     "e3305f360b4b624163cee4ce0c0000705a41524b"},
    {1,
     "000000771300010089abcdeffad5e7d06dba8976bd52fbd439a47cf0b2f1f2ea"
     "7336f0153de6c61b751ba8e258b6394a9e9ac9edb012da7ba713b7fe05fc75bf"
     "f5ff331f89d3767917b71a40041bd9d4d809a2e28b52a4eeeb5208e91ec67802"
     "fa8c6581e31d17cedf70d3a4fb53fa7f95bdff130000775a41524b"},
    {2,
     "000000862200010089abcdeffad5e7d099a93d12831c587c54deb26c5c391a04"
     "d897a0dca38983b02d9deb9489fc0d3dde470e0f9ea2e0353ed2eab075bd3d41"
     "a2e786bd0de524be05eae83c8b71431adb968dbb7f316da874eb3f4df9629e46"
     "97e3511bfd32fca424def92c5051b03a5d0125b378040de3daee06313aa6068e"
     "a70e220000865a41524b"},
};

TEST(EnvelopeGolden, WholeEnvelopes)
{
    for (const auto &g : kGolden) {
        SCOPED_TRACE(g.kind);
        zk_test::for_each_aes_impl([&](const char *) {
            Side w(g.kind, "golden", true, 3);
            w->BlockCounter = 0x0123456789ABCDEFLL;
            w->HostHash = 0xDEADBEEFu;
            w->ChainValue = 0x01020304u;
            const auto s = envtest::seal(w.get(), block_of(70), 0x000100, 0x0012);
            ASSERT_EQ(s.rc, 0);
            EXPECT_EQ(zk_test::to_hex(s.env.data(), s.env.size()), g.hex);
            Side r(g.kind, "golden", true, 3);
            const auto o = envtest::open(r.get(), s.env, envtest::header_byte1(g.kind), g.kind);
            ASSERT_EQ(o.rc, 0);
            EXPECT_TRUE(o.block() == block_of(70));
        });
    }
}

} // namespace
