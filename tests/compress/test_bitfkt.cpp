// Bit file: the documented state rules, and random write/read sequences
// against a plain list of bits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bitfkt.h"
#include "compress/bitfkt_inline.h"
#include "nuc_segment_helpers.h"

using zt::Bytes;

namespace {

// Tests the bit file's writer and reader. The writer packs bits most significant first into a
// pending byte and stores it once its eighth bit lands; close stores only a partial byte and
// reports its pad bits. The reader keeps a pending byte with a count of bits left in it. Random
// mixes of PutBits, fixed-width puts and PutBytes are checked bit by bit against a plain vector of
// bits, then read back through the bounded reader with mixed calls and UngetNBits. FindBit5/6 is
// checked against a direct scan, and the coders' BitSink must give the same bytes and pad as the
// bit file.
TEST(BitFile, CloseStoresOnlyAPartialByte)
{
    uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    BitFile bf;
    int32_t pad = -1;
    OpenOutputBitFile(&bf, buf);
    EXPECT_EQ(CloseOutputBitFile(&bf, &pad), buf);
    EXPECT_EQ(pad, 0);
    // With nothing pending, close writes nothing: it returns the start with pad 0 and buf[0] keeps
    // its 0xAA.
    EXPECT_EQ(buf[0], 0xAA);

    OpenOutputBitFile(&bf, buf);
    // Bits 101 go to the top of the byte: 1010 0000 is 0xA0, 5 pad bits, and close returns buf +
    // 1.
    Put3Bits(&bf, 5);
    EXPECT_EQ(CloseOutputBitFile(&bf, &pad), buf + 1);
    EXPECT_EQ(pad, 5);
    EXPECT_EQ(buf[0], 0xA0);
}

TEST(BitFile, ByteIsStoredWhenItsEighthBitIsPlaced)
{
    uint8_t buf[4] = {};
    BitFile bf;
    OpenOutputBitFile(&bf, buf);
    // 101 followed by 01011 gives 1010 1011 = 0xAB; the eighth bit stores the byte and clears
    // count and pending.
    PutBits(&bf, 0x5, 3);
    PutBits(&bf, 0x0B, 5);
    EXPECT_EQ(bf.ptr.out, buf + 1);
    EXPECT_EQ(bf.count, 0);
    EXPECT_EQ(bf.pending, 0);
    EXPECT_EQ(buf[0], 0xAB);
}

TEST(BitFile, Put16BitsAtEvenAndOddOffsets)
{
    uint8_t buf[4] = {};
    BitFile bf;
    OpenOutputBitFile(&bf, buf);
    Put16Bits(&bf, 0x1234);
    EXPECT_EQ(bf.ptr.out, buf + 2);
    EXPECT_EQ((Bytes{buf[0], buf[1]}), (Bytes{0x12, 0x34}));

    uint8_t buf2[4] = {};
    OpenOutputBitFile(&bf, buf2);
    // After 1010 is pending, 0x1234 completes 0xA1 and 0x23, and its last nibble 4 stays pending
    // as 0x40 with count 4.
    Put4Bits(&bf, 0xA);
    ASSERT_EQ(bf.pending, 0xA0);
    Put16Bits(&bf, 0x1234);
    EXPECT_EQ((Bytes{buf2[0], buf2[1]}), (Bytes{0xA1, 0x23}));
    EXPECT_EQ(bf.pending, 0x40);
    EXPECT_EQ(bf.count, 4);
}

TEST(BitFile, PutBitsIgnoresBitsAboveN)
{
    uint8_t buf[2] = {};
    BitFile bf;
    int32_t pad;
    OpenOutputBitFile(&bf, buf);
    PutBits(&bf, 0xFFF1, 4); // only 0001 may land
    PutBits(&bf, 0xFFF0, 4);
    CloseOutputBitFile(&bf, &pad);
    // 0001 then 0000 packs to 0001 0000 = 0x10.
    EXPECT_EQ(buf[0], 0x10);
}

TEST(BitFile, ReadingRules)
{
    const uint8_t b5[] = {0xB5, 0x00};
    BitFile bf;
    InitInputBitFile(&bf, b5);
    // 0xB5 is 1011 0101: its top three bits give 5, and 5 bits stay pending.
    EXPECT_EQ(GetBits(&bf, 3), 5);
    EXPECT_EQ(bf.count, 5);

    // 11 bits with 3 pending: bit count 0, the next byte not yet loaded.
    const uint8_t buf[] = {0xFF, 0x12, 0x34, 0xC0, 0x00};
    InitInputBitFile(&bf, buf);
    GetBits(&bf, 5);
    ASSERT_EQ(bf.count, 3);
    // The 3 pending ones and 0x12 give 111 0001 0010 = 0x712.
    EXPECT_EQ(GetBits(&bf, 11), 0x7 << 8 | 0x12);
    EXPECT_EQ(bf.count, 0);
    EXPECT_EQ(bf.ptr.in, buf + 2);
    EXPECT_EQ(PosOfFirstUnusedByte(&bf), buf + 2);
    // The next read loads 0x34, whose top nibble is 3.
    EXPECT_EQ(Get4Bits(&bf), 0x3);

    // GetBit that takes the last pending bit loads the next byte at once.
    InitInputBitFile(&bf, buf + 3);
    // buf + 3 is 0xC0, so the first two bits are ones.
    EXPECT_EQ(GetBit(&bf), 1);
    EXPECT_EQ(GetBit(&bf), 1);
    for (int i = 0; i < 6; ++i) GetBit(&bf);
    // After eight GetBit calls the zero byte at buf + 4 is already loaded (count 8, ptr.in at buf
    // + 5), but no bit of it is used, so the first unused byte is buf + 4.
    EXPECT_EQ(bf.count, 8);
    EXPECT_EQ(bf.ptr.in, buf + 5);
    EXPECT_EQ(PosOfFirstUnusedByte(&bf), buf + 4);
}

TEST(BitFile, FindBit)
{
    // bits is parsed by from_bits; expect is the 1-based position of the first 1 within width bits
    // after skip, or 0 when there is none.
    struct Case {
        const char *bits;
        int skip; // bits read before
        int width;
        int expect;
        int consumed; // bits consumed by the FindBit call
    } cases[] = {
        {"00001 000", 0, 5, 5, 5},       {"00000 000", 0, 5, 0, 0},
        {"000001 00", 0, 6, 6, 6},       {"000000 00", 0, 6, 0, 0},
        {"1", 0, 5, 1, 1},               {"0001 0000", 0, 5, 4, 4},
        // Fewer bits pending than asked: the search runs into the next byte.
        {"00000 000 10000000", 5, 5, 4, 4}, {"00000 000 01000000", 5, 5, 5, 5},
        // All zero across the boundary: 4 bits in all are consumed.
        {"000000 00 00000000", 6, 5, 0, 4}, {"0000000 0 00000000", 7, 6, 0, 5},
        // Exactly the pending bits hold the 1: the next byte is loaded.
        {"00000 001 11111111", 5, 5, 3, 3},
    };
    for (const auto &c : cases) {
        Bytes in = zt::from_bits(c.bits);
        in.resize(4);
        BitFile bf;
        InitInputBitFile(&bf, in.data());
        if (c.skip) GetBits(&bf, static_cast<uint16_t>(c.skip));
        // Bits taken so far: 8 per loaded byte, less the bits still pending.
        auto consumed = [&] { return 8 * (bf.ptr.in - in.data()) - bf.count; };
        long before = consumed();
        int got = c.width == 5 ? FindBit5(&bf) : FindBit6(&bf);
        EXPECT_EQ(got, c.expect) << c.bits;
        EXPECT_EQ(consumed() - before, c.consumed) << c.bits;
        // Every case must leave at least one bit pending after the search.
        EXPECT_GE(bf.count, 1) << c.bits;
    }
}

TEST(BitFile, UngetNBits)
{
    const uint8_t buf[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    BitFile bf;
    InitInputBitFile(&bf, buf);
    GetBits(&bf, 16);
    GetBits(&bf, 5);
    const BitFile saved = bf;
    // After 21 bits, count is 3, so 22 bits back is over the limit and UngetNBits leaves ptr.in,
    // count and pending as they were.
    UngetNBits(&bf, static_cast<uint16_t>(25 - bf.count)); // more than 24 - bit count
    EXPECT_EQ(bf.ptr.in, saved.ptr.in);
    EXPECT_EQ(bf.count, saved.count);
    EXPECT_EQ(bf.pending, saved.pending);

    // Stepping back 13 of the 21 bits returns to bit 8, so the next 13 bits are 0x34 and the top
    // five bits of 0x56.
    UngetNBits(&bf, 13);
    EXPECT_EQ(GetBits(&bf, 13), (0x3456 >> 3) & 0x1FFF);
    // One bit back rereads bit 20, the fifth bit of 0x56.
    UngetBit(&bf);
    EXPECT_EQ(GetBit(&bf), 0x56 >> 3 & 1);
}

TEST(BitFile, BoundedReaderNeverReadsPastTheEnd)
{
    zt::Exact in(Bytes{0xF0, 0x0F});
    BitFile bf;
    InitBoundedInputBitFile(&bf, in.get(), 2);
    EXPECT_EQ(GetBits(&bf, 12), 0xF00);
    EXPECT_EQ(BitsReadPastEnd(&bf), 0u);
    EXPECT_EQ(GetBits(&bf, 4), 0xF); // loads one zero byte past the end
    EXPECT_EQ(BitsReadPastEnd(&bf), 0u);
    // Reading the zero byte past the end does not move the first unused byte beyond the two real
    // bytes.
    EXPECT_EQ(PosOfFirstUnusedByte(&bf), in.get() + 2);
    // These 16 bits lie wholly past the end: they read as zeros and are counted.
    EXPECT_EQ(GetBits(&bf, 16), 0);
    EXPECT_EQ(BitsReadPastEnd(&bf), 16u);
    uint8_t dst[40];
    // CopyBytes past the end also yields zeros, and FindBit6 then finds no 1.
    CopyBytes(&bf, dst, 40);
    EXPECT_EQ(dst[39], 0);
    EXPECT_EQ(FindBit6(&bf), 0);

    // With length 0 the very first bit is already past the end.
    InitBoundedInputBitFile(&bf, in.get(), 0);
    EXPECT_EQ(GetBit(&bf), 0);
    EXPECT_EQ(BitsReadPastEnd(&bf), 1u);
}

// ---- random sequences against a plain list of bits ----

enum class Op { Bits, Fixed, Bytes };

// Records each write so the read-back phase replays the same widths and values.
struct Field {
    Op op;
    int n;              // width, or byte count for Bytes
    uint32_t value;     // Bits/Fixed
    Bytes bytes;        // Bytes
};

// Any width not listed goes to Put16Bits, so only the put_widths values reach it.
void put_fixed(BitFile *bf, int n, uint16_t v)
{
    switch (n) {
    case 2: Put2Bits(bf, v); break;
    case 3: Put3Bits(bf, v); break;
    case 4: Put4Bits(bf, v); break;
    case 7: Put7Bits(bf, v); break;
    case 8: Put8Bits(bf, v); break;
    case 10: Put10Bits(bf, v); break;
    case 12: Put12Bits(bf, v); break;
    case 14: Put14Bits(bf, v); break;
    case 15: Put15Bits(bf, v); break;
    default: Put16Bits(bf, v); break;
    }
}

// Widths above 7 all go to Get8Bits; the caller passes only takes of at most 8.
uint32_t get_fixed(BitFile *bf, int n)
{
    switch (n) {
    case 1: return static_cast<uint32_t>(GetBit(bf));
    case 2: return Get2Bits(bf);
    case 3: return Get3Bits(bf);
    case 4: return Get4Bits(bf);
    case 5: return Get5Bits(bf);
    case 6: return Get6Bits(bf);
    case 7: return Get7Bits(bf);
    default: return Get8Bits(bf);
    }
}

TEST(BitFile, RandomSequencesMatchAPlainBitList)
{
    std::mt19937 rng(1234);
    const int put_widths[] = {2, 3, 4, 7, 8, 10, 12, 14, 15, 16};
    for (int round = 0; round < 400; ++round) {
        // A leading field of round % 8 bits makes the later writes start at every bit alignment.
        const int offset = round % 8; // start at every bit offset
        std::vector<int> model;
        std::vector<Field> fields;
        Bytes buf(4096, 0);
        BitFile bf;
        OpenOutputBitFile(&bf, buf.data());
        auto add_bits = [&](uint32_t v, int n) {
            // The model keeps bits most significant first, as the writer packs them.
            for (int i = n - 1; i >= 0; --i) model.push_back((v >> i) & 1);
        };
        if (offset) {
            uint32_t v = rng() & ((1u << offset) - 1);
            PutBits(&bf, static_cast<uint16_t>(v), offset);
            add_bits(v, offset);
            fields.push_back({Op::Bits, offset, v, {}});
        }
        const int nfields = 1 + static_cast<int>(rng() % 60);
        for (int f = 0; f < nfields; ++f) {
            switch (rng() % 3) {
            case 0: {
                int n = 1 + static_cast<int>(rng() % 16);
                uint32_t v = rng() & ((1u << n) - 1);
                PutBits(&bf, static_cast<uint16_t>(v), n);
                add_bits(v, n);
                fields.push_back({Op::Bits, n, v, {}});
                break;
            }
            case 1: {
                int n = put_widths[rng() % 10];
                uint32_t v = rng() & ((1u << n) - 1);
                put_fixed(&bf, n, static_cast<uint16_t>(v));
                add_bits(v, n);
                fields.push_back({Op::Fixed, n, v, {}});
                break;
            }
            default: {
                Bytes b(1 + rng() % 20);
                for (auto &x : b) x = static_cast<uint8_t>(rng());
                PutBytes(&bf, b.data(), static_cast<int32_t>(b.size()));
                for (uint8_t x : b) add_bits(x, 8);
                fields.push_back({Op::Bytes, static_cast<int>(b.size()), 0, b});
                break;
            }
            }
            // After each write, count is the number of bits in the partial byte and ptr.out has
            // moved past the whole bytes only.
            ASSERT_EQ(bf.count, static_cast<int>(model.size() % 8));
            ASSERT_EQ(bf.ptr.out - buf.data(), static_cast<long>(model.size() / 8));
        }
        int32_t pad = -1;
        uint8_t *stop = CloseOutputBitFile(&bf, &pad);
        ASSERT_EQ(stop - buf.data(), static_cast<long>((model.size() + 7) / 8));
        // Pad is the bits needed to finish the last byte: 0 when the bits fill whole bytes, e.g. 3
        // for 13 bits.
        ASSERT_EQ(pad, static_cast<int32_t>((8 - model.size() % 8) % 8));
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ((buf[i / 8] >> (7 - i % 8)) & 1, model[i]) << "bit " << i;
        // The pad bits of the last byte must be zero.
        for (size_t i = model.size(); i < static_cast<size_t>(stop - buf.data()) * 8; ++i)
            ASSERT_EQ((buf[i / 8] >> (7 - i % 8)) & 1, 0) << "pad bit " << i;

        // Read back, alternating between the general and the fixed calls,
        // now and then stepping back and reading again.
        const size_t nbytes = static_cast<size_t>(stop - buf.data());
        zt::Exact exact(Bytes(buf.begin(), buf.begin() + static_cast<long>(nbytes)));
        BitFile rd;
        // The reader is bounded to exactly the bytes close produced.
        InitBoundedInputBitFile(&rd, exact.get(), static_cast<uint32_t>(nbytes));
        size_t consumed = 0;
        auto expect_bits = [&](size_t n) {
            uint32_t v = 0;
            for (size_t i = 0; i < n; ++i) v = v << 1 | static_cast<uint32_t>(model[consumed + i]);
            return v;
        };
        auto check_pos = [&] {
            ASSERT_EQ(PosOfFirstUnusedByte(&rd), exact.get() + (consumed + 7) / 8);
            // rd.over is weighed as whole bytes beside ptr.in, so the position still adds up once
            // loads run past the end.
            ASSERT_EQ(8 * (rd.ptr.in - exact.get()) + 8 * static_cast<long>(rd.over) - rd.count,
                      static_cast<long>(consumed));
        };
        for (const auto &f : fields) {
            if (f.op == Op::Bytes) {
                Bytes got(f.bytes.size());
                CopyBytes(&rd, got.data(), static_cast<uint16_t>(got.size()));
                ASSERT_EQ(got, f.bytes);
                consumed += 8 * got.size();
            } else {
                size_t left = static_cast<size_t>(f.n);
                while (left > 0) {
                    // Splitting each field into random pieces makes reads cross field and byte
                    // boundaries.
                    size_t take = 1 + rng() % left;
                    uint32_t want = expect_bits(take);
                    uint32_t got = (take <= 8 && rng() % 2) ? get_fixed(&rd, static_cast<int>(take))
                                                            : GetBits(&rd, static_cast<uint16_t>(take));
                    ASSERT_EQ(got, want);
                    consumed += take;
                    left -= take;
                    if (rng() % 4 == 0) { // step back and read those bits again
                        // back stays below 25 - count, the UngetNBits limit, and is capped at
                        // consumed so it never steps before the start.
                        size_t back = rng() % static_cast<unsigned>(25 - rd.count);
                        if (back > consumed) back = consumed;
                        UngetNBits(&rd, static_cast<uint16_t>(back));
                        consumed -= back;
                        check_pos();
                        while (back > 0) {
                            // The rereading goes in pieces of at most 16 bits.
                            size_t t = back > 16 ? 16 : back;
                            ASSERT_EQ(GetBits(&rd, static_cast<uint16_t>(t)), expect_bits(t));
                            consumed += t;
                            back -= t;
                        }
                    }
                    check_pos();
                }
            }
            check_pos();
        }
        // Every replayed read stays within the written bytes.
        EXPECT_EQ(BitsReadPastEnd(&rd), 0u);
    }
}

TEST(BitFile, FindBitAgreesWithThePlainModel)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        Bytes in(4);
        // Most bytes are 0 or 1, which gives long zero runs that make the search cross byte
        // boundaries.
        for (auto &b : in) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : (rng() % 2));
        const int skip = static_cast<int>(rng() % 12);
        const int width = 5 + static_cast<int>(rng() % 2);
        auto bit = [&](int i) { return (in[static_cast<size_t>(i) / 8] >> (7 - i % 8)) & 1; };
        int expect = 0;
        for (int k = 1; k <= width; ++k)
            if (bit(skip + k - 1)) {
                expect = k;
                break;
            }
        BitFile bf;
        InitInputBitFile(&bf, in.data());
        if (skip) GetBits(&bf, static_cast<uint16_t>(skip));
        int got = width == 5 ? FindBit5(&bf) : FindBit6(&bf);
        ASSERT_EQ(got, expect) << "skip " << skip << " width " << width;
        // Consumption is checked only when a 1 is found; a miss consumes a different amount,
        // covered by the fixed cases.
        if (expect) {
            long consumed = 8 * (bf.ptr.in - in.data()) - bf.count;
            ASSERT_EQ(consumed, skip + expect);
        }
    }
}

} // namespace

namespace {

// The coders' gathering writer gives the bytes of the bit file.
TEST(BitFile, CodersWriterGivesTheSameBytes)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 500; ++round) {
        Bytes a(8192, 0), b(8192 + 8, 0);
        BitFile bf;
        OpenOutputBitFile(&bf, a.data());
        zark::bits::BitSink sink(b.data());
        const int nfields = static_cast<int>(rng() % 300);
        for (int f = 0; f < nfields; ++f) {
            if (rng() % 5 == 0) {
                Bytes src(rng() % 12);
                for (auto &x : src) x = static_cast<uint8_t>(rng());
                // An empty source goes to the sink alone.
                if (!src.empty()) PutBytes(&bf, src.data(), static_cast<int32_t>(src.size()));
                sink.put_bytes(src.data(), src.size());
                continue;
            }
            const unsigned n = 1 + rng() % 32;
            // The 64-bit shift keeps the mask defined when n is 32.
            const uint32_t v = static_cast<uint32_t>(rng()) & static_cast<uint32_t>((uint64_t{1} << n) - 1);
            // PutBits takes at most 16 bits, so wider values go high part first, matching the
            // most-significant-first order of sink.put.
            if (n > 16) PutBits(&bf, static_cast<uint16_t>(v >> 16), static_cast<int32_t>(n - 16));
            PutBits(&bf, static_cast<uint16_t>(v), n > 16 ? 16 : static_cast<int32_t>(n));
            sink.put(v, n);
        }
        int32_t pad_a = -1, pad_b = -1;
        const size_t len_a = static_cast<size_t>(CloseOutputBitFile(&bf, &pad_a) - a.data());
        const size_t len_b = sink.close(&pad_b);
        // Both writers must agree on length, pad bits and every byte.
        ASSERT_EQ(len_a, len_b);
        ASSERT_EQ(pad_a, pad_b);
        ASSERT_EQ(Bytes(a.begin(), a.begin() + static_cast<long>(len_a)),
                  Bytes(b.begin(), b.begin() + static_cast<long>(len_b)));
    }
}

} // namespace
