// Record rebuild after adc decoding (ZRKREBLD with rmovAA1 and rmovAA4):
// marker scans, text lines, 0xAA fills, fields from the entries' upper
// bytes, and its bounds.
#include "adc_test_util.h"

using namespace adctest;

namespace {

struct Rebuild {
    int32_t rc = -99;
    std::vector<int32_t> lengths;
    Bytes data;
    Bytes work = Bytes(ZK_ADC_WORK_BYTES, 0);
};

// Runs ZRKREBLD over copies placed in a full-size data area.
Rebuild rebuild(std::vector<int32_t> lengths, const Bytes &data)
{
    Rebuild r;
    r.lengths = std::move(lengths);
    Bytes area(ZK_ADC_DATA_BYTES, 0x5A);
    std::copy(data.begin(), data.end(), area.begin());
    const int32_t n = static_cast<int32_t>(r.lengths.size());
    const int32_t d = static_cast<int32_t>(data.size());
    ZRKREBLD(&r.rc, &n, r.lengths.data(), &d, area.data(), r.work.data());
    for (size_t i = data.size(); i < area.size(); ++i)
        EXPECT_EQ(area[i], 0x5A) << "written outside the data at " << i;
    r.data.assign(area.begin(), area.begin() + d);
    return r;
}

constexpr uint32_t kind(uint32_t k) { return k << 28; }
constexpr uint32_t at(uint32_t p) { return p << 17; }
constexpr uint32_t kFillBit = 1u << 31;
constexpr uint32_t field(uint32_t mode, uint32_t width = 1) { return mode << 26 | (width - 1) << 24; }

int32_t word(uint32_t v) { return static_cast<int32_t>(v); }

} // namespace

TEST(AdcRebuild, TextLines)
{
    // Two lines of 3 bytes, nothing to fill; the first entry keeps bits 0-16.
    Rebuild a = rebuild({word(kind(1) | at(0) | 5)}, bytes({0x61, 0x62, 0x63, 0x0A, 0x78, 0x79, 0x7A}));
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.lengths[0], 5);
    EXPECT_EQ(a.work[0], 3);
    EXPECT_EQ(a.work[1], 3);

    // The AA run at position 2 of the second line comes from the first.
    Rebuild b = rebuild({word(kind(1) | at(2) | 0x10007)},
                        bytes({0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x0A, 0x61, 0x62, 0xAA, 0xAA, 0x65, 0x66}));
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(Bytes(b.data.begin() + 7, b.data.end()), bytes({0x61, 0x62, 0x63, 0x64, 0x65, 0x66}));
    EXPECT_EQ(b.lengths[0], 0x10007);

    // Kind 2 splits at 0x25 and ignores 0x0A.
    Rebuild c = rebuild({word(kind(2) | 9)}, text("ab\ncd%ef"));
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.work[0], 5);
    EXPECT_EQ(c.work[1], 2);

    // More lines than the work area holds.
    EXPECT_EQ(rebuild({word(kind(1))}, Bytes(16385, 0x0A)).rc, ZK_ADC_DAMAGED);
    EXPECT_EQ(rebuild({word(kind(1))}, Bytes(16384, 0x0A)).rc, 0);
    // Lines longer than 255 bytes: lengths wrap, the fill stays inside.
    Bytes longlines(1000, 'x');
    longlines[600] = 0x0A;
    for (int i = 602; i < 700; ++i) longlines[i] = 0xAA;
    EXPECT_EQ(rebuild({word(kind(1) | at(1))}, longlines).rc, 0);
}

TEST(AdcRebuild, RecordEndsMarked)
{
    // Records "abc", "", "xy": each last byte replaced by EE and kept in
    // the entry's low byte; an entry of exactly EE is an empty record.
    Rebuild r = rebuild({word(kind(6) | 0x63), 0xEE, 0x79}, bytes({0x61, 0x62, 0xEE, 0x78, 0xEE}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.lengths, (std::vector<int32_t>{3, 0, 2}));
    EXPECT_EQ(r.data, text("abcxy"));
    // No marker where one is needed; bytes left over.
    EXPECT_EQ(rebuild({word(kind(6) | 0x63), 0x79}, text("abcxy")).rc, ZK_ADC_DAMAGED);
    EXPECT_EQ(rebuild({word(kind(6) | 0x63)}, bytes({0x61, 0x62, 0xEE, 0x78})).rc, ZK_ADC_DAMAGED);
    // A record longer than 255 bytes cannot be described: refused, inside.
    Bytes big(300, 'q');
    big[299] = 0xEE;
    EXPECT_EQ(rebuild({word(kind(6) | 0x71)}, big).rc, ZK_ADC_DAMAGED);
}

TEST(AdcRebuild, RecordStartsMarked)
{
    Bytes ten = text("Xbcdefghij");
    ten[0] = 0xEE;
    Rebuild r = rebuild({word(kind(5) | 'a')}, ten);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.lengths[0], 10);
    EXPECT_EQ(r.data, text("abcdefghij"));

    Bytes long300(300, 'z');
    long300[0] = 0xEE;
    EXPECT_EQ(rebuild({word(kind(5) | 'a')}, long300).rc, ZK_ADC_DAMAGED);

    // Two records and an empty one (low byte EE).
    Rebuild two = rebuild({word(kind(5) | 'a'), word(0x1200EE), 'x'}, bytes({0xEE, 0x62, 0xEE, 0x79}));
    ASSERT_EQ(two.rc, 0);
    EXPECT_EQ(two.lengths, (std::vector<int32_t>{2, 0x120000, 2}));
    EXPECT_EQ(two.data, text("abxy"));
    // A first byte to store with no room left in the data is refused.
    EXPECT_EQ(rebuild({word(kind(5) | 'a'), 'b'}, Bytes{}).rc, ZK_ADC_DAMAGED);
    EXPECT_EQ(rebuild({word(kind(5) | 'a'), 0xEE}, bytes({0xEE, 0x62})).rc, 0);
}

TEST(AdcRebuild, FillRunsFromTheRecordBefore)
{
    Bytes data = text("ABCDEFGH");
    Bytes r1 = text("abc"), r2 = text("xyz");
    r1.insert(r1.end(), {0xAA, 0xAA, 0xAA, 'g', 'h'});
    r2.insert(r2.end(), {0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    data.insert(data.end(), r1.begin(), r1.end());
    data.insert(data.end(), r2.begin(), r2.end());
    Rebuild r = rebuild({word(kFillBit | at(3) | 8), 8, 8}, data);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.data, text("ABCDEFGHabcDEFghxyzDEFgh"));
    EXPECT_EQ(r.lengths, (std::vector<int32_t>{8, 8, 8}));
    // Records the low bytes place past the data are refused.
    EXPECT_EQ(rebuild({word(kFillBit | 200), 200}, Bytes(300, 0xAA)).rc, ZK_ADC_DAMAGED);
}

TEST(AdcRebuild, FieldsFromTheUpperBytes)
{
    // w = 2 at position 5: bytes 5 and 6 of later records; entries cut.
    Rebuild w2 = rebuild({word(field(1, 2) | at(5) | 10), word(0x1234000A), word(0x5678000A)},
                         Bytes(30, '.'));
    ASSERT_EQ(w2.rc, 0);
    EXPECT_EQ(w2.lengths, (std::vector<int32_t>{10, 10, 10}));
    EXPECT_EQ(Bytes(w2.data.begin() + 10, w2.data.end()), text(".....\x12\x34........\x56\x78..."));

    // w = 4 at position 1: the zone of byte 3 goes to bytes 1 and 2.
    Rebuild w4 = rebuild({word(field(1, 4) | at(1) | 6), word(0x573F210A)}, Bytes(16, '.'));
    ASSERT_EQ(w4.rc, 0);
    EXPECT_EQ(Bytes(w4.data.begin() + 6, w4.data.end()), bytes({'.', 0x35, 0x37, 0x3F, 0x21, '.', '.', '.', '.', '.'}));

    // w = 3, and a record too short keeps its whole entry.
    Rebuild w3 = rebuild({word(field(1, 3) | at(2) | 4), word(0xABCDEF06), word(0x11223304)}, Bytes(14, '.'));
    ASSERT_EQ(w3.rc, 0);
    EXPECT_EQ(Bytes(w3.data.begin() + 4, w3.data.begin() + 10), bytes({'.', '.', 0xAB, 0xCD, 0xEF, '.'}));
    EXPECT_EQ(w3.lengths[1], 6);
    EXPECT_EQ(w3.lengths[2], word(0x11223304));

    // Single bytes at a0, a0 + a1, a0 + a1 + a2 (field mode 2), inside only.
    const uint32_t singles = field(2) | 1u << 20 | 2u << 14 | 3u << 8;
    Rebuild s = rebuild({word(singles | 2), word(0x11223308), word(0x44556605)}, Bytes(15, '.'));
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(Bytes(s.data.begin() + 2, s.data.end()),
              bytes({'.', 0x11, '.', 0x22, '.', '.', 0x33, '.', '.', 0x44, '.', 0x55, '.'}));
    EXPECT_EQ(s.lengths, (std::vector<int32_t>{2, 8, 5}));
}

TEST(AdcRebuild, InvalidKinds)
{
    for (uint32_t k : {3u, 4u, 7u}) EXPECT_EQ(rebuild({word(kind(k) | 4)}, Bytes(4, 'a')).rc, ZK_ADC_DAMAGED) << k;
}

TEST(AdcRebuild, RunsFromNucdcmAdcOnlyForAFlagWord)
{
    Env env(nullptr, nullptr);
    Handle h;
    // A block with a flag word in its first length, made by hand: the
    // record-ends example with its lengths as coded planes, data raw.
    auto block = [&](const std::vector<int32_t> &lens, const Bytes &data, std::vector<int32_t> &out_lens,
                     Bytes &out_data) {
        Bytes sec = code(h, length_planes(lens));
        Bytes buf(26 + sec.size() + data.size());
        buf[5 + 0] = 0;
        buf[5 + 1] = static_cast<uint8_t>(data.size() >> 8);
        buf[5 + 2] = static_cast<uint8_t>(data.size());
        buf[24] = static_cast<uint8_t>(sec.size() >> 8);
        buf[25] = static_cast<uint8_t>(sec.size());
        std::copy(sec.begin(), sec.end(), buf.begin() + 26);
        std::copy(data.begin(), data.end(), buf.begin() + 26 + static_cast<ptrdiff_t>(sec.size()));
        std::vector<int32_t> area((ZK_ADC_DATA_OFFSET + ZK_ADC_DATA_BYTES) / 4, 0);
        const int32_t n = static_cast<int32_t>(lens.size());
        const int rc = nucdcm_adc(&h.slot, buf.data() + 26, static_cast<int32_t>(buf.size() - 26), area.data(), &n);
        out_lens.assign(area.begin(), area.begin() + n);
        const uint8_t *d = reinterpret_cast<const uint8_t *>(area.data()) + ZK_ADC_DATA_OFFSET;
        out_data.assign(d, d + data.size());
        return rc;
    };
    std::vector<int32_t> lens;
    Bytes data;
    EXPECT_EQ(block({word(kind(6) | 0x63), 0xEE, 0x79}, bytes({0x61, 0x62, 0xEE, 0x78, 0xEE}), lens, data), 0);
    EXPECT_EQ(lens, (std::vector<int32_t>{3, 0, 2}));
    EXPECT_EQ(data, text("abcxy"));
    // A field record too short keeps its upper bytes: the sizes do not add up.
    EXPECT_EQ(block({word(field(1, 3) | at(2) | 4), word(0x11223304)}, Bytes(8, '.'), lens, data),
              ZK_ADC_COUNT_MISMATCH);
    // Without a flag word the lengths are taken as they are.
    EXPECT_EQ(block({3, 0, 2}, text("abEEx"), lens, data), 0);
    EXPECT_EQ(data, text("abEEx"));
}
