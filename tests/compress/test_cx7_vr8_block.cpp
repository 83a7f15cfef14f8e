// cx7 and vr8 blocks end to end: nucopn installs the coders and tables,
// nuccmp and nucdcm carry whole blocks through a block buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "nuc_test_util.h"

using namespace nuctest;

namespace {

TEST(Cx7Block, TwoRecordsAbAndBb)
{
    Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX7, ZK_CHARSET_ASCII);
    ASSERT_EQ(nuc.rc, 0);
    const std::vector<Bytes> recs = {text("AB"), text("BB")};
    // header letters AAAAAAAAAAGFBCAB: a run of ten A, a literal of six;
    // then the column bytes A B B as a literal of three
    const Bytes want = hex("00 09 6E 41 46 47 46 42 43 41 42 00 04 43 41 42 42");
    Block b = compress(nuc, 2048, recs);
    EXPECT_EQ(to_hex(b.bytes), to_hex(want));
    EXPECT_EQ(b.restore_order, 1);
    Restored r = decompress(nuc, 2048, want, 1, 2);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.records, recs);

    // The same block in EBCDIC letters: n = 95, A = C1, F = C6, ...
    Nuc eb(ZK_OPEN_UPDATE, ZK_METHOD_CX7, ZK_CHARSET_EBCDIC);
    const Bytes want_eb = hex("00 09 95 C1 C6 C7 C6 C2 C3 C1 C2 00 04 C3 41 42 42");
    b = compress(eb, 2048, recs);
    EXPECT_EQ(to_hex(b.bytes), to_hex(want_eb));
    EXPECT_EQ(decompress(eb, 2048, want_eb, 1, 2).records, recs);
}

TEST(Cx7Block, OneRecord)
{
    Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX7, ZK_CHARSET_ASCII);
    // header 00 0F 00 00 as the letters AAAAAPAA: a run of five A and a
    // literal of three; then HELLO WORLD as a literal of 11
    const Bytes want = concat({hex("00 06"), text("iACPAA"), hex("00 0C"), text("KHELLO WORLD")});
    Block b = compress(nuc, 2048, {text("HELLO WORLD")});
    EXPECT_EQ(to_hex(b.bytes), to_hex(want));
    EXPECT_EQ(decompress(nuc, 2048, want, 0, 1).records, std::vector<Bytes>{text("HELLO WORLD")});
}

TEST(Vr8Block, OneRecordAndTwoRecords)
{
    Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_VR8, ZK_CHARSET_ASCII);
    // header 00 05 00 00: one literal of four, raw; then the record byte
    Block b = compress(nuc, 2048, {text("A")});
    EXPECT_EQ(to_hex(b.bytes), to_hex(hex("00 06 83 F0 00 05 00 00 00 03 80 F0 41")));
    EXPECT_EQ(decompress(nuc, 2048, b.bytes, 0, 1).records, std::vector<Bytes>{text("A")});

    const std::vector<Bytes> recs = {text("AB"), text("BB")};
    b = compress(nuc, 2048, recs);
    EXPECT_EQ(b.restore_order, 1);
    EXPECT_EQ(decompress(nuc, 2048, b.bytes, 1, 2).records, recs);
}

// The coders nucopn installs and its table areas against the builders are
// checked in test_nucmod.cpp; here, table bytes as a handle holds them.
TEST(MethodTables, NucopnFillsTheCx7AndVr8Tables)
{
    Nuc ascii_vr8(ZK_OPEN_UPDATE, ZK_METHOD_VR8, ZK_CHARSET_ASCII);
    EXPECT_EQ(ascii_vr8.ctl()->decoder_tables[0x84], 0x00);
    EXPECT_EQ(ascii_vr8.ctl()->blank_code, 0);
    EXPECT_EQ(ascii_vr8.ctl()->digit_zero_code, 0);
    for (int i = 512; i < ZK_NUC_ENCODER_TABLE_BYTES; ++i) EXPECT_EQ(ascii_vr8.ctl()->encoder_tables[i], 0);
    for (int i = 288; i < 512; ++i) EXPECT_EQ(ascii_vr8.ctl()->decoder_tables[i], 0);
    Nuc ascii_cx7(ZK_OPEN_READ, ZK_METHOD_CX7, ZK_CHARSET_ASCII);
    const uint8_t *high = ascii_cx7.ctl()->decoder_tables;
    EXPECT_EQ(high[uint8_t{'B'}], 0x10);
    EXPECT_EQ(high[uint8_t{'A'}], 0);
    EXPECT_EQ(high[uint8_t{'Q'}], 0);
    EXPECT_EQ(high[0xC2], 0);
}

// ---- random blocks ----

enum class Kind { RunHeavy, TextLike, FixedColumns, Random };

Bytes text_like(std::mt19937 &g, size_t len, int32_t charset)
{
    static const char *const words[] = {"MUELLER", "SCHMIDT", "BERLIN", "HAMBURG", "record",
                                        "the",     "2026",    "000120", "OK",      "PENDING"};
    Bytes b;
    while (b.size() < len) {
        const char *w = words[g() % 10];
        for (const char *c = w; *c && b.size() < len; ++c) b.push_back(static_cast<uint8_t>(*c));
        size_t blanks = g() % 3 == 0 ? 1 + g() % 12 : 1;
        for (size_t i = 0; i < blanks && b.size() < len; ++i) b.push_back(' ');
    }
    if (charset == ZK_CHARSET_EBCDIC) // a rough letters-and-blanks translation
        for (auto &c : b) c = c == ' ' ? 0x40 : static_cast<uint8_t>(0xC1 + (c % 9));
    return b;
}

Bytes make_record(std::mt19937 &g, Kind kind, size_t len, int32_t charset, const Bytes &shared)
{
    switch (kind) {
    case Kind::RunHeavy: return biased_bytes(g, len, charset);
    case Kind::TextLike: return text_like(g, len, charset);
    case Kind::FixedColumns: {
        Bytes r(shared.begin(), shared.begin() + static_cast<long>(std::min(len, shared.size())));
        for (int k = 0; k < 3 && !r.empty(); ++k) r[g() % r.size()] = static_cast<uint8_t>(g());
        return r;
    }
    default: {
        Bytes r(len);
        for (auto &c : r) c = static_cast<uint8_t>(g());
        return r;
    }
    }
}

struct RoundTrip {
    int32_t method;
    uint32_t s;
    int32_t charset;
    Kind kind;
    size_t target;
};

// Fills a block buffer with up to target records (fewer when the block is
// full), compresses, restores in a second buffer and compares.
void round_trip(Nuc &nuc, std::mt19937 &g, const RoundTrip &t, int iter)
{
    zark::BlockBuffer buf;
    ASSERT_TRUE(buf.allocate_matrix(t.s, 255));
    const size_t cap = std::min<size_t>(t.s - 7, 32764);
    Bytes shared = make_record(g, Kind::TextLike, 400, t.charset, {});
    std::vector<Bytes> recs;
    const size_t fixed_len = g() % 120;
    while (recs.size() < t.target) {
        size_t len;
        if (t.target == 1) len = g() % 4 == 0 ? cap : g() % (cap + 1);
        else if (t.kind == Kind::FixedColumns) len = fixed_len + (g() % 8 == 0 ? g() % 5 : 0);
        else len = g() % (g() % 4 == 0 ? 600 : 90);
        Bytes r = make_record(g, t.kind, std::min(len, cap), t.charset, shared);
        if (buf.add_record(r) != zark::AddResult::Added) break;
        recs.push_back(std::move(r));
    }
    if (recs.empty()) return;
    buf.finish_block();
    const Bytes rows_before(buf.rows(), buf.rows() + t.s);
    int32_t rc = -2, len = 0, restore = 1, n = static_cast<int32_t>(recs.size());
    nuccmp(&nuc.slot, &rc, &len, buf.compressed_area(), &restore, &n, buf.matrix());
    ASSERT_EQ(rc, 0);
    ASSERT_LE(static_cast<size_t>(len), buf.compressed_capacity());
    // the record bytes are as the encoder found them
    for (int32_t i = 0; i < n; ++i) {
        const size_t off = static_cast<size_t>(buf.matrix()[i].row - buf.rows()) + 4;
        ASSERT_EQ(0, std::memcmp(buf.rows() + off, rows_before.data() + off, recs[i].size()));
    }
    const Bytes block(buf.compressed_area(), buf.compressed_area() + len);
    if (t.method == ZK_METHOD_CX7 && t.charset == ZK_CHARSET_ASCII && t.kind == Kind::TextLike) {
        // printable records give a block of printable bytes apart from the
        // segment lengths
        for (size_t p = 0; p + 2 <= block.size();) {
            const size_t m = size_t{block[p]} << 8 | block[p + 1];
            for (size_t i = p + 2; i < p + 2 + m; ++i)
                ASSERT_TRUE(block[i] >= 0x20 && block[i] < 0x7F) << "byte " << i;
            p += 2 + m;
        }
    }
    const Restored r = decompress(nuc, t.s, block, restore, n, static_cast<uint32_t>(iter));
    ASSERT_EQ(r.rc, 0) << "iter " << iter << " n " << n << " s " << t.s;
    ASSERT_EQ(r.records, recs) << "iter " << iter;
}

TEST(Cx7Vr8Blocks, RandomRoundTrips)
{
    std::mt19937 g(20261214);
    const uint32_t sizes[] = {2048, 4096, 16384, 65536, 262144};
    const Kind kinds[] = {Kind::RunHeavy, Kind::TextLike, Kind::FixedColumns, Kind::Random};
    for (int32_t method : {ZK_METHOD_CX7, ZK_METHOD_VR8}) {
        for (int32_t cs : {ZK_CHARSET_EBCDIC, ZK_CHARSET_ASCII}) {
            Nuc nuc(ZK_OPEN_UPDATE, method, cs);
            ASSERT_EQ(nuc.rc, 0);
            for (int iter = 0; iter < 160; ++iter) {
                RoundTrip t{method, sizes[g() % 5], cs, kinds[g() % 4], 0};
                t.target = iter % 5 == 0 ? 1 : iter % 7 == 0 ? 255 : 1 + g() % 255;
                round_trip(nuc, g, t, iter);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(Cx7Vr8Blocks, LargestBlockSize)
{
    std::mt19937 g(5);
    for (int32_t method : {ZK_METHOD_CX7, ZK_METHOD_VR8}) {
        Nuc nuc(ZK_OPEN_UPDATE, method, ZK_CHARSET_ASCII);
        round_trip(nuc, g, {method, 2621440, ZK_CHARSET_ASCII, Kind::TextLike, 255}, 1);
        round_trip(nuc, g, {method, 2621440, ZK_CHARSET_ASCII, Kind::RunHeavy, 1}, 2);
    }
}

TEST(Cx7Vr8Blocks, DamagedBlocksGiveCodes)
{
    std::mt19937 g(9);
    for (int32_t method : {ZK_METHOD_CX7, ZK_METHOD_VR8}) {
        Nuc nuc(ZK_OPEN_UPDATE, method, ZK_CHARSET_ASCII);
        for (int iter = 0; iter < 300; ++iter) {
            std::vector<Bytes> recs;
            const size_t n = iter % 3 == 0 ? 1 : 2 + g() % 40;
            for (size_t i = 0; i < n; ++i) recs.push_back(biased_bytes(g, g() % (n == 1 ? 3000 : 60), 1));
            Block b = compress(nuc, 8192, recs);
            ASSERT_FALSE(b.bytes.empty());
            Bytes bad = b.bytes;
            switch (g() % 3) {
            case 0: bad.resize(g() % bad.size()); break;
            case 1: bad[g() % bad.size()] ^= static_cast<uint8_t>(1 + g() % 255); break;
            default: bad[2 + g() % (bad.size() - 2)] = static_cast<uint8_t>(g()); break;
            }
            const Restored r = decompress(nuc, 8192, bad, b.restore_order, static_cast<int32_t>(n), iter);
            if (r.rc == 0) continue; // a change inside literal bytes may still decode
            const int32_t c = r.rc;
            EXPECT_TRUE(c == 60 || c == 61 || c == 62 || c == 65 || c == 66 || c == 69 ||
                        (c >= 70 && c <= 74))
                << c;
        }
    }
}

} // namespace
