// The stream back-ends of adc data sections: fast LZ (forward and backward
// variants) and the zlib layer, and how zrkadcd recognises their prefixes.
#include <zlib.h>

#include "adc_test_util.h"

using namespace adctest;

namespace {

uint32_t fnv_slot(const uint8_t *p)
{
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < 4; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h & 0x3FFF;
}

// n bytes, written twice when twice is set, such that the 4-byte groups at
// positions 0..n-1 are all different and no two share a hash slot.
Bytes unique_groups(size_t n, bool twice, uint32_t seed)
{
    for (;; ++seed) {
        std::mt19937 g(seed);
        Bytes b(n);
        for (auto &x : b) x = static_cast<uint8_t>(g());
        Bytes all = b;
        if (twice) all.insert(all.end(), b.begin(), b.end());
        else all.resize(n + 3, 0);
        std::vector<bool> used(16384, false);
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i) {
            const uint32_t s = fnv_slot(&all[i]);
            ok = !used[s];
            used[s] = true;
        }
        if (ok) return all;
    }
}

struct Fsw {
    void *table = pvFswOpn(1);
    ~Fsw() { fvFswCls(table); }
    Bytes cmp(const Bytes &in, bool backward = false)
    {
        Bytes out(in.size() + 2);
        const int r = backward
                          ? siFswCmp(table, static_cast<unsigned>(in.size()), in.data(), out.data())
                          : siFfwCmp(table, static_cast<unsigned>(in.size()), in.data(), out.data());
        EXPECT_GE(r, 0);
        out.resize(static_cast<size_t>(r));
        return out;
    }
};

int dco(const Bytes &s, Bytes &out, bool backward = false)
{
    out.assign(ZK_ADC_DATA_BYTES, 0);
    const int r = backward ? siFswDco(static_cast<int>(s.size()), s.data(), out.data())
                           : siFfwDco(static_cast<int>(s.size()), s.data(), out.data());
    if (r >= 0) out.resize(static_cast<size_t>(r));
    return r;
}

} // namespace

TEST(FastLz, StreamVectors)
{
    Fsw f;
    // 16 different bytes written three times.
    Bytes unit = unique_groups(16, false, 1);
    unit.resize(16);
    Bytes in48;
    for (int i = 0; i < 3; ++i) in48.insert(in48.end(), unit.begin(), unit.end());
    Bytes expect = {0x10};
    expect.insert(expect.end(), unit.begin(), unit.end());
    expect.insert(expect.end(), {0x90, 0x00, 0x00, 0x90, 0x00, 0x10, 0x00});
    EXPECT_EQ(f.cmp(in48), expect);

    // 300 bytes without repeated groups, written twice.
    Bytes in600 = unique_groups(300, true, 2);
    Bytes s = f.cmp(in600);
    ASSERT_EQ(s.size(), 313u);
    EXPECT_EQ(s[0], 127);
    EXPECT_EQ(s[128], 127);
    EXPECT_EQ(s[256], 46);
    EXPECT_EQ(Bytes(s.begin() + 303, s.end()),
              bytes({0xFF, 0x00, 0x00, 0xFF, 0x00, 0x7F, 0xAE, 0x00, 0xFE, 0x00}));
    Bytes b = f.cmp(in600, true);
    ASSERT_EQ(b.size(), 313u);
    EXPECT_EQ(Bytes(b.begin() + 303, b.end()),
              bytes({0xFF, 0x01, 0x2C, 0xFF, 0x01, 0x2C, 0xAE, 0x01, 0x2C, 0x00}));
    Bytes out;
    EXPECT_EQ(dco(s, out), 600);
    EXPECT_EQ(out, in600);
    EXPECT_EQ(dco(b, out, true), 600);
    EXPECT_EQ(out, in600);

    // Literal runs of 254 and 255 bytes before a match.
    for (size_t lit : {254u, 255u}) {
        Bytes x = unique_groups(lit, false, 3);
        x.resize(lit);
        x.insert(x.end(), x.begin(), x.begin() + 50);
        Bytes t = f.cmp(x);
        ASSERT_GT(t.size(), 130u);
        EXPECT_EQ(t[0], 127);
        EXPECT_EQ(t[128], 127);
        if (lit == 255) EXPECT_EQ(t[256], 1);
        else EXPECT_EQ(t[256], 0x80 + 50);
    }
}

TEST(FastLz, GivesUpWhenNotSmaller)
{
    Fsw f;
    struct Case { const char *name; Bytes in; };
    const Case cases[] = {
        {"8 different", bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"one byte repeated", Bytes(500, 'a')},
        {"abab", [] { Bytes b; for (int i = 0; i < 400; ++i) b.push_back(i % 2 ? 'b' : 'a'); return b; }()},
        {"random", make_data(Kind::Random, 60000, 3)},
    };
    for (const auto &c : cases) {
        Bytes out(c.in.size() + 2);
        EXPECT_EQ(siFfwCmp(f.table, static_cast<unsigned>(c.in.size()), c.in.data(), out.data()),
                  static_cast<int>(c.in.size()))
            << c.name;
    }
    // Short inputs: a run and the terminator, longer than the input.
    for (size_t n = 0; n < 8; ++n) {
        Bytes in = make_data(Kind::Text, n, 5);
        Bytes s = f.cmp(in);
        EXPECT_EQ(s.size(), n ? n + 2 : 1);
        Bytes out;
        EXPECT_EQ(dco(s, out), static_cast<int>(n));
        EXPECT_EQ(out, in);
    }
}

TEST(FastLz, DecoderChecksEveryToken)
{
    Bytes out;
    struct Case { const char *name; Bytes s; int result; };
    Bytes overflow(128, 'q');  // a run of 127 bytes, then 516 matches of 127
    overflow[0] = 0x7F;
    for (int i = 0; i < 516; ++i) overflow.insert(overflow.end(), {0xFF, 0x00, 0x00});
    overflow.push_back(0);
    // Exactly one data area: the copies that end at its last byte.
    Bytes full(overflow.begin(), overflow.begin() + 128 + 3 * 515);
    full.insert(full.end(), {0x84, 0x00, 0x00, 0x00});
    const Case cases[] = {
        {"00", bytes({0x00}), 0},
        {"ABCDE", bytes({0x05, 0x41, 0x42, 0x43, 0x44, 0x45, 0x00}), 5},
        {"terminator early", bytes({0x05, 0x41, 0x42, 0x43, 0x44, 0x45, 0x00, 0x00}), ZK_FSW_EARLY_END},
        {"no terminator", bytes({0x05, 0x41, 0x42, 0x43, 0x44, 0x45}), ZK_FSW_BAD_STREAM},
        {"empty", Bytes{}, ZK_FSW_BAD_STREAM},
        {"run into terminator", bytes({0x05, 0x41, 0x42, 0x43, 0x44, 0x00}), ZK_FSW_BAD_STREAM},
        {"match source not produced", bytes({0x02, 0x41, 0x42, 0x83, 0x00, 0x00, 0x00}), ZK_FSW_BAD_STREAM},
        {"match offset past output", bytes({0x02, 0x41, 0x42, 0x81, 0x00, 0x05, 0x00}), ZK_FSW_BAD_STREAM},
        {"match cut", bytes({0x02, 0x41, 0x42, 0x81, 0x00}), ZK_FSW_BAD_STREAM},
        {"match", bytes({0x02, 0x41, 0x42, 0x82, 0x00, 0x00, 0x00}), 4},
        {"more than a data area", overflow, ZK_FSW_BAD_STREAM},
        {"a whole data area", full, ZK_ADC_DATA_BYTES},
    };
    for (const auto &c : cases) EXPECT_EQ(dco(c.s, out), c.result) << c.name;
    EXPECT_EQ(out, Bytes(ZK_ADC_DATA_BYTES, 'q'));
    // Backward: the distance must lie inside the output and cover the piece.
    EXPECT_EQ(dco(bytes({0x02, 0x41, 0x42, 0x82, 0x00, 0x02, 0x00}), out, true), 4);
    EXPECT_EQ(out, text("ABAB"));
    EXPECT_EQ(dco(bytes({0x02, 0x41, 0x42, 0x83, 0x00, 0x02, 0x00}), out, true), ZK_FSW_BAD_STREAM);
    EXPECT_EQ(dco(bytes({0x02, 0x41, 0x42, 0x81, 0x00, 0x03, 0x00}), out, true), ZK_FSW_BAD_STREAM);
}

TEST(FastLz, RoundTrips)
{
    Fsw f;
    std::mt19937 g(9);
    for (int i = 0; i < 200; ++i) {
        const Kind k = static_cast<Kind>(g() % 7);
        const size_t n = g() % 3 ? g() % 2000 : g() % 65537;
        Bytes in = make_data(k, n, g());
        for (bool backward : {false, true}) {
            Bytes s = f.cmp(in, backward);
            ASSERT_LE(s.size(), n + 2);
            if (s.size() >= n && n >= 8) continue;  // given up
            Bytes out;
            ASSERT_EQ(dco(s, out, backward), static_cast<int>(n)) << i;
            ASSERT_EQ(out, in) << i;
        }
    }
}

TEST(Gzp, LayerOverZlib)
{
    Bytes in = make_data(Kind::Text, 40000, 8);
    void *z = pvGzpOpn(1, 0, 6);
    ASSERT_NE(z, nullptr);
    Bytes out(in.size());
    const char *msg = "unset";
    const int r = siGzpCmp(&msg, z, static_cast<int>(in.size()), in.data(), out.data());
    ASSERT_GT(r, 0);
    EXPECT_EQ(msg, nullptr);
    out.resize(static_cast<size_t>(r));
    // The same stream a second time (the stream is reset per call).
    Bytes again(in.size());
    EXPECT_EQ(siGzpCmp(&msg, z, static_cast<int>(in.size()), in.data(), again.data()), r);
    fvGzpCls(z, 1);

    // Output is bounded by the input: incompressible data fills it.
    z = pvGzpOpn(1, 0, 6);
    Bytes rnd = make_data(Kind::Random, 5000, 1);
    Bytes area(rnd.size() + 16, 0xEE);
    EXPECT_EQ(siGzpCmp(&msg, z, 5000, rnd.data(), area.data()), 5000);
    for (size_t i = 5000; i < area.size(); ++i) ASSERT_EQ(area[i], 0xEE);
    fvGzpCls(z, 1);

    void *inf = pvGzpOpn(0, 0, 0);
    ASSERT_NE(inf, nullptr);
    Bytes back(ZK_ADC_DATA_BYTES);
    EXPECT_EQ(siGzpDco(&msg, inf, r, out.data(), back.data()), static_cast<int>(in.size()));
    back.resize(in.size());
    EXPECT_EQ(back, in);
    // A cut stream and garbage fail with -2; trailing bytes are ignored.
    Bytes scratch(ZK_ADC_DATA_BYTES);
    EXPECT_EQ(siGzpDco(&msg, inf, r / 2, out.data(), scratch.data()), -2);
    Bytes noise = bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(siGzpDco(&msg, inf, 4, noise.data(), scratch.data()), -2);
    out.insert(out.end(), {1, 2, 3});
    EXPECT_EQ(siGzpDco(&msg, inf, r + 3, out.data(), scratch.data()), static_cast<int>(in.size()));
    // More than a data area does not fit.
    Bytes big(70000, 'a');
    z = pvGzpOpn(1, 0, 6);
    Bytes zb(big.size());
    const int rb = siGzpCmp(&msg, z, static_cast<int>(big.size()), big.data(), zb.data());
    fvGzpCls(z, 1);
    EXPECT_EQ(siGzpDco(&msg, inf, rb, zb.data(), scratch.data()), -2);
    fvGzpCls(inf, 0);

    EXPECT_EQ(siGzpCmp(&msg, nullptr, 4, in.data(), out.data()), -1);
    EXPECT_EQ(siGzpDco(&msg, nullptr, 4, in.data(), out.data()), -2);
    EXPECT_EQ(pvGzpOpn(1, 0, 42), nullptr);  // no such level
    void *gz = pvGzpOpn(1, 1, 6);            // gzip wrapper, offered but unused
    EXPECT_NE(gz, nullptr);
    fvGzpCls(gz, 1);
    fvGzpCls(nullptr, 1);
    fvFswCls(nullptr);
}

TEST(AdcDecoderPrefixes, BackEndFormsAndFallBack)
{
    Handle h;
    Bytes txt = make_data(Kind::Text, 3000, 6);

    // A deflate section and a fast-LZ section, recognised whatever the
    // environment says.
    Env env(nullptr, nullptr);
    for (const char *var : {"ZK_ZEDC_SUPPORT", "ZK_FAST_SUPPORT"}) {
        Bytes sec(txt.size() + 8);
        unsigned n = static_cast<unsigned>(txt.size()), len = static_cast<unsigned>(sec.size());
        Env::set(var, "ON");
        zrkxadcc(&h.slot, txt.data(), &n, sec.data(), &len);
        Env::set(var, nullptr);
        ASSERT_LT(len, txt.size());
        sec.resize(len);
        Decoded d = decode(h, sec);
        ASSERT_EQ(d.rc, 0) << var;
        EXPECT_EQ(d.out, txt) << var;
        EXPECT_EQ(d.used, len) << var;  // left as it was after a back-end
        // Into a smaller area (a length section's work area) it must fit.
        EXPECT_EQ(decode(h, sec, 2999).rc, ZK_ADC_DAMAGED) << var;
    }

    // Sections that decode to 0 bytes are corrupt.
    EXPECT_EQ(decode(h, bytes({0x1F, 0x8B, 0x08, 0x03, 0x00})).rc, ZK_ADC_DAMAGED);
    Decoded empty = decode(h, bytes({0xFF, 0xFA, 0x51, 0x00}));
    EXPECT_EQ(empty.rc, ZK_ADC_DAMAGED);

    // FF FA 51 whose fast-LZ stream does not end with 00 is adc bit code:
    // FF, a +1 match of one byte, a run of the byte of rank 32, the end.
    Decoded fall = decode(h, bytes({0xFF, 0xFA, 0x51, 0x07, 0x80}));
    ASSERT_EQ(fall.rc, 0);
    EXPECT_EQ(fall.out, bytes({0xFF, 0xFF, 0xE9}));
}
