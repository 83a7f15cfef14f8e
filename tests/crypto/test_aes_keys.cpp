// AES key hierarchy: the relations between the fields of the AesKeyArea
// recomputed with plain AES, determinism, independence of history, the
// password length limits, and golden vectors of the fixed constants.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/zk_params.h"
#include "zk_crypto_testing.h"

namespace {

using namespace zk_test;
using zk::params::CLIT1_4;

using B16 = std::array<uint8_t, 16>;

// Copies 16 bytes into a value type so that blocks can be compared with EXPECT_EQ and printed on
// failure.
B16 blk(const uint8_t *p)
{
    B16 b;
    std::memcpy(b.data(), p, 16);
    return b;
}
B16 x16(const uint8_t *a, const uint8_t *b)
{
    B16 r;
    for (int i = 0; i < 16; ++i) r[i] = a[i] ^ b[i];
    return r;
}
// One AES block encryption under schedule k, returned by value.
B16 aes(const AesSchedule &k, const B16 &x)
{
    B16 r;
    aesenc(&k, x.data(), r.data());
    return r;
}
AesSchedule sch(const B16 &x)
{
    AesSchedule s;
    aessch(x.data(), &s);
    return s;
}
// A PassPhrase run over the split layout of five values; the 96 bytes after.
std::array<uint8_t, 96> run_split(const B16 &s0, const B16 &s1, const B16 &s2, const B16 &s3,
                                  const B16 &s4)
{
    // Split layout: the first 8 bytes of s0 go to offset 0, s1..s4 fill offsets 8..71, and the
    // last 8 bytes of s0 go to 72..79. Bytes 80..95 stay zero, since PassPhrase never reads them.
    // Callers take the result block at offset 64.
    std::array<uint8_t, 96> b{};
    std::memcpy(b.data(), s0.data(), 8);
    std::memcpy(b.data() + 8, s1.data(), 16);
    std::memcpy(b.data() + 24, s2.data(), 16);
    std::memcpy(b.data() + 40, s3.data(), 16);
    std::memcpy(b.data() + 56, s4.data(), 16);
    std::memcpy(b.data() + 72, s0.data() + 8, 8);
    PassPhrase(b.data());
    return b;
}
bool same_schedule(const AesSchedule &a, const AesSchedule &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Everything before MemberValue counts as the file part and the rest as the member part, so the
// tests can compare the two halves of the area separately with memcmp.
constexpr size_t kFilePart = offsetof(AesKeyArea, MemberValue);
constexpr size_t kMemberPart = sizeof(AesKeyArea) - kFilePart;

TEST(AesKeys, MemberPartFollowsFromTheFilePart)
{
    for_each_aes_impl([](const char *) {
        for (int32_t m : {0, 1, 7, -1, 0x12345678}) {
            Control c = keyed_control("correct horse", m);
            const AesKeyArea &k = c->AesKeyArea;
            const uint8_t *clit = CLIT1_4.data();
            // MemberValue[0]: the constant in split layout, FileValue[2] ^ NB.
            std::array<uint8_t, 96> b{};
            // The constant is laid out split: its bytes 0..7 at 0, bytes 16..63 at 8..55, and
            // bytes 8..15 at 56..63. This leaves block 64 free for FileValue[2] ^ NB.
            std::memcpy(b.data(), clit, 8);
            std::memcpy(b.data() + 8, clit + 16, 48);
            std::memcpy(b.data() + 56, clit + 8, 8);
            for (int i = 0; i < 16; ++i)
                b[64 + i] = k.FileValue[2][i] ^ uint8_t(uint32_t(m) >> (24 - 8 * (i % 4)));
            PassPhrase(b.data());
            EXPECT_EQ(blk(b.data() + 64), blk(k.MemberValue[0]));
            // Each member schedule and value from its file pair.
            const int fs[4] = {3, 0, 1, 2}, fv[4] = {3, 4, 5, 6};
            for (int i = 0; i < 4; ++i) {
                const B16 a = aes(k.FileSchedule[fs[i]], x16(k.FileValue[fv[i]], k.MemberValue[0]));
                EXPECT_TRUE(same_schedule(sch(a), k.MemberSchedule[i])) << i;
                EXPECT_EQ(aes(k.MemberSchedule[i], x16(k.FileValue[0], a.data())), blk(k.MemberValue[i + 1]));
            }
            // Start of the block chain.
            const B16 b1 = aes(k.MemberSchedule[3], blk(k.MemberValue[0]));
            const B16 b2 = aes(k.MemberSchedule[1], x16(clit, k.MemberValue[2]));
            const B16 b3 = aes(k.MemberSchedule[0], x16(clit + 48, k.MemberValue[1]));
            const auto r = run_split(blk(k.MemberValue[3]), b2, b1, b3, blk(k.MemberValue[4]));
            EXPECT_EQ(aes(k.MemberSchedule[2], blk(r.data() + 64)), blk(k.BlockChainStart));
            EXPECT_EQ(blk(k.BlockChain), blk(k.BlockChainStart));
            // The member table, word-major.
            for (int kk = 0; kk < 4; ++kk) {
                // For each kk, the four 16-byte blocks of g at offsets 8..71 are spread word by
                // word. Word w of block s goes to table word 16*w + 4*(3 - kk) + s. For example,
                // kk = 0, w = 0, s = 0 places g[8..11] at table word 12, byte 48.
                const auto g = run_split(blk(k.FileValue[2]), blk(k.FileValue[3 + kk]), blk(k.FileValue[0]),
                                         blk(k.FileValue[1]), blk(k.MemberValue[1 + kk]));
                for (int w = 0; w < 4; ++w)
                    for (int s = 0; s < 4; ++s)
                        EXPECT_EQ(0, std::memcmp(k.MemberTable + 4 * (16 * w + 4 * (3 - kk) + s),
                                                 g.data() + 8 + 16 * s + 4 * w, 4));
            }
        }
    });
}

TEST(AesKeys, FilePartRelations)
{
    for_each_aes_impl([](const char *) {
        Control c = keyed_control("");
        const AesKeyArea &k = c->AesKeyArea;
        // Each file schedule is the key expansion of its own first round key.
        for (int i = 0; i < 4; ++i) {
            uint8_t key[16];
            for (int w = 0; w < 4; ++w)
                for (int j = 0; j < 4; ++j) key[4 * w + j] = uint8_t(k.FileSchedule[i].w[w] >> (24 - 8 * j));
            EXPECT_TRUE(same_schedule(sch(blk(key)), k.FileSchedule[i])) << i;
        }
        // Start of the member chain.
        const B16 a = aes(k.FileSchedule[2], blk(k.FileValue[2]));
        const B16 b = aes(k.FileSchedule[0], x16(CLIT1_4.data(), k.FileValue[4]));
        const B16 cc = aes(k.FileSchedule[3], x16(CLIT1_4.data() + 48, k.FileValue[3]));
        const auto r = run_split(blk(k.FileValue[5]), b, a, cc, blk(k.FileValue[6]));
        EXPECT_EQ(aes(k.FileSchedule[1], blk(r.data() + 64)), blk(k.MemberChainStart));
        EXPECT_EQ(blk(k.MemberChain), blk(k.MemberChainStart));
        // FileInterleave interleaves FileValue 6, 5, 4 and 3 byte by byte, in that order. Byte 4j
        // comes from value 6 and byte 4j + 3 from value 3.
        for (int j = 0; j < 16; ++j) {
            EXPECT_EQ(k.FileInterleave[4 * j + 0], k.FileValue[6][j]);
            EXPECT_EQ(k.FileInterleave[4 * j + 1], k.FileValue[5][j]);
            EXPECT_EQ(k.FileInterleave[4 * j + 2], k.FileValue[4][j]);
            EXPECT_EQ(k.FileInterleave[4 * j + 3], k.FileValue[3][j]);
        }
        // The seven values are all distinct and none is zero.
        for (int i = 0; i < 7; ++i) {
            EXPECT_NE(blk(k.FileValue[i]), B16{});
            for (int j = i + 1; j < 7; ++j) EXPECT_NE(blk(k.FileValue[i]), blk(k.FileValue[j]));
        }
    });
}

TEST(AesKeys, DeterministicAndIndependentOfHistory)
{
    // b goes through several other member numbers before 5. Matching a, which was keyed straight
    // to 5, shows that the area depends only on the password and the last faesm call.
    Control a = keyed_control("pass", 5);
    Control b = make_control();
    const uint8_t pw[] = {'p', 'a', 's', 's'};
    faesi(b.get(), pw, 4);
    for (int32_t m : {9, 0, 5, 77}) faesm(b.get(), m); // ... then 5 again below
    faesm(b.get(), 5);
    EXPECT_EQ(0, std::memcmp(&a->AesKeyArea, &b->AesKeyArea, sizeof(AesKeyArea)));

    // faesm leaves the file part alone; faesi leaves the member part alone
    // and resets the member chain.
    AesKeyArea before = a->AesKeyArea;
    faesm(a.get(), 6);
    EXPECT_EQ(0, std::memcmp(&before, &a->AesKeyArea, kFilePart));
    EXPECT_NE(0, std::memcmp(reinterpret_cast<uint8_t *>(&before) + kFilePart,
                             reinterpret_cast<uint8_t *>(&a->AesKeyArea) + kFilePart, kMemberPart));
    before = a->AesKeyArea;
    // After a flipped MemberChain byte, faesi with the same password must restore the whole area
    // to the state faesm(6) left. This shows it resets the member chain and leaves the member part
    // alone.
    a->AesKeyArea.MemberChain[0] ^= 1;
    faesi(a.get(), pw, 4);
    EXPECT_EQ(0, std::memcmp(&before, &a->AesKeyArea, sizeof(AesKeyArea)));
    // faesm resets the block chain.
    a->AesKeyArea.BlockChain[3] ^= 1;
    faesm(a.get(), 6);
    EXPECT_EQ(0, std::memcmp(&before, &a->AesKeyArea, sizeof(AesKeyArea)));
}

TEST(AesKeys, PasswordsThatShareABlockStillDiffer)
{
    // "ab" and "abab" have the same 64-byte password block; a 64-byte
    // password and the empty one leave the constant unrotated.
    const std::string pw64(64, 'x');
    // Every FileValue[0] is compared with all earlier ones, so each pair of the six passwords must
    // differ, including the 63- and 64-byte ones.
    const std::string cases[] = {"", "ab", "abab", "abcde", pw64, std::string(63, 'x')};
    std::vector<std::array<uint8_t, 16>> seen;
    for (const auto &pw : cases) {
        Control c = keyed_control(pw);
        for (const auto &s : seen) EXPECT_NE(s, blk(c->AesKeyArea.FileValue[0])) << pw;
        seen.push_back(blk(c->AesKeyArea.FileValue[0]));
    }
}

TEST(AesKeys, LengthsOutsideTheRangeDeriveNothing)
{
    Control c = keyed_control("something", 3);
    const AesKeyArea member = c->AesKeyArea;
    // At length 65 (and later at -1) the file part must end up all zero while the member part
    // keeps its earlier bytes. The 65-byte buffer keeps any read inside readable memory.
    std::vector<uint8_t> pw65(65, 'y'); // exactly 65 readable bytes
    faesi(c.get(), pw65.data(), 65);
    const uint8_t *area = reinterpret_cast<const uint8_t *>(&c->AesKeyArea);
    for (size_t i = 0; i < kFilePart; ++i) ASSERT_EQ(area[i], 0) << i;
    EXPECT_EQ(0, std::memcmp(area + kFilePart, reinterpret_cast<const uint8_t *>(&member) + kFilePart,
                             kMemberPart));
    faesi(c.get(), pw65.data(), -1);
    for (size_t i = 0; i < kFilePart; ++i) ASSERT_EQ(area[i], 0) << i;
    // A null buffer with length 0 is accepted as the empty password and still derives a nonzero
    // FileValue[0].
    faesi(c.get(), nullptr, 0); // empty password without a buffer
    EXPECT_NE(blk(c->AesKeyArea.FileValue[0]), B16{});
}

TEST(AesKeys, BothImplementationsDeriveTheSameArea)
{
    if (!zk::aes::hardware_available()) GTEST_SKIP() << "no AES instructions";
    zk::aes::use_hardware(false);
    Control a = keyed_control("same on every machine", 42);
    zk::aes::use_hardware(true);
    Control b = keyed_control("same on every machine", 42);
    EXPECT_EQ(0, std::memcmp(&a->AesKeyArea, &b->AesKeyArea, sizeof(AesKeyArea)));
}

// Golden vectors: files written with these keys must stay readable (cross-
// checked against an independent model of the derivation when fixed).
TEST(AesKeys, GoldenVectors)
{
    // Each case pins five fields as hex and a CRC-32 over the whole area, so a change to any byte
    // of the derivation fails. The last case uses a 64-byte password, the longest accepted, and a
    // member number above 16 bits.
    struct Case { const char *pw; int32_t member; const char *fv0, *fv2, *mcs, *mv0, *bcs; uint32_t area_crc; };
    const Case cases[] = {
        {"", 0, "050d06b9983a50c5b0eb0fe5375c25f6", "621cfb733d6efc74bef8337d842a7013",
         "fda7ab17c1574e3e1ec38fe5204efee4", "68f3164283be8e09797e49f610661eb2",
         "2b77a7dde0bb161edeff033c0cf9126c", 1666514586u},
        {"zark", 1, "df2412c68046f67a964d117327ecc0b1", "4960d8075e404d2ceb8a50e4a285a74d",
         "28e3de90c77ead60422ce2b7344a028f", "bb1e5a59a9f8fbd25dfd5ba88d64ef24",
         "c7739e9d62086a0579928070acbef5c4", 377010264u},
        {"0123456789012345678901234567890123456789012345678901234567890123", 70000,
         "66fad776351565a5bcfdf9f799c06c43", "d4ce5801a10b9771d7969c86bb72d57d",
         "fb0664e5bab41884cfc4089befa9789f", "4410dbff981df413710c4e1f5dc4660a",
         "6f33fa23c747f2e7932796027adf46e8", 3243731753u},
    };
    for (const auto &cs : cases) {
        Control c = keyed_control(cs.pw, cs.member);
        const AesKeyArea &k = c->AesKeyArea;
        EXPECT_EQ(to_hex(k.FileValue[0], 16), cs.fv0) << cs.pw;
        EXPECT_EQ(to_hex(k.FileValue[2], 16), cs.fv2) << cs.pw;
        EXPECT_EQ(to_hex(k.MemberChainStart, 16), cs.mcs) << cs.pw;
        EXPECT_EQ(to_hex(k.MemberValue[0], 16), cs.mv0) << cs.pw;
        EXPECT_EQ(to_hex(k.BlockChainStart, 16), cs.bcs) << cs.pw;
        EXPECT_EQ(crc32_of(&k, sizeof k), cs.area_crc) << cs.pw;
    }
}

} // namespace
