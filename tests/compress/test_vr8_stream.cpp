// vr8 coded byte stream: the writer's bytes, the reader's error codes, and
// random round trips in buffers with no room behind them.
#include <gtest/gtest.h>

#include <random>

#include "nuc_segment_helpers.h"
#include "nucmod_vr8.h"

using zt::Bytes;
using zt::from_bits;

namespace {

const zt::Areas &ascii() { static const zt::Areas a = zt::vr8_areas(ZK_CHARSET_ASCII); return a; }
const zt::Areas &ebcdic() { static const zt::Areas a = zt::vr8_areas(ZK_CHARSET_EBCDIC); return a; }

struct Written {
    Bytes stream;  // the stored bytes
    Bytes out;     // the whole output area after the call
    Bytes data;    // the data area after the call (n + 4 bytes)
};

Written write_stream(const zt::Areas &a, const Bytes &input)
{
    Bytes data = input;
    data.resize(input.size() + 4, 0xEE);
    Bytes out(input.size() * 2 + 64, 0xEE);
    uint16_t len = 0xFFFF;
    zarkflc(a.enc, data.data(), static_cast<int32_t>(input.size()), out.data(), &len);
    return {Bytes(out.begin(), out.begin() + len), out, data};
}

struct Read {
    int32_t rc;
    Bytes bytes;
};

// The coded bytes sit at the very end of a heap block and the output area
// holds exactly n + 3 bytes.
Read read_stream(const zt::Areas &a, const Bytes &coded, size_t n)
{
    zt::Exact in(coded);
    zt::Exact out(n + 3);
    int32_t rc = 0;
    zarkfld(&rc, a.dec, in.get(), static_cast<uint16_t>(coded.size()), out.get(),
            static_cast<int16_t>(n));
    return {rc, out.bytes(n)};
}

TEST(Vr8Stream, WriterBytes)
{
    struct Case {
        const char *name;
        Bytes input;
        Bytes stream;
    } cases[] = {
        // c0 = 00, check byte 35; a 3-bit, a 4-bit and two 3-bit groups.
        {"digits", zt::text("0123456789012345"),
         {0x00, 0x06, 0xBD, 0x34, 0xEC, 0x5C, 0x7F, 0x4F, 0x37, 0x4F, 0x28}},
        // the last byte C0 holds only filler and pad bits and is left out
        {"letters", zt::text("ABCDEFGHIJKLMNOP"),
         {0x0B, 0x0A, 0x16, 0xFA, 0xE9, 0x51, 0xBA, 0x9D, 0xF3, 0x4B, 0xAA, 0x80, 0x6C, 0x72, 0x5A}},
        // one zero-run code for 4 groups
        {"zeros16", Bytes(16, '0'), {0x00, 0x06, 0x1A, 0x20}},
        // 7 zero groups: a code for 6, then 11011
        {"zeros29", Bytes(29, '0'), from_bits("000 00000000 00110000 1101000001 11011")},
        // 13 zero groups: 6, 6, 1
        {"zeros53", Bytes(53, '0'),
         from_bits("000 00000000 00110000 1101000001 1101000001 11011")},
    };
    for (const auto &c : cases) {
        Written w = write_stream(ascii(), c.input);
        EXPECT_EQ(w.stream, c.stream) << c.name;
        Read r = read_stream(ascii(), w.stream, c.input.size());
        EXPECT_EQ(r.rc, 0) << c.name;
        EXPECT_EQ(r.bytes, c.input) << c.name;
    }
    Written letters = write_stream(ascii(), zt::text("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(letters.out[15], 0xC0);
}

TEST(Vr8Stream, WriterConsumesItsDataInPlace)
{
    const Bytes input = zt::text("0123456789012345");
    Written w = write_stream(ascii(), input);
    // value i - 1 = code(i - 1) XOR code(i); the last entry the last code;
    // then four zero bytes
    const uint8_t *code = ascii().enc;
    for (size_t i = 1; i < input.size(); ++i)
        EXPECT_EQ(w.data[i - 1], code[input[i - 1]] ^ code[input[i]]);
    EXPECT_EQ(w.data[15], code[uint8_t{'5'}]);
    EXPECT_EQ(Bytes(w.data.begin() + 16, w.data.end()), Bytes(4, 0));
}

TEST(Vr8Stream, NothingIsLeftOutWithoutFillerValues)
{
    // n = 17 has four full groups: every written byte is stored.
    std::mt19937 rng(5);
    for (int i = 0; i < 50; ++i) {
        Bytes in = zt::make_chunk(rng, 17, zt::kShapes[i % 7]);
        Written w = write_stream(ascii(), in);
        EXPECT_EQ(w.out[w.stream.size()], 0xEE);
    }
}

TEST(Vr8Stream, EbcdicCodesGiveTheSameStreamForTranslatedDigits)
{
    // The EBCDIC digits have the codes that the ASCII digits have.
    Bytes eb;
    for (char c : std::string("0123456789012345")) eb.push_back(static_cast<uint8_t>(0xF0 + (c - '0')));
    Written w = write_stream(ebcdic(), eb);
    // The ASCII stream with the check byte F5 in place of 35 (bits 11 to 18).
    Bytes expect = {0x00, 0x06, 0xBD, 0x34, 0xEC, 0x5C, 0x7F, 0x4F, 0x37, 0x4F, 0x28};
    for (int i = 0; i < 8; ++i) {
        const int bit = 11 + i;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if ((0xF5 >> (7 - i)) & 1) expect[bit / 8] |= mask;
        else expect[bit / 8] &= static_cast<uint8_t>(~mask);
    }
    EXPECT_EQ(w.stream, expect);
    Read r = read_stream(ebcdic(), w.stream, eb.size());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.bytes, eb);
}

TEST(Vr8Stream, ReaderErrors)
{
    const Bytes digits = zt::text("0123456789012345");
    const Bytes good = write_stream(ascii(), digits).stream;
    auto flipped = [&](int bit) {
        Bytes b = good;
        b[static_cast<size_t>(bit) / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        return b;
    };
    const std::string hdr = "000 00000000 00110000 "; // c0 = 00, check byte '0'
    struct Case {
        const char *name;
        Bytes coded;
        size_t n;
        int32_t rc;
    } cases[] = {
        {"start bit 0", flipped(0), 16, 70},
        {"start bit 1", flipped(1), 16, 70},
        {"start bit 2", flipped(2), 16, 70},
        {"zero run without count", from_bits(hdr + "11010 00000 11111111"), 16, 71},
        {"end code too early", from_bits(hdr), 16, 72},
        {"end code after one group", from_bits(hdr + "11011 00000 000000 1"), 16, 72},
        {"long raw count 0", from_bits(hdr + "00001 000000 1111"), 16, 73},
        {"long raw too many", from_bits(hdr + "00001 000010") , 5, 73},
        {"last raw 4 values too many", from_bits(hdr + "00000 01"), 5, 73},
        {"group after the last value", from_bits(hdr + "11011 11011"), 5, 73},
        {"7-bit group after the last", from_bits(hdr + "11011 1111"), 5, 73},
        {"long raw past the end", from_bits(hdr + "00001 111111"), 300, 73},
        {"check byte", flipped(11 + 7), 16, 74},
    };
    for (const auto &c : cases) {
        Read r = read_stream(ascii(), c.coded, c.n);
        EXPECT_EQ(r.rc, c.rc) << c.name;
    }
    // A changed check byte leaves the decoded bytes in the output area.
    Read r = read_stream(ascii(), flipped(18), 16);
    EXPECT_EQ(r.bytes, digits);
}

TEST(Vr8Stream, ZeroRunAtTheEndEndsTheStream)
{
    // 5 values, one 11010 code for 2 groups (8 values): 5 zeros, stop.
    Read r = read_stream(ascii(), from_bits("000 00000000 00110000 110101"), 6);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.bytes, Bytes(6, '0'));
}

TEST(Vr8Stream, RandomRoundTrips)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 3000; ++round) {
        const zt::Areas &a = round % 2 ? ascii() : ebcdic();
        size_t n = round % 5 == 0 ? 1 + rng() % 32 : 16 + rng() % 2033;
        Bytes in = zt::make_chunk(rng, n, zt::kShapes[rng() % 7]);
        Written w = write_stream(a, in);
        const size_t groups = (n + 2) / 4;
        ASSERT_LE(w.stream.size(), (19 + 38 * groups + 7) / 8);
        Read r = read_stream(a, w.stream, n);
        ASSERT_EQ(r.rc, 0) << "round " << round << " n " << n;
        ASSERT_EQ(r.bytes, in) << "round " << round;
    }
}

TEST(Vr8Stream, DamagedStreamsStayInsideTheirBuffers)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
        size_t n = 1 + rng() % 600;
        Bytes in = zt::make_chunk(rng, n, zt::kShapes[rng() % 7]);
        Bytes coded = write_stream(ascii(), in).stream;
        switch (rng() % 3) {
        case 0: coded.resize(rng() % (coded.size() + 1)); break;
        case 1: coded[rng() % coded.size()] ^= static_cast<uint8_t>(1 + rng() % 255); break;
        default:
            for (auto &b : coded) b = static_cast<uint8_t>(rng());
        }
        size_t m = rng() % 4 == 0 ? 1 + rng() % 2048 : n;
        const Read r = read_stream(ascii(), coded, m); // the sanitizer watches
        EXPECT_TRUE(r.rc == 0 || (r.rc >= 70 && r.rc <= 74)) << r.rc;
    }
}

} // namespace
