// Method adc in the block buffer: framing of the length and data sections,
// the envelope prefix bytes, hostile blocks, and random round trips of
// whole blocks under every back-end and environment setting.
#include <zlib.h>

#include <functional>

#include "adc_test_util.h"
#include "container/zrkmod_buffer.h"

using namespace adctest;
using zark::AdcLayout;

namespace {

using Records = std::vector<Bytes>;

// A compressed block as these tests hold it: prefix is a copy of the envelope prefix bytes, body
// the compressed area up to the length nuccmp_adc reported, and d the data byte count recorded
// before compressing.
struct Block {
    Bytes prefix;  // the 26 envelope prefix bytes
    Bytes body;    // block length bytes
    uint32_t d = 0;
    // L, the length-section size, is read big-endian from prefix bytes 24-25; for one record it is
    // 4, the four length bytes stored as they are.
    uint32_t l() const { return uint32_t(prefix[24]) << 8 | prefix[25]; }
    // D is read as a 24-bit big-endian value from prefix bytes 5-7, so a full area of 65536 reads
    // back from 01 00 00, which 16 bits could not hold.
    uint32_t prefix_d() const
    {
        return uint32_t(prefix[5]) << 16 | uint32_t(prefix[6]) << 8 | prefix[7];
    }
};

// Collects records in a block buffer and compresses them with nuccmp_adc.
Block compress(Handle &h, const Records &recs)
{
    zark::BlockBuffer buf;
    EXPECT_TRUE(buf.allocate_adc(AdcLayout::kMaxRecords));
    for (const auto &r : recs) EXPECT_EQ(buf.add_record(r), zark::AddResult::Added);
    // len goes in as D, the uncompressed data size, and comes back as the number of bytes written
    // to the compressed area.
    uint32_t len = buf.data_bytes();
    Block b;
    b.d = len;
    EXPECT_EQ(nuccmp_adc(&h.slot, buf.length_array(), static_cast<int32_t>(buf.record_count()),
                         buf.compressed_area(), &len),
              0);
    // The prefix is copied only after the call, because nuccmp_adc fills in D and L there.
    b.prefix.assign(buf.envelope_prefix(), buf.envelope_prefix() + AdcLayout::kEnvelopePrefixBytes);
    b.body.assign(buf.compressed_area(), buf.compressed_area() + len);
    return b;
}

struct ReadBack {
    int rc = -99;
    Records recs;
};

// Places a block in a fresh block buffer and restores its records.
ReadBack restore(Handle &h, const Block &b, int32_t n)
{
    zark::BlockBuffer buf;
    EXPECT_TRUE(buf.allocate_adc(AdcLayout::kMaxRecords));
    std::memcpy(buf.envelope_prefix(), b.prefix.data(), b.prefix.size());
    std::memcpy(buf.compressed_area(), b.body.data(), b.body.size());
    ReadBack r;
    // n is the record count the caller claims; the hostile-block cases change it to check that the
    // count must match the planes.
    r.rc = nucdcm_adc(&h.slot, buf.compressed_area(), static_cast<int32_t>(b.body.size()),
                      buf.length_array(), &n);
    // On failure no record is read, so recs stays empty and only rc is compared.
    if (r.rc != 0) return r;
    buf.begin_read(static_cast<uint32_t>(n));
    while (buf.has_next()) {
        zark::RecordView v = buf.next_record();
        EXPECT_EQ(v.rc, 0);
        r.recs.emplace_back(v.bytes.begin(), v.bytes.end());
    }
    return r;
}

// Cuts data into consecutive pieces of the given lengths; the lengths must not add up past
// data.size(), e.g. {10000, 20000} over 30000 bytes.
Records split(const Bytes &data, const std::vector<uint32_t> &lens)
{
    Records recs;
    size_t at = 0;
    for (uint32_t l : lens) {
        recs.emplace_back(data.begin() + static_cast<ptrdiff_t>(at),
                          data.begin() + static_cast<ptrdiff_t>(at + l));
        at += l;
    }
    return recs;
}

Bytes zlib_raw6(const Bytes &in)
{
    z_stream z{};
    // Window bits of -15 give raw deflate with no zlib header or trailer; level 6 and memLevel 8
    // are what the deflate back-end's output is compared against.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound plus slack leaves enough room for the single Z_FINISH call to end the stream.
    Bytes out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Each pair gives the deflate switch first and the fast-LZ switch second, as Env takes them:
// neither, fast-LZ only, deflate only, both.
const char *const kEnvs[4][2] = {{nullptr, nullptr}, {nullptr, "ON"}, {"ON", nullptr}, {"ON", "ON"}};

} // namespace

TEST(AdcBlock, OneRecordFraming)
{
    Env env(nullptr, nullptr);
    Handle h;
    // One empty record: the four bytes 00 00 00 00, D 0, L 4.
    Block b = compress(h, {Bytes{}});
    EXPECT_EQ(b.body, bytes({0, 0, 0, 0}));
    EXPECT_EQ(b.prefix_d(), 0u);
    EXPECT_EQ(b.l(), 4u);
    ReadBack r = restore(h, b, 1);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.recs.size(), 1u);
    EXPECT_TRUE(r.recs[0].empty());

    // One record of 65536 bytes: prefix bytes 5-7 hold 01 00 00, the block
    // starts with the length big-endian; a reader ignores bytes 24-25.
    Bytes big = make_data(Kind::Text, 65536, 5);
    Block b2 = compress(h, {big});
    EXPECT_EQ(Bytes(b2.prefix.begin() + 5, b2.prefix.begin() + 8), bytes({1, 0, 0}));
    EXPECT_EQ(Bytes(b2.body.begin(), b2.body.begin() + 4), bytes({0, 1, 0, 0}));
    // With a single record the length section stays the four raw length bytes, so L is 4 even when
    // D is a full 65536.
    EXPECT_EQ(b2.l(), 4u);
    b2.prefix[24] = 0xFF;
    b2.prefix[25] = 0xFF;
    ReadBack r2 = restore(h, b2, 1);
    ASSERT_EQ(r2.rc, 0);
    EXPECT_EQ(r2.recs, Records{big});
}

TEST(AdcBlock, LengthSectionFraming)
{
    Env env(nullptr, nullptr);
    Handle h;
    // Several empty records: the 4n zero bytes are coded, the data section
    // is empty.
    Records empty(10, Bytes{});
    Block b = compress(h, empty);
    Handle ref;
    // Ten records give 40 length bytes, all zero; they are coded with a separate handle to get the
    // reference stream.
    Bytes planes = code(ref, Bytes(40, 0));
    EXPECT_EQ(b.body, planes);
    EXPECT_EQ(b.l(), planes.size());
    EXPECT_EQ(b.prefix_d(), 0u);
    EXPECT_EQ(restore(h, b, 10).recs, empty);

    // The length section is the adc code of the four byte planes.
    Records recs = {Bytes(3, 'a'), Bytes(300, 'b'), Bytes(65, 'c')};
    Block b2 = compress(h, recs);
    // Lengths 3, 300 and 65 are 00000003, 0000012C and 00000041; the planes group the top bytes (0
    // 0 0), then the next (0 0 0), then (0 1 0), then the low bytes (03 2C 41).
    EXPECT_EQ(Bytes(b2.body.begin(), b2.body.begin() + b2.l()), code(ref, Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 0x2C, 65}));
    EXPECT_EQ(restore(h, b2, 3).recs, recs);

    // 4095 records fill 16380 bytes of planes.
    Records many;
    // 4095 records times four length bytes give 16380 plane bytes, with record lengths cycling
    // through 0..16.
    for (int i = 0; i < 4095; ++i) many.push_back(Bytes(i % 17, static_cast<uint8_t>(i)));
    Block b3 = compress(h, many);
    EXPECT_EQ(restore(h, b3, 4095).recs, many);
}

TEST(AdcBlock, DataSectionRawWhenNotSmaller)
{
    Env env(nullptr, nullptr);
    Handle h;
    // Incompressible data: the block is L + D bytes, the data raw.
    Bytes rnd = make_data(Kind::Random, 30000, 9);
    Records recs = split(rnd, {10000, 20000});
    Block b = compress(h, recs);
    // The data section is not smaller when coded, so the block is L followed by the 30000 input
    // bytes exactly as they were.
    EXPECT_EQ(b.body.size(), b.l() + 30000u);
    EXPECT_EQ(Bytes(b.body.begin() + b.l(), b.body.end()), rnd);
    EXPECT_EQ(restore(h, b, 2).recs, recs);

    // StoreFlag: every data section raw, whatever the environment.
    Handle store(ZK_ADC_STORE_FLAG);
    Bytes txt = make_data(Kind::Text, 20000, 1);
    for (const auto &e : kEnvs) {
        Env on(e[0], e[1]);
        Block s = compress(store, {txt});
        // One record: 4 raw length bytes, then the text stored as is even though it would
        // compress.
        EXPECT_EQ(s.body.size(), 4u + txt.size());
        EXPECT_EQ(Bytes(s.body.begin() + 4, s.body.end()), txt);
    }

    // A fast-LZ coding of exactly D bytes is stored raw: 120 bytes without
    // repeated 4-byte groups and their first 8 again give 3 + 1 + 120 + 3 + 1.
    Bytes x(128);
    // Multiplying by 7, which is odd, gives 120 distinct byte values, so no 4-byte group repeats
    // before the copied first eight.
    for (int i = 0; i < 120; ++i) x[i] = static_cast<uint8_t>(i * 7 + 1);
    for (int i = 0; i < 8; ++i) x[120 + i] = x[i];
    void *table = pvFswOpn(1);
    Bytes fl(200);
    // The bare fast-LZ stream is 1 run header, 120 literals, a 3-byte match and the terminator,
    // 125 bytes; the prefix FF FA 51 makes the section 128, equal to D.
    EXPECT_EQ(siFfwCmp(table, 128, x.data(), fl.data()), 125);
    fvFswCls(table);
    Env fast(nullptr, "ON");
    Block bx = compress(h, {x});
    EXPECT_EQ(bx.body.size(), 4u + 128u);
    EXPECT_EQ(Bytes(bx.body.begin() + 4, bx.body.end()), x);
}

TEST(AdcBlock, ReaderTakesALongDataSectionAsRaw)
{
    Env env(nullptr, nullptr);
    Handle h;
    Records recs = {text("hello"), text("world")};
    Block b = compress(h, recs);
    ASSERT_EQ(b.body.size(), b.l() + 10u);  // too short to code
    // Three extra bytes make the data section 13 bytes for D 10, and the records still come back
    // from its first ten bytes.
    b.body.insert(b.body.end(), {1, 2, 3});
    EXPECT_EQ(restore(h, b, 2).recs, recs);
}

TEST(AdcBlock, DeflateSectionIsZlibRawDeflateBehindThePrefix)
{
    Handle h;
    Bytes txt = make_data(Kind::Text, 65536, 21);
    Records recs = split(txt, {100, 65436});
    for (const char *fast : {static_cast<const char *>(nullptr), "ON"}) {
        Env env("ON", fast);  // deflate wins when both are set
        Block b = compress(h, recs);
        // The deflate section is the three bytes 1F 8B 08 followed by raw deflate at level 6, with
        // no gzip header fields after them.
        Bytes expect = bytes({0x1F, 0x8B, 0x08});
        Bytes z = zlib_raw6(txt);
        expect.insert(expect.end(), z.begin(), z.end());
        EXPECT_EQ(Bytes(b.body.begin() + b.l(), b.body.end()), expect);
        // A full 64 KiB section inflates back (inflate gets the data area's room).
        EXPECT_EQ(restore(h, b, 2).recs, recs);
    }
}

TEST(AdcBlock, SwitchTakesOnlyTheExactValueOn)
{
    Handle h;
    Bytes txt = make_data(Kind::Text, 8000, 4);
    struct Case { const char *zedc, *fast; uint8_t first; };
    // Only the exact value ON turns a switch on: lower case, a trailing space, 1, an empty string
    // and mixed case all leave the adc code, whose stream begins with the first input byte.
    const Case cases[] = {
        {nullptr, nullptr, txt[0]}, {"on", "on", txt[0]}, {"ON ", "1", txt[0]},
        {"", "On", txt[0]},         {nullptr, "ON", 0xFF}, {"ON", nullptr, 0x1F},
        {"ON", "ON", 0x1F},
    };
    for (const auto &c : cases) {
        Env env(c.zedc, c.fast);
        Block b = compress(h, {txt});
        // The coded body must be shorter than raw, so byte 4, just after the four length bytes, is
        // the data section's first byte and shows which coder won.
        ASSERT_LT(b.body.size(), 4 + txt.size());
        EXPECT_EQ(b.body[4], c.first) << (c.zedc ? c.zedc : "-") << "/" << (c.fast ? c.fast : "-");
        EXPECT_EQ(restore(h, b, 1).recs, Records{txt});
    }
}

TEST(AdcBlock, AdcSectionThatLooksLikeDeflateIsStoredRaw)
{
    Env env(nullptr, nullptr);
    Handle h;
    // 1F A2 C3 code as 1F, a run header and the ranks 44 and 16: 1F 8B 08.
    Bytes data = bytes({0x1F, 0xA2, 0xC3});
    data.resize(3000, 'x');
    Bytes plain = code(h, data);
    ASSERT_GE(plain.size(), 3u);
    ASSERT_EQ(Bytes(plain.begin(), plain.begin() + 3), bytes({0x1F, 0x8B, 0x08}));
    ASSERT_LT(plain.size(), data.size());
    // zrkadcd still reads such a stream: inflate fails, the adc code holds.
    Decoded d = decode(h, plain);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.out, data);
    // The switch refuses it, so the block stores the data raw.
    Block b = compress(h, {data});
    EXPECT_EQ(b.body.size(), 4u + data.size());
    EXPECT_EQ(restore(h, b, 1).recs, Records{data});
}

TEST(AdcBlock, HostileBlocksAreRefusedBeforeAnythingIsWritten)
{
    Env env(nullptr, nullptr);
    Handle h;
    Records recs = {make_data(Kind::Text, 500, 1), make_data(Kind::Text, 700, 2)};
    const Block good = compress(h, recs);
    ASSERT_EQ(restore(h, good, 2).rc, 0);

    struct Case {
        const char *name;
        std::function<void(Block &, int32_t &)> spoil;
        int rc;
    };
    // Records of 500 and 700 bytes give D 1200, 00 04 B0; n 4096 is one above the record limit, n
    // 3 expects 12 plane bytes where there are 8, and 01 00 01 is D 65537.
    const Case cases[] = {
        {"n 0", [](Block &, int32_t &n) { n = 0; }, ZK_ADC_DAMAGED},
        {"n 4096", [](Block &, int32_t &n) { n = 4096; }, ZK_ADC_DAMAGED},
        {"n 3: planes of 8 bytes", [](Block &, int32_t &n) { n = 3; }, ZK_ADC_COUNT_MISMATCH},
        {"L above block", [](Block &b, int32_t &) { b.prefix[24] = 0x7F; }, ZK_ADC_DAMAGED},
        {"D above 65536", [](Block &b, int32_t &) { b.prefix[5] = 0x01; b.prefix[6] = 0; b.prefix[7] = 1; },
         ZK_ADC_COUNT_MISMATCH},
        {"D one more", [](Block &b, int32_t &) { b.prefix[7] = static_cast<uint8_t>(b.prefix[7] + 1); },
         ZK_ADC_COUNT_MISMATCH},
        {"data cut", [](Block &b, int32_t &) { b.body.pop_back(); }, ZK_ADC_DAMAGED},
    };
    for (const auto &c : cases) {
        Block b = good;
        int32_t n = 2;
        c.spoil(b, n);
        EXPECT_EQ(restore(h, b, n).rc, c.rc) << c.name;
    }

    // Lengths that do not add up, or leave 0..65536, with a raw data section.
    auto one_raw = [&](std::vector<int32_t> lens, uint32_t d) {
        Block b;
        b.prefix.assign(26, 0);
        b.prefix[5] = static_cast<uint8_t>(d >> 16);
        b.prefix[6] = static_cast<uint8_t>(d >> 8);
        b.prefix[7] = static_cast<uint8_t>(d);
        Handle c;
        b.body = code(c, length_planes(lens));
        b.prefix[24] = static_cast<uint8_t>(b.body.size() >> 8);
        b.prefix[25] = static_cast<uint8_t>(b.body.size());
        b.body.resize(b.body.size() + d, 'z');
        return restore(h, b, static_cast<int32_t>(lens.size())).rc;
    };
    EXPECT_EQ(one_raw({5, 5}, 10), 0);
    EXPECT_EQ(one_raw({5, 6}, 10), ZK_ADC_COUNT_MISMATCH);
    // 11 plus -1 is 10, matching D, yet -1 lies outside 0..65536 and is refused; likewise 65537
    // plus -65527.
    EXPECT_EQ(one_raw({11, -1}, 10), ZK_ADC_COUNT_MISMATCH);          // sums to D in 32 bits
    EXPECT_EQ(one_raw({65537, -65527}, 10), ZK_ADC_COUNT_MISMATCH);

    // A bad handle, an empty one, a closed one.
    void *none = nullptr;
    int32_t n = 2;
    uint8_t area[64] = {};
    // The area stands in for both the length array and the compressed area; with a null handle
    // each entry point returns -1.
    EXPECT_EQ(nucdcm_adc(&none, area + 26, 4, reinterpret_cast<int32_t *>(area), &n), -1);
    uint32_t len = 0;
    EXPECT_EQ(nuccmp_adc(&none, reinterpret_cast<int32_t *>(area), 1, area + 26, &len), -1);
    EXPECT_EQ(nuccls_adc(&none), -1);
    // A zero-initialised AdcState is not a handle that was opened, so closing it returns -1.
    AdcState fake{};
    void *wrong = &fake;
    EXPECT_EQ(nuccls_adc(&wrong), -1);
}

// Lengths outside 0..65536 are refused before anything is written; the
// bounds themselves are taken and read back.
TEST(AdcBlock, CompressorRefusesLengthsOutsideTheDataArea)
{
    Env env(nullptr, nullptr);
    Handle h;
    struct Case { std::vector<int32_t> lens; uint32_t d; int rc; };
    const Case cases[] = {
        {{65537}, 10, -1},
        {{-1}, 10, -1},
        {{5, 65537}, 10, -1},
        {{5, -1}, 10, -1},
        {{0x01000005, 5}, 10, -1},
        {{65536, 0}, 65536, 0},
        {{0, 65536}, 65536, 0},
        {{65536}, 65536, 0},
    };
    for (const auto &c : cases) {
        zark::BlockBuffer buf;
        ASSERT_TRUE(buf.allocate_adc(AdcLayout::kMaxRecords));
        // Lengths go straight into the length array, bypassing add_record, so values outside the
        // data area can reach nuccmp_adc.
        for (size_t i = 0; i < c.lens.size(); ++i) buf.length_array()[i] = c.lens[i];
        const Bytes data = make_data(Kind::Text, c.d, 7);
        std::memcpy(buf.data_area(), data.data(), data.size());
        // The prefix and the 64 bytes after it are filled with A5 and saved, so any write on a
        // refused call shows up in the comparison.
        std::memset(buf.envelope_prefix(), 0xA5, AdcLayout::kEnvelopePrefixBytes + 64);
        const Bytes before(buf.envelope_prefix(), buf.envelope_prefix() + AdcLayout::kEnvelopePrefixBytes + 64);
        uint32_t len = c.d;
        const int32_t n = static_cast<int32_t>(c.lens.size());
        // 0x01000005 plus 5 has the low 24 bits 10, equal to D, so only the per-length range check
        // refuses it.
        ASSERT_EQ(nuccmp_adc(&h.slot, buf.length_array(), n, buf.compressed_area(), &len), c.rc) << c.lens[0];
        if (c.rc != 0) {
            EXPECT_EQ(len, c.d);
            EXPECT_EQ(Bytes(buf.envelope_prefix(), buf.envelope_prefix() + before.size()), before);
            continue;
        }
        Block b;
        b.d = c.d;
        b.prefix.assign(buf.envelope_prefix(), buf.envelope_prefix() + AdcLayout::kEnvelopePrefixBytes);
        b.body.assign(buf.compressed_area(), buf.compressed_area() + len);
        ReadBack r = restore(h, b, n);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.recs.size(), c.lens.size());
        // The whole data belongs to the record whose length is not zero: index 0 unless the first
        // length is 0.
        EXPECT_EQ(r.recs[c.lens[0] ? 0 : 1], data);
    }
}

TEST(AdcBlock, RandomBlocksRoundTripUnderEveryBackEndAndEnvironment)
{
    // A fixed seed keeps the 70 rounds the same on every run.
    std::mt19937 g(20260514);
    const Kind kinds[] = {Kind::Text, Kind::Fixed, Kind::Binary, Kind::Periodic, Kind::Random,
                          Kind::Runs, Kind::Sparse};
    Handle coded, store(ZK_ADC_STORE_FLAG), reader;
    for (int round = 0; round < 70; ++round) {
        const Kind kind = kinds[round % 7];
        // Records: 1..4095 of them, up to 65536 data bytes.
        uint32_t n;
        switch (g() % 4) {
        case 0: n = 1; break;
        case 1: n = 1 + g() % 30; break;
        case 2: n = 1 + g() % 4095; break;
        default: n = 4095; break;
        }
        uint32_t d = g() % 5 == 0 ? 65536 : g() % 65537;
        std::vector<uint32_t> lens(n, 0);
        if (kind == Kind::Fixed) {
            // Fixed kind gives every record d / n bytes, dropping the remainder, which is why
            // total is summed afterwards.
            for (auto &l : lens) l = d / n;
        } else {
            // Each length except the last is drawn from 0..2d/n; the clamp below keeps the running
            // sum at most d and the last record takes the rest, so the lengths add up to d
            // exactly.
            for (uint32_t i = 0; i + 1 < n; ++i) lens[i] = d ? g() % (2 * d / n + 1) : 0;
            uint64_t used = 0;
            for (uint32_t i = 0; i + 1 < n; ++i) {
                lens[i] = static_cast<uint32_t>(std::min<uint64_t>(lens[i], d - used));
                used += lens[i];
            }
            lens[n - 1] = static_cast<uint32_t>(d - used);
        }
        uint32_t total = 0;
        for (auto l : lens) total += l;
        Records recs = split(make_data(kind, total, g()), lens);
        for (int e = 0; e < 5; ++e) {
            // Settings 0-3 compress with the coding handle under each switch pair; setting 4 uses
            // the store handle under no switches.
            Handle &w = e == 4 ? store : coded;
            Block b;
            {
                Env env(kEnvs[e % 4][0], kEnvs[e % 4][1]);
                b = compress(w, recs);
            }
            ASSERT_EQ(b.prefix_d(), total);
            // No back-end may make a block longer than L plus the raw data.
            ASSERT_LE(b.body.size(), b.l() + total);
            for (const auto &r : kEnvs) {
                Env env(r[0], r[1]);
                ReadBack back = restore(reader, b, static_cast<int32_t>(n));
                ASSERT_EQ(back.rc, 0) << round << " env " << e;
                ASSERT_EQ(back.recs, recs) << round << " env " << e;
            }
        }
    }
}
