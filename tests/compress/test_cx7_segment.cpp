// cx7 segment code: code letters of both character sets, the tables, the
// decoders' refusals, and random round trips with no room behind buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "nuc_segment_helpers.h"

using zt::Bytes;

namespace {

// Built once on first call through a function-local static; every later call returns the same
// areas, so all tests share one set of ASCII tables.
const zt::Areas &ascii() { static const zt::Areas a = zt::cx7_areas(ZK_CHARSET_ASCII); return a; }
// The EBCDIC counterpart of ascii(), also built once and shared.
const zt::Areas &ebcdic() { static const zt::Areas a = zt::cx7_areas(ZK_CHARSET_EBCDIC); return a; }

// Encodes one chunk and hands back only the len bytes rlccx7 reports, after checking that the
// encoder left its input bytes unchanged.
Bytes encode(const zt::Areas &a, const Bytes &chunk)
{
    zt::Exact in(chunk);
    // 2200 bytes cover the largest coded chunk: 2048 bytes need at most 2048 + (2048 + 31) / 32 =
    // 2112, the bound RandomRoundTrips checks.
    Bytes out(2200, 0xEE);
    uint16_t len = 0xFFFF;
    rlccx7(in.get(), static_cast<int32_t>(chunk.size()), a.enc, out.data(), &len);
    EXPECT_EQ(in.bytes(chunk.size()), chunk);
    return Bytes(out.begin(), out.begin() + len);
}

// Result of one decode: the return code, the reported length, and the bytes read back from the
// output block.
struct Decoded {
    int32_t rc;
    uint16_t len;
    Bytes out;
};

// Decodes from an exact heap block into exactly `room` bytes of output.
Decoded decode(bool ascii_set, const Bytes &coded, size_t room = ZK_NUC_CHUNK_MAX)
{
    zt::Exact in(coded);
    zt::Exact out(room, 0xEE);
    // Both values are sentinels; DecoderBlanksAndEnds expects len to still read 0xBEEF after a
    // refusal, so a decoder that fails must leave the length untouched.
    int32_t rc = -5;
    uint16_t len = 0xBEEF;
    (ascii_set ? rldcx7a : rldcx7e)(in.get(), static_cast<uint16_t>(coded.size()), 0, 0,
                                    nullptr, out.get(), &rc, &len);
    // On success only the reported bytes are compared; on failure the whole room is read back.
    return {rc, len, out.bytes(rc == 0 ? len : room)};
}

Bytes rep(size_t n, uint8_t b) { return Bytes(n, b); }

// n bytes without three equal in a row
Bytes no_triples(size_t n)
{
    Bytes b(n);
    // (i / 2) % 26 gives each letter twice (AABBCC...) and wraps from ZZ to AA, so no byte ever
    // appears three times in a row and the encoder can only emit literals.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('A' + (i / 2) % 26);
    return b;
}

TEST(Cx7Segment, AsciiCodes)
{
    const uint8_t x = 'x';
    // Position in the 64-letter alphabet (enc + 512) fixes a code's meaning: entries 0 to 31 (A to
    // Z, a to f) are literals of 1 to 32 bytes, and 34 to 63 (g to z, 0 to 9) are runs of 3 to 32.
    // So HELLO is E plus five bytes, and 40 blanks are 9 (run 32) then l (run 8). Run 33 goes out
    // as g then 7 (3 + 30) and run 36 as 9 then h (32 + 4).
    struct Case {
        const char *name;
        Bytes chunk;
        Bytes coded;
    } cases[] = {
        {"HELLO", zt::text("HELLO"), zt::text("EHELLO")},
        {"one byte", {0x07}, {'A', 0x07}},
        {"pair in a literal, triple a run", zt::text("aabbb"), zt::text("Baagb")},
        {"40 blanks", rep(40, ' '), {0x39, 0x20, 0x6C, 0x20}},
        {"run 33", rep(33, x), {'g', x, '7', x}},
        {"run 34", rep(34, x), {'g', x, '8', x}},
        {"run 35", rep(35, x), {'g', x, '9', x}},
        {"run 36", rep(36, x), {'9', x, 'h', x}},
        {"run 67", rep(67, x), {'9', x, 'g', x, '9', x}},
        {"run 6 and 14", zt::concat({rep(6, 'a'), rep(14, 'b')}), {'j', 'a', 'r', 'b'}},
        {"run 15 and 22", zt::concat({rep(15, 'a'), rep(22, 'b')}), {'s', 'a', 'z', 'b'}},
        {"0x7F is data", {0x7F, 0x7F, 0x7F, 0x7F}, {'h', 0x7F}},
        {"33 without a triple", no_triples(33),
         zt::concat({{'f'}, no_triples(32), {'A', no_triples(33)[32]}})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encode(ascii(), c.chunk), c.coded) << c.name;
        Decoded d = decode(true, c.coded);
        EXPECT_EQ(d.rc, 0) << c.name;
        EXPECT_EQ(d.out, c.chunk) << c.name;
    }
    // 2048 bytes without triples give 64 literals of 32, each one letter f plus 32 bytes, for 64 ×
    // 33 = 2112.
    EXPECT_EQ(encode(ascii(), no_triples(2048)).size(), 2112u);
}

// The code letters follow the character set, but data bytes pass through as they are: HELLO keeps
// its ASCII bytes behind the EBCDIC literal letter C5.
TEST(Cx7Segment, EbcdicLettersChangeDataDoesNot)
{
    EXPECT_EQ(encode(ebcdic(), {0x48, 0x45, 0x4C, 0x4C, 0x4F}),
              (Bytes{0xC5, 0x48, 0x45, 0x4C, 0x4C, 0x4F}));
    // literal 10 = J (D1), 19 = S (E2), 27 = a (81); run 3 = g (87),
    // 6 = j (91), 15 = s (A2), 23 = 0 (F0), 32 = 9 (F9)
    struct Case {
        Bytes chunk;
        uint8_t letter;
    } cases[] = {
        {no_triples(10), 0xD1}, {no_triples(19), 0xE2}, {no_triples(27), 0x81},
        {rep(3, 1), 0x87},      {rep(6, 1), 0x91},      {rep(15, 1), 0xA2},
        {rep(23, 1), 0xF0},     {rep(32, 1), 0xF9},     {no_triples(9), 0xC9},
    };
    // Only the first code byte is checked; for these lengths it alone carries the literal or run
    // count.
    for (const auto &c : cases) {
        Bytes coded = encode(ebcdic(), c.chunk);
        ASSERT_FALSE(coded.empty());
        EXPECT_EQ(coded[0], c.letter);
        Decoded d = decode(false, coded);
        EXPECT_EQ(d.rc, 0);
        EXPECT_EQ(d.out, c.chunk);
    }
}

TEST(Cx7Segment, DecoderBlanksAndEnds)
{
    // Blanks (alphabet entries 32 and 33: 0x20 in ASCII, 0x40 in EBCDIC) are skipped between
    // codes, so " Ax  gy " gives literal x then run 3 of y. 0x7F in a code position gives 62,
    // while as an operand it is plain data. Bytes outside the set's alphabet, and literals or runs
    // that run past the input, give 60.
    struct Case {
        const char *name;
        bool ascii_set;
        Bytes coded;
        int32_t rc;
        Bytes out;
    } cases[] = {
        {"empty", true, {}, 0, {}},
        {"blanks only", true, zt::text("   "), 0, {}},
        {"blanks around codes", true, zt::text(" Ax  gy "), 0, zt::text("xyyy")},
        {"EBCDIC blanks", false, {0x40, 0xC1, 0x11, 0x40}, 0, {0x11}},
        {"0x7F operand", true, {'B', 0x7F, 0x20, 'g', 0x7F}, 0, {0x7F, 0x20, 0x7F, 0x7F, 0x7F}},
        {"stray end mark", true, {'A', 'x', 0x7F, 'A', 'y'}, 62, {}},
        {"stray end mark EBCDIC", false, {0x7F, 0xC1, 0x00}, 62, {}},
        {"literal past the end", true, zt::text("Cab"), 60, {}},
        {"run without its byte", true, zt::text("Ax9"), 60, {}},
        {"ASCII 0x00", true, {0x00}, 60, {}},
        {"ASCII 0x21", true, {0x21}, 60, {}},
        {"ASCII 0x40", true, {0x40}, 60, {}},
        {"ASCII 0xFF", true, {0xFF}, 60, {}},
        {"ASCII 0xC1", true, {0xC1, 0x00}, 60, {}},
        {"EBCDIC 0x20", false, {0x20}, 60, {}},
        {"EBCDIC 0x41", false, {0x41, 0x00}, 60, {}},
        {"EBCDIC 0xFA", false, {0xFA, 0x00}, 60, {}},
    };
    for (const auto &c : cases) {
        Decoded d = decode(c.ascii_set, c.coded);
        EXPECT_EQ(d.rc, c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(d.out, c.out) << c.name;
        } else {
            // A refused segment must not report a length.
            EXPECT_EQ(d.len, 0xBEEF) << c.name;
        }
    }
}

TEST(Cx7Segment, SizeLimitIsCheckedBeforeWriting)
{
    // 64 runs of 32: exactly 2048 bytes, into exactly 2048 bytes of room.
    Bytes full;
    // Each pair is letter 9 (run of 32) and the byte i, so 64 pairs fill the 2048 bytes of room
    // exactly.
    for (int i = 0; i < 64; ++i) full.insert(full.end(), {'9', static_cast<uint8_t>(i)});
    Decoded d = decode(true, full);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.len, 2048);
    // 1 to 32 bytes more, by a literal or a run: 60, and nothing lands
    // behind the 2048 bytes of room.
    for (int extra = 1; extra <= 32; ++extra) {
        Bytes lit = full;
        // Literal letter for extra bytes: A + extra - 1 covers 1 to 26, and a + extra - 27 covers
        // 27 to 32, so 27 is a and 32 is f.
        lit.push_back(static_cast<uint8_t>(extra <= 26 ? 'A' + extra - 1 : 'a' + extra - 27));
        lit.insert(lit.end(), static_cast<size_t>(extra), 'q');
        // The output block is exactly 2048 bytes, so a decoder that wrote before checking the
        // limit would land behind it.
        EXPECT_EQ(decode(true, lit).rc, 60) << extra;
        // Runs start at 3 bytes, so shorter extras are tested only as literals.
        if (extra >= 3) {
            Bytes run = full;
            // g + extra - 3 covers runs 3 to 22 (g to z), and 0 + extra - 23 covers 23 to 32.
            run.push_back(static_cast<uint8_t>(extra <= 22 ? 'g' + extra - 3 : '0' + extra - 23));
            run.push_back('z');
            EXPECT_EQ(decode(true, run).rc, 60) << extra;
        }
    }
}

// The encoder area holds the high-nibble letter of each byte value at 0 to 255, the low-nibble
// letter at 256 to 511, and the 64-letter code alphabet at 512 to 575. Nibble n maps to the nth
// letter from A, so for 0xF3 the high nibble 15 is P and the low nibble 3 is D.
TEST(Cx7Segment, Tables)
{
    const auto &a = ascii();
    const auto &e = ebcdic();
    // high and low nibble letters
    EXPECT_EQ(a.enc[0x00], 'A');
    EXPECT_EQ(a.enc[0xF3], 'P');
    EXPECT_EQ(a.enc[256 + 0xF3], 'D');
    EXPECT_EQ(e.enc[0x9A], 0xD1);       // 9 -> J
    EXPECT_EQ(e.enc[256 + 0x9F], 0xD7); // 15 -> P
    EXPECT_EQ(e.enc[256 + 0x98], 0xC9); // 8 -> I
    // the code alphabet: A, f, blanks, g, 9
    const Bytes ascii_alpha(a.enc + 512, a.enc + 576);
    EXPECT_EQ(ascii_alpha[0], 'A');
    EXPECT_EQ(ascii_alpha[31], 'f');
    EXPECT_EQ(ascii_alpha[32], ' ');
    EXPECT_EQ(ascii_alpha[33], ' ');
    EXPECT_EQ(ascii_alpha[34], 'g');
    EXPECT_EQ(ascii_alpha[63], '9');
    EXPECT_EQ(e.enc[512 + 17], 0xD9);
    EXPECT_EQ(e.enc[512 + 18], 0xE2);
    EXPECT_EQ(e.enc[512 + 32], 0x40);
    EXPECT_EQ(e.enc[512 + 53], 0xA9);
    EXPECT_EQ(e.enc[512 + 54], 0xF0);
    // the rest of the encoder area stays 0
    for (int i = 576; i < ZK_NUC_ENCODER_TABLE_BYTES; ++i) EXPECT_EQ(a.enc[i], 0);

    // nibble value tables: B -> 0x10, A -> 0, any other byte 0
    EXPECT_EQ(a.dec[uint8_t{'B'}], 0x10);
    EXPECT_EQ(a.dec[uint8_t{'A'}], 0);
    EXPECT_EQ(a.dec[uint8_t{'P'}], 0xF0);
    EXPECT_EQ(a.dec[256 + 'P'], 0x0F);
    EXPECT_EQ(e.dec[0xC2], 0x10);
    EXPECT_EQ(e.dec[0xD1], 0x90);
    EXPECT_EQ(e.dec[256 + 0xD7], 0x0F);
    int nonzero = 0;
    for (int i = 0; i < ZK_NUC_DECODER_TABLE_BYTES; ++i) nonzero += a.dec[i] != 0;
    // B to P give 15 nonzero entries in each of the two decoder tables; A maps to 0 and so adds
    // none.
    EXPECT_EQ(nonzero, 30); // 15 letters in each table, A holding 0
    // ASCII B (0x42) is not an EBCDIC letter, so its value stays 0.
    EXPECT_EQ(e.dec[uint8_t{'B'}], 0);
}

TEST(Cx7Segment, EncoderTakesOneTo2048Bytes)
{
    Bytes big(2049, 'a');
    uint16_t len = 7;
    // Only 4 bytes of output, so any coding at all would spill over them; comparing against the
    // 0xEE fill at the end proves nothing was written.
    Bytes out(4, 0xEE);
    rlccx7(big.data(), 0, ascii().enc, out.data(), &len);
    // A zero-length chunk yields len 0.
    EXPECT_EQ(len, 0);
    len = 7;
    rlccx7(big.data(), 2049, ascii().enc, out.data(), &len);
    // 2049 bytes is one past the limit and is also refused with len 0.
    EXPECT_EQ(len, 0);
    EXPECT_EQ(out, Bytes(4, 0xEE));
}

TEST(Cx7Segment, RandomRoundTrips)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        // Odd rounds use ASCII and even rounds EBCDIC.
        const bool as = round % 2;
        // Every ninth round uses the full 2048 bytes so the upper limit is always covered.
        const size_t n = round % 9 == 0 ? 2048 : 1 + rng() % 2048;
        Bytes chunk = zt::make_chunk(rng, n, zt::kShapes[rng() % 7]);
        Bytes coded = encode(as ? ascii() : ebcdic(), chunk);
        // The encoder adds at most one code letter per 32 data bytes.
        ASSERT_LE(coded.size(), n + (n + 31) / 32);
        // every code byte is a code letter of the set, never a blank
        const uint8_t *alpha = (as ? ascii() : ebcdic()).enc + 512;
        for (size_t p = 0; p < coded.size();) {
            // std::find returns alpha + 64 for a byte that is not in the alphabet, so entry
            // becomes 64 and the assertion fails.
            const uint8_t *e = std::find(alpha, alpha + 64, coded[p]);
            const long entry = e - alpha;
            ASSERT_TRUE(entry < 64 && entry != 32 && entry != 33) << round << " at " << p;
            // A literal entry k is followed by k + 1 data bytes, so the step is 2 + k; a run is
            // always its letter plus one byte.
            p += entry < 32 ? 2 + static_cast<size_t>(entry) : 2;
        }
        // The room equals the chunk length, so a decoder write past the decoded bytes lands
        // outside the block.
        Decoded d = decode(as, coded, n);
        ASSERT_EQ(d.rc, 0) << round;
        ASSERT_EQ(d.out, chunk) << round;
    }
}

TEST(Cx7Segment, DamagedSegmentsStayInsideTheirBuffers)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 4000; ++round) {
        Bytes chunk = zt::make_chunk(rng, 1 + rng() % 2048, zt::kShapes[rng() % 7]);
        const bool as = round % 2;
        Bytes coded = encode(as ? ascii() : ebcdic(), chunk);
        // Either cuts the segment to any length from 0 to its full size, or overwrites one random
        // byte.
        if (rng() % 2) coded.resize(rng() % (coded.size() + 1));
        else coded[rng() % coded.size()] = static_cast<uint8_t>(rng());
        // Whatever the damage, the decoder may only succeed or refuse with 60 or 62.
        const int32_t rc = decode(as, coded).rc; // the sanitizer watches
        EXPECT_TRUE(rc == 0 || rc == 60 || rc == 62) << rc;
    }
}

} // namespace
