// The adc bit code: coder vectors, decoder vectors, hand-made streams,
// giving up, and round trips of single sections through zrkadcc/zrkadcd.
#include "adc_test_util.h"

using namespace adctest;

namespace {

struct Vector {
    const char *name;
    Bytes in;
    Bytes stream;
};

std::vector<Vector> coder_vectors()
{
    return {
        {"A", text("A"), bytes({0x41, 0xF0, 0x00})},
        {"AB", text("AB"), bytes({0x41, 0x80, 0xFF, 0x80})},
        {"24 a", Bytes(24, 0x61), bytes({0x61, 0xDC, 0x50, 0x7C, 0x00})},
        {"abc x6", text("abcabcabcabcabcabc"),
         bytes({0x61, 0x81, 0x80, 0x31, 0xDA, 0x87, 0xE0, 0x00})},
        {"8 x 40", Bytes(8, 0x40), bytes({0x40, 0xD2, 0x0F, 0x80})},
        {"ABAB", text("ABAB"), bytes({0x41, 0x80, 0xF8, 0x1F, 0x14, 0x7C, 0x00})},
        {"BA", bytes({0xBA}), bytes({0xBA, 0xF0, 0x00})},
    };
}

} // namespace

TEST(AdcCode, CoderVectorsComeOutByteForByteAndDecodeBack)
{
    Handle h;
    for (const auto &v : coder_vectors()) {
        Bytes in = v.in;
        Bytes guard = in;
        EXPECT_EQ(code(h, in), v.stream) << v.name;
        EXPECT_EQ(in, guard) << v.name << ": input changed";
        Decoded d = decode(h, v.stream);
        ASSERT_EQ(d.rc, 0) << v.name;
        EXPECT_EQ(d.out, v.in) << v.name;
        EXPECT_EQ(d.used, v.stream.size()) << v.name;
    }
}

TEST(AdcCode, CoderWritesWholeWordsAndNeverPastItsArea)
{
    Handle h;
    // "A" reports 3 bytes and writes the fourth (0) of its last word.
    Bytes out(8, 0xEE);
    unsigned n = 1, len = 8;
    zrkadcc(&h.slot, reinterpret_cast<const uint8_t *>("A"), &n, out.data(), &len);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(out, bytes({0x41, 0xF0, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE}));

    // With room for fewer words than the stream needs, the coder gives up
    // (reports the input length) and writes nothing past its area.
    Bytes in = make_data(Kind::Text, 3000, 7);
    Bytes full = code(h, in);
    ASSERT_LT(full.size(), in.size());
    const unsigned cap = static_cast<unsigned>(full.size() / 2) & ~3u;
    Bytes area(cap + 16, 0xEE);
    n = static_cast<unsigned>(in.size());
    len = cap;
    zrkadcc(&h.slot, in.data(), &n, area.data(), &len);
    EXPECT_EQ(len, in.size());
    for (size_t i = cap; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE) << i;
    // Exactly enough room for the last word gives the stream.
    Bytes exact = code(h, in, static_cast<unsigned>((full.size() + 3) & ~size_t(3)));
    EXPECT_EQ(exact, full);
}

TEST(AdcCode, DecoderVectorsAndHandMadeRuns)
{
    Handle h;
    // A run of five literals of rank 0 (byte 40) and an empty rest part.
    BitString bad;
    bad.add(0x40, 8).add("1");
    for (int i = 0; i < 5; ++i) bad.add("010000");
    bad.add("0").add("00000").add("1111000000");
    EXPECT_EQ(decode(h, bad.bytes()).rc, ZK_ADC_DAMAGED);

    // The same with the rest-part code 10000: six bytes 40, then the end.
    BitString good;
    good.add(0x40, 8).add("1");
    for (int i = 0; i < 5; ++i) good.add("010000");
    good.add("0").add("10000").add("00000").add("111").add("000000");
    Decoded d = decode(h, good.bytes());
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.out, Bytes(7, 0x40));

    // An unassigned period-match selector: 1101 0 after a run.
    BitString sel;
    sel.add(0x41, 8).add("1").add("010000").add("1").add("11010");
    EXPECT_EQ(decode(h, sel.bytes()).rc, ZK_ADC_DAMAGED);
}

TEST(AdcCode, LargeModeEmptyRestPartIsCorrupt)
{
    // 17 runs that each leave small mode (a literal of rank 200), each
    // followed by a 2-byte context match from the entry just registered;
    // the 18th run is in large mode.
    auto prefix = [] {
        BitString s;
        s.add(0x61, 8);
        for (int i = 0; i < 17; ++i) {
            s.add("1").add("00000").add(200 - 128, 7).add("1");  // run, end bit
            s.add("0").add("00").add(1, 4);                       // no-length match, D 1
        }
        s.add("1");
        for (int i = 0; i < 5; ++i) s.add("0100000");             // rank 0, large mode
        s.add("0");                                               // rest part opens
        return s;
    };
    Handle h;
    for (const char *after : {"0", "1"}) {
        BitString s = prefix();
        s.add("0000").add(after).add("1111111111111111");
        EXPECT_EQ(decode(h, s.bytes()).rc, ZK_ADC_DAMAGED) << after;
    }
    BitString ok = prefix();
    ok.add("100000").add("0000").add("111").add("000000");
    Decoded d = decode(h, ok.bytes());
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.out.size(), 1u + 17 * 3 + 6);
}

TEST(AdcCode, RandomDataMakesTheCoderGiveUp)
{
    Handle h;
    Bytes in = make_data(Kind::Random, 20000, 1);
    Bytes out(in.size() * 2 + 64);
    unsigned n = 20000, len = static_cast<unsigned>(out.size());
    zrkadcc(&h.slot, in.data(), &n, out.data(), &len);
    EXPECT_EQ(len, 20000u);
    // Below 16384 bytes it never gives up: the stream is longer than the input.
    Bytes small = make_data(Kind::Random, 16000, 2);
    Bytes s = code(h, small);
    EXPECT_GT(s.size(), small.size());
    Decoded d = decode(h, s);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.out, small);
}

TEST(AdcCode, SameInputSameStream)
{
    Handle a, b;
    for (Kind k : {Kind::Text, Kind::Periodic, Kind::Binary}) {
        Bytes in = make_data(k, 40000, 3);
        Bytes first = code(a, in);
        Bytes again = code(a, in);
        Bytes other = code(b, in);
        EXPECT_EQ(first, again) << kind_name(k);
        EXPECT_EQ(first, other) << kind_name(k);
    }
}

TEST(AdcCode, DecoderStaysInsideItsAreas)
{
    Handle h;
    Bytes in = make_data(Kind::Text, 5000, 11);
    Bytes s = code(h, in);
    ASSERT_LT(s.size(), in.size());
    // Output capacity one short of the section: corrupt, nothing written past it.
    Decoded small = decode(h, s, 4999);
    EXPECT_EQ(small.rc, ZK_ADC_DAMAGED);
    // Every truncation of the stream is refused: the end code is cut or
    // read past the input.
    for (size_t cut = 0; cut < s.size(); ++cut) {
        Bytes part(s.begin(), s.begin() + static_cast<ptrdiff_t>(cut));
        Decoded d = decode(h, part);
        EXPECT_NE(d.rc, 0) << cut;
    }
}

TEST(AdcCode, SectionsRoundTrip)
{
    Handle h;
    std::mt19937 g(42);
    const Kind kinds[] = {Kind::Text, Kind::Fixed, Kind::Binary, Kind::Periodic,
                          Kind::Random, Kind::Runs, Kind::Sparse};
    const size_t sizes[] = {1, 2, 3, 4, 5, 7, 9, 16, 31, 100, 1000, 4095, 16380, 16384, 30000, 65535, 65536};
    int coded = 0;
    for (Kind k : kinds) {
        for (size_t n : sizes) {
            Bytes in = make_data(k, n, g());
            Bytes s = code(h, in, static_cast<unsigned>(n * 2 + 64));
            if (s.size() == n) continue;  // gave up
            ++coded;
            Decoded d = decode(h, s);
            ASSERT_EQ(d.rc, 0) << kind_name(k) << " " << n;
            ASSERT_EQ(d.out, in) << kind_name(k) << " " << n;
            ASSERT_EQ(d.used, s.size()) << kind_name(k) << " " << n;
        }
    }
    EXPECT_GT(coded, 80);
}

TEST(AdcCode, MixedSectionsRoundTrip)
{
    // Sections that switch between kinds exercise predictions, chains,
    // disturbance bytes, nodes and escapes in one stream.
    Handle h;
    std::mt19937 g(7);
    for (int round = 0; round < 60; ++round) {
        Bytes in;
        const size_t target = 1 + g() % 65536;
        while (in.size() < target) {
            const Kind k = static_cast<Kind>(g() % 7);
            Bytes part = make_data(k, 1 + g() % 3000, g());
            if (k == Kind::Random && g() % 2) part.resize(part.size() / 8 + 1);
            in.insert(in.end(), part.begin(), part.end());
            if (g() % 3 == 0 && in.size() > 10) {  // repeat an earlier stretch
                const size_t from = g() % in.size();
                const size_t len = std::min<size_t>(1 + g() % 2000, in.size() - from);
                Bytes copy(in.begin() + static_cast<ptrdiff_t>(from),
                           in.begin() + static_cast<ptrdiff_t>(from + len));
                in.insert(in.end(), copy.begin(), copy.end());
            }
        }
        in.resize(target);
        Bytes s = code(h, in, static_cast<unsigned>(in.size() * 2 + 64));
        if (s.size() == in.size()) continue;
        Decoded d = decode(h, s);
        ASSERT_EQ(d.rc, 0) << round;
        ASSERT_EQ(d.out, in) << round;
    }
}

// Sections that end in a literal run, decoded into exactly their length
// and into one byte less: the first restores them, the second is corrupt
// and writes nothing past the capacity (the area behind it is watched).
TEST(AdcCode, LiteralRunAtTheEndIntoACapacityOneShort)
{
    Handle h;
    // Hand-made: the byte 40, a literal run of six bytes 40, the end.
    BitString run;
    run.add(0x40, 8).add("1");
    for (int i = 0; i < 5; ++i) run.add("010000");
    run.add("0").add("10000").add("00000").add("111").add("000000");
    std::vector<std::pair<Bytes, Bytes>> sections = {{Bytes(7, 0x40), run.bytes()}};
    // Coded: random bytes, and text with a random tail of 40 bytes.
    for (const size_t tail : {size_t{0}, size_t{40}}) {
        Bytes in = tail == 0 ? make_data(Kind::Random, 300, 5) : make_data(Kind::Text, 2000, 6);
        const Bytes noise = make_data(Kind::Random, tail, 7);
        in.insert(in.end(), noise.begin(), noise.end());
        const Bytes s = code(h, in);
        ASSERT_NE(s.size(), in.size());
        sections.emplace_back(in, s);
    }
    for (const auto &[plain, stream] : sections) {
        SCOPED_TRACE(plain.size());
        for (const unsigned cap : {static_cast<unsigned>(plain.size()), static_cast<unsigned>(plain.size() - 1)}) {
            // Exactly cap bytes of output, then a watched guard.
            Bytes area(cap + 32, 0xEE);
            unsigned n = static_cast<unsigned>(stream.size()), len = cap;
            int rc = -99;
            zrkadcd(&h.slot, &rc, stream.data(), &n, area.data(), &len);
            for (size_t i = cap; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE) << "byte " << i << " cap " << cap;
            if (cap == plain.size()) {
                ASSERT_EQ(rc, 0);
                ASSERT_EQ(len, cap);
                EXPECT_TRUE(std::equal(plain.begin(), plain.end(), area.begin()));
            } else {
                EXPECT_EQ(rc, ZK_ADC_DAMAGED);
            }
        }
    }
}

// A corrupt stream whose copy source is the current write position: a
// no-length match of an entry that is still empty registers the entry at
// the position reached, and the next match of that entry would copy from
// there. It is refused, never restored from what the output area held.
TEST(AdcCode, CopyFromTheWritePositionIsCorrupt)
{
    Handle h;
    // 41; no-length match of entry 1 (distance 1): 41 41; no-length match
    // of the empty entry 0 (distance 2): nothing, entry 0 := (1, 3).
    BitString head;
    head.add(0x41, 8).add("0").add("00").add(1, 4).add("0").add("00").add(2, 4);
    BitString fine = head;
    fine.add("1111").add("00").add(0, 4); // the end
    Decoded d = decode(h, fine.bytes());
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.out, text("AAA"));
    // The match of entry 0 (distance 3) would copy from position 3 on.
    BitString bad = head;
    bad.add("0").add("00").add(3, 4).add("1111").add("00").add(0, 4);
    for (const uint8_t stale : {uint8_t{0x00}, uint8_t{0x41}, uint8_t{0x5A}}) {
        Bytes area(64, stale);
        unsigned n = static_cast<unsigned>(bad.bytes().size()), len = 64;
        int rc = -99;
        const Bytes in = bad.bytes();
        zrkadcd(&h.slot, &rc, in.data(), &n, area.data(), &len);
        EXPECT_EQ(rc, ZK_ADC_DAMAGED) << int{stale};
    }
}
