// cx8 segment code: the byte codes of the encoder, the decoder's answers to
// valid and damaged segments, and random round trips.
#include <gtest/gtest.h>

#include <random>

#include "nuc_test_util.h"

using namespace nuctest;

namespace {

Bytes repeat(size_t n, uint8_t b) { return Bytes(n, b); }

// n bytes of which no three in a row are equal.
Bytes no_triples(size_t n)
{
    Bytes b(n);
    // Neighbouring values differ by 7 modulo 256, so no two adjacent bytes are equal and the
    // encoder never finds a run of three to code.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// Codes one chunk with the encoder tables of a write handle. len starts at 0xFFFF and the output
// is filled with 0xEE, so a length the encoder leaves unset, or a stray write, shows up in the
// result.
Bytes encode(int32_t charset, const Bytes &chunk)
{
    Nuc nuc(ZK_OPEN_WRITE, ZK_METHOD_CX8, charset);
    Bytes out(chunk.size() + 16, 0xEE);
    uint16_t len = 0xFFFF;
    rlccx8(chunk.data(), static_cast<int32_t>(chunk.size()), nuc.ctl()->encoder_tables, out.data(), &len);
    out.resize(len);
    return out;
}

// canary_intact says whether the 0xEE filler behind the output stayed untouched. On success that
// is the filler behind the decoded length; otherwise it is the filler behind the first 2048 bytes.
struct Decoded {
    int32_t rc;
    Bytes bytes;
    bool canary_intact;
};

Decoded decode(int32_t charset, const Bytes &coded)
{
    Nuc nuc(ZK_OPEN_READ, ZK_METHOD_CX8, charset);
    // Coded bytes in an exact-size allocation, so a read behind them shows.
    std::vector<uint8_t> in(coded.begin(), coded.end());
    // 2048 bytes is the most one segment may decode to, since DecoderAnswers rejects one byte
    // more; the 64 bytes behind it catch writes past that limit.
    Bytes out(2048 + 64, 0xEE);
    int32_t rc = -2;
    uint16_t len = 0xFFFF;
    rldcx8(in.data(), static_cast<uint16_t>(in.size()), nuc.ctl()->blank_code,
           nuc.ctl()->digit_zero_code, nuc.ctl()->decoder_tables, out.data(), &rc, &len);
    bool canary = true;
    const size_t written = rc == 0 ? len : 0;
    // On failure only the bytes past 2048 must keep the filler; what lies below them is not
    // checked.
    for (size_t i = rc == 0 ? written : 2048; i < out.size(); ++i) canary &= out[i] == 0xEE;
    // A failed decode yields no bytes, so callers compare bytes only when rc is 0.
    out.resize(rc == 0 ? len : 0);
    return {rc, out, canary};
}

} // namespace

TEST(Cx8Segment, EncoderGivesTheCodes)
{
    // Charset 1 has blank 0x20 and digit zero 0x30, while charset 0 has 0x40 and 0xF0, so 0x20 and
    // 0x30 code as ordinary bytes there.
    struct Case { int32_t charset; Bytes chunk; Bytes coded; };
    // A run's lead byte starts from the encoder table entry of its byte (0x80 zero, 0xA0 blank,
    // 0xC0 digit zero, 0xE0 any other), and only the last kind is followed by the byte itself.
    // Runs up to 32 add length minus 1 ('AAAA' gives E3 41); longer runs store length minus 1 in
    // one byte (33 'A' give E0 20 41) or, past 256, in two (300 zeros give 81 01 2B). Literals
    // store count minus 1 in the lead byte up to 124, then behind 7D or 7E.
    const Case cases[] = {
        {1, text("AAAA"), hex("E3 41")},
        {1, repeat(33, 'A'), hex("E0 20 41")},
        {1, repeat(2048, 'Q'), hex("E1 07 FF 51")},
        {1, repeat(40, ' '), hex("A0 27")},
        {1, text("000"), hex("C2")},
        {1, repeat(33, '0'), hex("C0 20")},
        {1, text("00"), hex("01 30 30")},
        {1, repeat(3, 0), hex("82")},
        {1, repeat(300, 0), hex("81 01 2B")},
        {1, text("A"), hex("00 41")},
        {1, text("HELLO WORLD"), concat({hex("0A"), text("HELLO WORLD")})},
        {1, text("ABCCC"), hex("01 41 42 E2 43")},
        {1, no_triples(124), concat({hex("7B"), no_triples(124)})},
        {1, no_triples(125), concat({hex("7D 7C"), no_triples(125)})},
        {1, no_triples(200), concat({hex("7D C7"), no_triples(200)})},
        {1, no_triples(257), concat({hex("7E 01 00"), no_triples(257)})},
        {1, no_triples(2048), concat({hex("7E 07 FF"), no_triples(2048)})},
        {0, repeat(40, 0x20), hex("E0 27 20")},
        {0, repeat(40, 0x40), hex("A0 27")},
        {0, repeat(5, 0xF0), hex("C4")},
        {0, repeat(5, 0x30), hex("E4 30")},
        // A run of 32 is the last short form, 256 the last one-byte count;
        // pairs stay inside literals.
        {1, repeat(32, 'B'), hex("FF 42")},
        {1, repeat(256, 0), hex("80 FF")},
        {1, repeat(257, ' '), hex("A1 01 00")},
        {1, text("AABBCC"), hex("05 41 41 42 42 43 43")},
        {1, text("XYYY"), hex("00 58 E2 59")},
    };
    // Comparing hex text prints readable bytes on a mismatch, and decoding the code checks that
    // the decoder reads it back as the chunk.
    for (const auto &c : cases) {
        const Bytes got = encode(c.charset, c.chunk);
        EXPECT_EQ(to_hex(got), to_hex(c.coded)) << "chunk of " << c.chunk.size();
        EXPECT_EQ(decode(c.charset, got).bytes, c.chunk);
    }
}

TEST(Cx8Segment, EncoderTakesOneTo2048Bytes)
{
    // Callers never pass more than 2048 bytes; a longer chunk, like an
    // empty one, codes to nothing and leaves the output alone.
    Nuc nuc(ZK_OPEN_WRITE, ZK_METHOD_CX8, ZK_CHARSET_ASCII);
    const Bytes big(3000, 'Q');
    for (int32_t len : {0, 2049, 3000}) {
        Bytes out(8, 0xEE);
        // outlen starts at 7, so a 0 afterwards shows the encoder wrote it, and out must keep its
        // 0xEE filler.
        uint16_t outlen = 7;
        rlccx8(big.data(), len, nuc.ctl()->encoder_tables, out.data(), &outlen);
        EXPECT_EQ(outlen, 0) << len;
        EXPECT_EQ(out, Bytes(8, 0xEE)) << len;
    }
}

TEST(Cx8Segment, DecoderAnswers)
{
    struct Case { Bytes coded; int32_t rc; Bytes bytes; };
    Bytes nine_runs;
    // Each E0 FF 41 is a run of 256 'A', so nine of them make 2304 bytes, past the 2048 limit.
    for (int i = 0; i < 9; ++i) nine_runs = concat({nine_runs, hex("E0 FF 41")});
    // rc 62 comes with the 0x7F code, and 60 with too many bytes or a truncated code. The two-byte
    // count forms are refused when they give 256 or less (81 00 FF, 7E 00 63), while the one-byte
    // forms accept count 0 (80 00, 7D 00 5A). An empty segment gives rc 0 and no bytes.
    const Case cases[] = {
        {hex("7C"), 60, {}},
        {hex("00 41 7F 00"), 62, {}},
        {concat({hex("7E 00 63"), repeat(100, 'x')}), 60, {}},
        {hex("E1 08 00 41"), 60, {}},
        {hex("E1 07 FF 41"), 0, repeat(2048, 'A')},
        {nine_runs, 60, {}},
        {hex("81 00 FF"), 60, {}},
        {hex("80 00"), 0, repeat(1, 0)},
        {hex("7D 00 5A"), 0, text("Z")},
        {Bytes{}, 0, {}},
        {hex("7F"), 62, {}},
        {hex("A5 C2 82"), 0, concat({repeat(6, ' '), repeat(3, '0'), repeat(3, 0)})},
        {hex("C1 07 FF"), 0, repeat(2048, '0')},
        // Codes whose operands or literal bytes would run past the segment.
        {hex("05 41 42"), 60, {}},
        {hex("7D"), 60, {}},
        {hex("7E 01"), 60, {}},
        {hex("80"), 60, {}},
        {hex("A1 01"), 60, {}},
        {hex("E0 20"), 60, {}},
        {hex("E1 01 00"), 60, {}},
        {hex("E5"), 60, {}},
        // 2048 bytes exactly, then one more.
        {concat({hex("E1 07 FE 41"), hex("00 42")}), 0, concat({repeat(2047, 'A'), text("B")})},
        {concat({hex("E1 07 FF 41"), hex("00 42")}), 60, {}},
    };
    for (const auto &c : cases) {
        const Decoded d = decode(1, c.coded);
        EXPECT_EQ(d.rc, c.rc) << to_hex(c.coded);
        if (c.rc == 0) {
            EXPECT_EQ(d.bytes, c.bytes) << to_hex(c.coded);
        }
        // The filler is checked on every case, failures included.
        EXPECT_TRUE(d.canary_intact) << to_hex(c.coded);
    }
}

TEST(Cx8Segment, DecoderUsesTheCharacterSetOfTheHandle)
{
    // The same codes yield three blanks and three digit zeros of the handle's character set.
    EXPECT_EQ(decode(0, hex("A2 C2")).bytes, hex("40 40 40 F0 F0 F0"));
    EXPECT_EQ(decode(1, hex("A2 C2")).bytes, hex("20 20 20 30 30 30"));
}

TEST(Cx8Segment, RandomChunksRoundTrip)
{
    std::mt19937 g(42);
    for (int32_t charset : {0, 1}) {
        Nuc enc(ZK_OPEN_WRITE, ZK_METHOD_CX8, charset);
        for (int iter = 0; iter < 3000; ++iter) {
            // The first 64 iterations cover every length from 1 to 64; after that, lengths are
            // random up to 2048.
            const size_t len = iter < 64 ? 1 + iter : 1 + g() % 2048;
            // The chunk sits at the very end of its allocation: the encoder
            // must not look behind it.
            const Bytes content = biased_bytes(g, len, charset);
            // An exact-size copy, so any read past the chunk leaves its allocation.
            std::vector<uint8_t> chunk(content);
            Bytes coded(len + 8);
            uint16_t clen = 0;
            rlccx8(chunk.data(), static_cast<int32_t>(len), enc.ctl()->encoder_tables, coded.data(), &clen);
            // Growth is at most three bytes, the longest literal header (7E and a two-byte count).
            ASSERT_LE(clen, len + 3);
            coded.resize(clen);
            const Decoded d = decode(charset, coded);
            ASSERT_EQ(d.rc, 0);
            ASSERT_EQ(d.bytes, content) << "iteration " << iter;
            ASSERT_TRUE(d.canary_intact);
        }
    }
}

// memeqi scans forward from a byte and returns the first byte that differs from it; memeqd does
// the same going backward. A run of one returns its neighbour.
TEST(RunScanners, FindTheByteThatEndsTheRun)
{
    const Bytes fwd = text("AAAB");
    EXPECT_EQ(memeqi(fwd.data()), fwd.data() + 3);
    const Bytes back = text("BAAA");
    EXPECT_EQ(memeqd(back.data() + 3), back.data());
    const Bytes single = text("AB");
    EXPECT_EQ(memeqi(single.data()), single.data() + 1);
    EXPECT_EQ(memeqd(single.data() + 1), single.data());
    Bytes long_run(1000, 0x55);
    long_run.push_back(0x56);
    EXPECT_EQ(memeqi(long_run.data() + 17), long_run.data() + 1000);
    long_run.insert(long_run.begin(), 0x54);
    EXPECT_EQ(memeqd(long_run.data() + 900), long_run.data());
}
