// vr8 segment code: token streams, raw and coded byte data, the decoder's
// refusals, and random round trips in buffers with no room behind them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "nuc_segment_helpers.h"

using zt::Bytes;
using zt::from_bits;

namespace {

// Each table set is built once, on the first call, and every later test gets the same reference.
const zt::Areas &ascii() { static const zt::Areas a = zt::vr8_areas(ZK_CHARSET_ASCII); return a; }
const zt::Areas &ebcdic() { static const zt::Areas a = zt::vr8_areas(ZK_CHARSET_EBCDIC); return a; }

// Codes the chunk from the end of an exact heap block.
Bytes encode(const zt::Areas &a, const Bytes &chunk)
{
    // The chunk is copied to the very end of its heap block, so any read past its last byte leaves
    // the block.
    zt::Exact in(chunk);
    Bytes out(4096, 0xEE);
    uint16_t len = 0xFFFF;
    rlcvr8(in.get(), static_cast<int32_t>(chunk.size()), a.enc, out.data(), &len);
    // The encoder must leave its input as it found it, so the copy is compared after the call.
    EXPECT_EQ(in.bytes(chunk.size()), chunk) << "the chunk changed";
    return Bytes(out.begin(), out.begin() + len);
}

struct Decoded {
    int32_t rc;
    uint16_t len;
    Bytes out;
};

// Decodes from an exact heap block into an output area of `room` bytes.
Decoded decode(const zt::Areas &a, const Bytes &coded, size_t room = ZK_NUC_CHUNK_MAX)
{
    zt::Exact in(coded);
    // The 0xEE fill and the 0xBEEF length are sentinels: DecoderRefusals checks that a refused
    // segment changes neither.
    zt::Exact out(room, 0xEE);
    int32_t rc = 0;
    uint16_t len = 0xBEEF;
    rldvr8(in.get(), static_cast<uint16_t>(coded.size()), 0x20, 0x30, a.dec, out.get(), &rc, &len);
    // On success only the len decoded bytes come back; on any nonzero rc the whole area does, so
    // an untouched area reads as room bytes of 0xEE.
    return {rc, len, out.bytes(rc == 0 ? len : room)};
}

// Each case pins the encoder's exact bytes and then decodes them back. The token bits begin with
// 1000 and end with 1111, padded to a byte, and the byte data follows: every literal byte and one
// byte per run. In the 100-zero case the bits after 1000 read 1110, 1, 00000001101, a long run of
// 87 + 13 = 100. Byte data of 15 bytes stays raw, while 16 bytes become a coded stream.
TEST(Vr8Segment, EncoderBytes)
{
    Bytes letters16 = zt::text("ABCDEFGHIJKLMNOP");
    struct Case {
        const char *name;
        Bytes chunk;
        Bytes coded;
    } cases[] = {
        {"one byte", {0x41}, {0x80, 0xF0, 0x41}},
        {"100 zero bytes", Bytes(100, 0), {0x8E, 0x80, 0xDF, 0x00}},
        {"run of 3, literal of 1", {0x41, 0x41, 0x41, 0x42}, {0x84, 0x0F, 0x41, 0x42}},
        {"triple at the end is a run", zt::text("ABCCC"),
         zt::concat({from_bits("1000 0001 0100 1111"), zt::text("ABC")})},
        {"pair at the end stays literal", zt::text("ABCC"),
         zt::concat({from_bits("1000 0011 1111"), zt::text("ABCC")})},
        {"15 bytes of data are raw", zt::text("ABCDEFGHIJKLMNO"),
         zt::concat({from_bits("1000 1001010 1111"), zt::text("ABCDEFGHIJKLMNO")})},
        {"16 bytes of data are a coded stream", letters16,
         zt::concat({from_bits("1000 1001011 1111"),
                     {0x0B, 0x0A, 0x16, 0xFA, 0xE9, 0x51, 0xBA, 0x9D, 0xF3, 0x4B, 0xAA, 0x80, 0x6C,
                      0x72, 0x5A}})},
        {"run lengths 7, 23, 87", zt::concat({Bytes(7, 'x'), Bytes(23, 'y'), Bytes(87, 'z')}),
         zt::concat({from_bits("1000 1010000 1101000000 1110100000000000 1111"), zt::text("xyz")})},
        {"literal of 5, run of 3, literal of 1",
         zt::concat({zt::text("abcde"), Bytes(3, 'q'), zt::text("f")}),
         zt::concat({from_bits("1000 1000000 0100 0000 1111"), zt::text("abcdeqf")})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encode(ascii(), c.chunk), c.coded) << c.name;
        Decoded d = decode(ascii(), c.coded);
        EXPECT_EQ(d.rc, 0) << c.name;
        EXPECT_EQ(d.out, c.chunk) << c.name;
    }
}

TEST(Vr8Segment, LongTokens)
{
    // literal of 21, run of 3, literal of 85: 10-bit, 4-bit and 16-bit codes
    Bytes mixed;
    for (int i = 0; i < 21; ++i) mixed.push_back(static_cast<uint8_t>('a' + i));
    mixed.insert(mixed.end(), 3, 'Q');
    for (int i = 0; i < 85; ++i) mixed.push_back(static_cast<uint8_t>(0x80 + i));
    Bytes mixed_coded = encode(ascii(), mixed);
    Bytes mixed_head = from_bits("1000 1100000000 0100 1110000000000000 1111");
    // The 38 token bits pad out to five bytes, and the byte data begins after them.
    EXPECT_EQ(Bytes(mixed_coded.begin(), mixed_coded.begin() + 5), mixed_head);
    EXPECT_EQ(decode(ascii(), mixed_coded).out, mixed);

    // 2048 bytes without three equal in a row: 1110, 0, 1963 in 11 bits.
    Bytes chunk(2048);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i % 251);
    Bytes coded = encode(ascii(), chunk);
    // 4 + 4 + 1 + 11 + 4 = 24 bits fill exactly three bytes; 1963 + 85 = 2048, where 85 is the
    // literal that the mixed case codes with an all-zero count.
    Bytes head = from_bits("1000 1110 0 11110101011 1111");
    ASSERT_GE(coded.size(), head.size());
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + 3), head);
    Decoded d = decode(ascii(), coded);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.out, chunk);
}

TEST(Vr8Segment, TokenLimit)
{
    // One single byte and a run of three, alternating: 1024 tokens.
    std::mt19937 rng(1);
    // Each pair takes four bytes, so 2048 bytes give 512 pairs and 1024 tokens, a count the
    // decoder still accepts.
    Bytes chunk = zt::make_chunk(rng, 2048, zt::Shape::Alternating);
    Bytes coded = encode(ascii(), chunk);
    Bytes tokens = from_bits("1000" + [] {
        std::string s;
        for (int i = 0; i < 512; ++i) s += "0000 0100 ";
        return s;
    }() + "1111");
    // 4 + 512 × 8 + 4 = 4104 bits, exactly 513 bytes of tokens.
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + static_cast<long>(tokens.size())), tokens);
    Decoded d = decode(ascii(), coded);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.out, chunk);

    // 1025 tokens before the end token.
    std::string s = "1000";
    for (int i = 0; i < 1025; ++i) s += "0000";
    s += "1111";
    Bytes over = zt::concat({from_bits(s), Bytes(1025, 'a')});
    // Too many tokens has its own code, 61, apart from the 60 that the other token errors give.
    EXPECT_EQ(decode(ascii(), over).rc, 61);
}

// Every refusal must leave the length and the output area as they were. In "more than 2048 bytes"
// the long run counts 87 + 2047 = 2134; in "two runs past 2048" 87 + 1920 = 2007, and the second
// run's 87 makes 2094. A bad coded-data start gives 70, the stream reader's code, not 60.
TEST(Vr8Segment, DecoderRefusals)
{
    struct Case {
        const char *name;
        Bytes coded;
        int32_t rc;
    } cases[] = {
        {"first bit 0", {0x00, 0xF0, 0x41}, 60},
        {"empty segment", {}, 60},
        {"no end token inside the segment", from_bits("1000 0000 0000"), 60},
        {"end token cut by the segment end", from_bits("1000 0000 11"), 60},
        {"long token cut by the segment end", from_bits("1000 1110 0000"), 60},
        {"raw data missing", from_bits("1000 0000 1111"), 60},
        {"raw data short", zt::concat({from_bits("1000 0011 1111"), zt::text("ABC")}), 60},
        {"more than 2048 bytes", zt::concat({from_bits("1000 1110 1 11111111111 1111"), {0x41}}), 60},
        {"two runs past 2048",
         zt::concat({from_bits("1000 1110 1 11110000000 1110 1 00000000000 1111"), {0x41, 0x42}}), 60},
        {"coded data bad start", zt::concat({from_bits("1000 1001011 1111"), {0xFF, 0, 0}}), 70},
    };
    for (const auto &c : cases) {
        Decoded d = decode(ascii(), c.coded);
        EXPECT_EQ(d.rc, c.rc) << c.name;
        EXPECT_EQ(d.len, 0xBEEF) << c.name << ": decoded length touched";
        EXPECT_EQ(d.out, Bytes(ZK_NUC_CHUNK_MAX, 0xEE)) << c.name << ": output touched";
    }
}

// Lengths 0 and 2049 fall outside 1 to 2048: the encoder reports a length of 0 and writes nothing
// into out.
TEST(Vr8Segment, EncoderTakesOneTo2048Bytes)
{
    Bytes big(2049, 'a');
    Bytes out(8, 0xEE);
    uint16_t len = 7;
    rlcvr8(big.data(), 0, ascii().enc, out.data(), &len);
    EXPECT_EQ(len, 0);
    len = 7;
    rlcvr8(big.data(), 2049, ascii().enc, out.data(), &len);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(out, Bytes(8, 0xEE));
}

TEST(Vr8Segment, RandomRoundTrips)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        const zt::Areas &a = round % 2 ? ascii() : ebcdic();
        // Every seventh round takes the full 2048 bytes, so the largest chunk is always covered;
        // the other rounds draw 1 to 2048.
        const size_t n = round % 7 == 0 ? 2048 : 1 + rng() % 2048;
        Bytes chunk = zt::make_chunk(rng, n, zt::kShapes[rng() % 7]);
        Bytes coded = encode(a, chunk);
        // token stream (at most 1024 tokens + 2) and the byte data's worst case
        ASSERT_LE(coded.size(), 2 + 512 + (19 + 38 * ((n + 2) / 4) + 7) / 8) << n;
        Decoded d = decode(a, coded, n); // an output area of exactly n bytes
        ASSERT_EQ(d.rc, 0) << "round " << round << " n " << n;
        ASSERT_EQ(d.len, n);
        ASSERT_EQ(d.out, chunk) << "round " << round;
    }
}

// The damage is a cut to any length including zero, three bytes XORed with random values, or every
// byte replaced by a random one with its top bit set, which keeps the leading bit 1 past the
// decoder's first check.
TEST(Vr8Segment, DamagedSegmentsStayInsideTheirBuffers)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 4000; ++round) {
        Bytes chunk = zt::make_chunk(rng, 1 + rng() % 2048, zt::kShapes[rng() % 7]);
        Bytes coded = encode(ascii(), chunk);
        switch (rng() % 3) {
        case 0: coded.resize(rng() % (coded.size() + 1)); break;
        case 1:
            for (int k = 0; k < 3; ++k) coded[rng() % coded.size()] ^= static_cast<uint8_t>(rng());
            break;
        default:
            for (auto &b : coded) b = static_cast<uint8_t>(rng() | 0x80);
        }
        Decoded d = decode(ascii(), coded); // the sanitizer watches
        if (d.rc == 0) {
            // An accepted damaged segment may decode to other bytes, but its length must still fit
            // ZK_NUC_CHUNK_MAX.
            ASSERT_LE(d.len, ZK_NUC_CHUNK_MAX);
        }
    }
}

} // namespace

namespace {

// The first 256 enc and dec entries are inverse maps in both sets. enc[256..511] is a remap,
// dec[256..287] a 32-entry table, dec[288..511] all zero, and dec[512..1535] holds four bytes for
// each of 256 entries.
TEST(Vr8Tables, CodeDecodeRemapFiveBitAndGroupTables)
{
    const auto &a = ascii();
    const auto &e = ebcdic();
    EXPECT_EQ(a.enc[0x00], 0x84);
    EXPECT_EQ(a.dec[0x84], 0x00);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(a.dec[a.enc[b]], b);
        EXPECT_EQ(e.dec[e.enc[b]], b);
    }
    // digits and blank: the same codes in both sets
    const uint8_t digit_codes[] = {0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x10, 0x90, 0x60, 0xE0};
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(a.enc['0' + d], digit_codes[d]);
        EXPECT_EQ(e.enc[0xF0 + d], digit_codes[d]);
    }
    EXPECT_EQ(a.enc[0x20], 0x08);
    EXPECT_EQ(e.enc[0x40], 0x08);

    for (int i = 0; i < 256; ++i) {
        // Low nibble 0 keeps its value and low nibble 4 adds 4, so 0x20 stays 0x20 and 0x14
        // becomes 0x18; every other value maps to 0.
        const int want = i % 16 == 0 ? i : i % 16 == 4 ? i + 4 : 0;
        EXPECT_EQ(a.enc[256 + i], want) << i;
    }
    const Bytes five(a.dec + 256, a.dec + 288);
    EXPECT_EQ(Bytes(five.begin(), five.begin() + 4), (Bytes{0x00, 0x04, 0x10, 0x14}));
    EXPECT_EQ(Bytes(five.end() - 2, five.end()), (Bytes{0xF0, 0xF4}));
    for (int i = 288; i < 512; ++i) EXPECT_EQ(a.dec[i], 0);
    EXPECT_EQ(Bytes(a.dec + 512 + 4, a.dec + 512 + 8), (Bytes{0, 0, 0, 0x40}));
    EXPECT_EQ(Bytes(a.dec + 512 + 4 * 0x1B, a.dec + 512 + 4 * 0x1C), (Bytes{0x00, 0x40, 0x80, 0xC0}));
    EXPECT_EQ(Bytes(a.dec + 512 + 4 * 255, a.dec + 1536), (Bytes{0xC0, 0xC0, 0xC0, 0xC0}));
    // the 5-bit table undoes the remap for every value of that class
    for (int v = 0; v < 256; v += 4) {
        if (v % 16 == 0 || v % 16 == 4) {
            // The remapped value shifted right by 3 indexes the 32-entry table: 0x14 remaps to
            // 0x18, 0x18 >> 3 = 3, and dec[259] holds 0x14.
            EXPECT_EQ(a.dec[256 + (a.enc[256 + v] >> 3)], v);
        }
    }
}

} // namespace
