// Kind-1 password cipher: round trips across group and partial-word
// boundaries, short records, wrong tables, the key state after every call,
// password lengths, the digest routines, and golden vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/zk_params.h"
#include "zk_crypto_testing.h"

namespace {

using namespace zk_test;

// Builds the password table for pw through zrkpwdi, passing null as its first argument. The buffer
// starts zeroed at ZK_PASSWORD_TABLE_BYTES, so a call that builds nothing leaves all zeros.
Bytes table_for(const std::string &pw)
{
    Bytes t(ZK_PASSWORD_TABLE_BYTES, 0);
    const int32_t len = static_cast<int32_t>(pw.size());
    zrkpwdi(nullptr, reinterpret_cast<const uint8_t *>(pw.data()), &len, t.data());
    return t;
}

// Reads the table as 1024 entries of 8 bytes: bytes 0..3 are the key word and bytes 4..7 the
// working word. Returns true only when every working word equals its key word.
bool key_state(const Bytes &t)
{
    for (size_t k = 0; k < 1024; ++k)
        if (std::memcmp(&t[8 * k], &t[8 * k + 4], 4) != 0) return false;
    return true;
}

// Eight header-seed bytes, the 4-byte chain field, then n body bytes;
// exactly sized.
struct Record {
    Bytes mem;
    // The body starts at byte 12. rec() points past the seed bytes, at the chain field, which is
    // where the cipher routines take the record.
    explicit Record(size_t n) : mem(8 + 4 + n) {}
    uint8_t *rec() { return mem.data() + 8; }
};

Record random_record(std::mt19937 &rng, size_t n)
{
    Record r(n);
    // Randomizes the seed, the chain field and the body alike, so the seed check below sees
    // arbitrary bytes.
    for (auto &b : r.mem) b = static_cast<uint8_t>(rng());
    return r;
}

TEST(Kind1, RoundTripsAcrossGroupAndWordBoundaries)
{
    std::mt19937 rng(1);
    const Bytes base = table_for("kind one");
    ASSERT_TRUE(key_state(base));
    std::vector<size_t> sizes;
    // Every length from 9 to 100, plus lengths on either side of 128, 4096 and 65536, and two
    // larger ones.
    for (size_t n = 9; n <= 100; ++n) sizes.push_back(n);
    for (size_t n : {127, 128, 129, 1000, 4095, 4096, 4097, 65536, 70000}) sizes.push_back(n);
    Bytes t = base;
    for (size_t n : sizes) {
        Record r = random_record(rng, n);
        const Bytes plain = r.mem;
        const int32_t len = static_cast<int32_t>(n);
        uint8_t check[12];
        zrkpwdv(r.rec(), &len, t.data(), check);
        // Enciphering moves the working words, so the table must be back in key state after the
        // call, or the next record would start from a different state.
        ASSERT_EQ(t, base) << n; // working words back to the key words
        ASSERT_EQ(0, std::memcmp(r.mem.data(), plain.data(), 8)) << n; // seed bytes only read
        size_t changed = 0;
        for (size_t i = 8; i < r.mem.size(); ++i) changed += r.mem[i] != plain[i];
        // More than half of the chain and body bytes must differ. For example, n = 9 gives 13
        // bytes, so at least 7 must change.
        ASSERT_GT(changed, (n + 4) / 2) << n;
        uint8_t stored[12];
        std::memcpy(stored, check, 12);
        // Bytes 6..11 are cleared before deciphering. The check after the call requires zrkpwde to
        // write them back exactly as zrkpwdv produced them.
        std::memset(stored + 6, 0, 6); // the reader gets the first six only
        int32_t rc = -1;
        zrkpwde(r.rec(), &len, t.data(), stored, &rc);
        ASSERT_EQ(rc, 0) << n;
        ASSERT_EQ(r.mem, plain) << n;
        ASSERT_EQ(0, std::memcmp(stored, check, 12)) << n; // middle values recomputed
        ASSERT_EQ(t, base) << n;
    }
}

TEST(Kind1, ShortRecordsStayUnchanged)
{
    std::mt19937 rng(2);
    Bytes t = table_for("short");
    // Lengths 0..8 are below the enciphered minimum. Both calls must leave the record and the
    // 0x5A-filled check area untouched and still report rc 0.
    for (size_t n = 0; n < 9; ++n) {
        Record r = random_record(rng, n);
        const Bytes plain = r.mem;
        uint8_t check[12];
        std::memset(check, 0x5A, 12);
        const int32_t len = static_cast<int32_t>(n);
        zrkpwdv(r.rec(), &len, t.data(), check);
        int32_t rc = -1;
        zrkpwde(r.rec(), &len, t.data(), check, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(r.mem, plain) << n;
        for (uint8_t b : check) EXPECT_EQ(b, 0x5A);
    }
    Record neg = random_record(rng, 16);
    const Bytes plain = neg.mem;
    // A negative length with a null check area must also leave the record as it was.
    const int32_t len = -5;
    zrkpwdv(neg.rec(), &len, t.data(), nullptr);
    EXPECT_EQ(neg.mem, plain);
}

TEST(Kind1, WrongTableIsDetectedAndLeavesTheKeyState)
{
    std::mt19937 rng(3);
    Bytes right = table_for("right"), wrong = table_for("wrong");
    const Bytes wrong_before = wrong;
    for (size_t n : {9, 40, 1000}) {
        Record r = random_record(rng, n);
        const Bytes plain = r.mem;
        const int32_t len = static_cast<int32_t>(n);
        uint8_t check[12];
        // The record is enciphered with one table and deciphered with another. The call must
        // report failure and not restore the plaintext, yet the wrong table still ends in its
        // prior state.
        zrkpwdv(r.rec(), &len, right.data(), check);
        int32_t rc = 0;
        zrkpwde(r.rec(), &len, wrong.data(), check, &rc);
        EXPECT_NE(rc, 0) << n;
        EXPECT_NE(r.mem, plain) << n;
        EXPECT_EQ(wrong, wrong_before) << n;
    }
}

TEST(Kind1, RecordsAreIndependentAndDeterministic)
{
    std::mt19937 rng(4);
    Bytes t = table_for("indep");
    const Record a0 = random_record(rng, 500), b0 = random_record(rng, 77);
    Record a1 = a0, a2 = a0, b1 = b0;
    const int32_t na = 500, nb = 77;
    uint8_t ca1[12], ca2[12], cb[12];
    // Record b is enciphered between the two encipherings of a. Identical results for a1 and a2
    // show that no state carries from one record to the next.
    zrkpwdv(a1.rec(), &na, t.data(), ca1);
    zrkpwdv(b1.rec(), &nb, t.data(), cb);
    zrkpwdv(a2.rec(), &na, t.data(), ca2);
    EXPECT_EQ(a1.mem, a2.mem);
    EXPECT_EQ(0, std::memcmp(ca1, ca2, 12));
    // Deciphered in the other order, without check areas.
    int32_t rc = -1;
    // Deciphering accepts a null check area, and the records come back even in reverse order.
    zrkpwde(b1.rec(), &nb, t.data(), nullptr, &rc);
    EXPECT_EQ(rc, 0);
    zrkpwde(a1.rec(), &na, t.data(), nullptr, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(a1.mem, a0.mem);
    EXPECT_EQ(b1.mem, b0.mem);
}

TEST(Kind1, PasswordLengths)
{
    // Both length limits, 0 and 64, still build a table in key state. The empty password gives a
    // table that is not all zeros.
    EXPECT_TRUE(key_state(table_for("")));
    EXPECT_TRUE(key_state(table_for(std::string(64, 'p'))));
    EXPECT_NE(table_for(std::string(64, 'p')), table_for(std::string(63, 'p')));
    EXPECT_NE(table_for(""), Bytes(ZK_PASSWORD_TABLE_BYTES, 0));
    // Outside 0..64 nothing is built, whoever calls (the buffer holds
    // exactly the bytes claimed, so an overread would be caught).
    for (int32_t len : {65, 255, -1}) {
        // The buffer holds exactly len bytes, or one byte for the negative length.
        Bytes pw(len > 0 ? len : 1, 'q');
        // The table is prefilled with 0x77, so the expected all-zero result shows that zrkpwdi
        // cleared it.
        Bytes t(ZK_PASSWORD_TABLE_BYTES, 0x77);
        zrkpwdi(nullptr, pw.data(), &len, t.data());
        EXPECT_EQ(t, Bytes(ZK_PASSWORD_TABLE_BYTES, 0)) << len;
    }
}

// pwdzcrc1 is the CRC-32 autokey over the byte lanes of the working words;
// pwdzcrc2 the CRC-16 over the sampled slots of the enciphered lanes.
TEST(Kind1, DigestRoutines)
{
    Bytes t = table_for("digest");
    // Lane l collects byte l of each of the 1024 working words, lane by lane, 4096 bytes in all.
    Bytes lanes(4096);
    for (size_t k = 0; k < 1024; ++k)
        for (size_t l = 0; l < 4; ++l) lanes[l * 1024 + k] = t[8 * k + 4 + l];
    const uint32_t start = 0xFFFFFFFFu;
    uint32_t r1 = 0, r2 = 0;
    int32_t n3 = 3072, n1 = 1024;
    // The CRC is run in two calls: lanes 0..2 from an all-ones start, then lane 3. The register
    // between the calls is the result xored with the start, and the final value is the complement
    // of the second result xored with that register.
    zrkcro3(lanes.data(), &n3, &r1, &start);
    const uint32_t middle = r1 ^ start;
    zrkcro3(lanes.data() + 3072, &n1, &r2, &middle);
    const uint32_t final = ~(r2 ^ middle);

    uint32_t f32 = 0, m32 = 0;
    pwdzcrc1(t.data(), &f32, &m32);
    EXPECT_EQ(m32, middle);
    EXPECT_EQ(f32, final);
    // pwdzcrc1 must leave the working bytes unchanged.
    for (size_t k = 0; k < 1024; ++k)
        for (size_t l = 0; l < 4; ++l) ASSERT_EQ(t[8 * k + 4 + l], lanes[l * 1024 + k]);

    // A reflected table-driven CRC-16 over kK1SampleCount bytes per lane, taken every
    // kK1SampleStride bytes. mid16 is the register as lane 3 begins, and the final value is xored
    // with 0xFFFF.
    uint32_t reg = 0xFFFF, mid16 = 0;
    for (size_t l = 0; l < 4; ++l) {
        if (l == 3) mid16 = reg;
        for (uint32_t i = 0; i < zk::params::kK1SampleCount; ++i)
            reg = (reg >> 8) ^ CRC16TAB[(reg ^ lanes[l * 1024 + i * zk::params::kK1SampleStride]) & 0xFF];
    }
    ZkCrc16 f16 = 0, m16 = 0;
    pwdzcrc2(t.data(), &f16, &m16);
    EXPECT_EQ(m16, mid16);
    EXPECT_EQ(f16, reg ^ 0xFFFF);

    // PWDB8KB stirs the working words only.
    Bytes s = table_for("digest");
    const uint8_t chain[4] = {1, 2, 3, 4};
    // After PWDB8KB the working words differ from the key words, while every key word still
    // matches the fresh table built from the same password.
    PWDB8KB(chain, s.data());
    EXPECT_FALSE(key_state(s));
    for (size_t k = 0; k < 1024; ++k) ASSERT_EQ(0, std::memcmp(&s[8 * k], &t[8 * k], 4));
}

// Golden vectors (cross-checked against an independent model of the build
// and the cipher when they were fixed).
TEST(Kind1, GoldenVectors)
{
    struct Table { const char *pw; uint32_t crc; };
    // Golden CRC-32 values of the whole table, including the empty password and one of the full 64
    // characters.
    const Table tables[] = {
        {"", 2062077450u},
        {"zark", 2436414475u},
        {"0123456789012345678901234567890123456789012345678901234567890123", 293156263u},
    };
    for (const auto &c : tables) EXPECT_EQ(crc32_of(table_for(c.pw).data(), ZK_PASSWORD_TABLE_BYTES), c.crc) << c.pw;

    struct Rec { size_t n; const char *check; uint32_t crc; };
    const Rec recs[] = {
        {9, "5ccaf586f35c47125b2ac2e2", 4120579188u},
        {40, "9750834ece0eced7db7e8718", 446760000u},
        {1000, "9599d13d6811bc78507795eb", 1307617214u},
    };
    Bytes t = table_for("zark");
    for (const auto &c : recs) {
        Record r(c.n);
        // Fixed fill of i * 11 + 1, taken mod 256, over the seed, chain and body, so the vectors
        // need no random source.
        for (size_t i = 0; i < r.mem.size(); ++i) r.mem[i] = static_cast<uint8_t>(i * 11 + 1);
        uint8_t check[12];
        const int32_t len = static_cast<int32_t>(c.n);
        zrkpwdv(r.rec(), &len, t.data(), check);
        // The 12-byte check area is compared as 24 lowercase hex digits.
        EXPECT_EQ(to_hex(check, 12), c.check) << c.n;
        EXPECT_EQ(crc32_of(r.mem.data(), r.mem.size()), c.crc) << c.n;
    }
}

} // namespace
