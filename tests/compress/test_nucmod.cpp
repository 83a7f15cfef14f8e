// Method interface: nucopn's checks, the coders and tables it installs, the
// handle checks of every call, and nuccls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "compress/nucmod_tables.h"
#include "nuc_test_util.h"

using namespace nuctest;

namespace {

int32_t open_rc(int32_t mode, int32_t method, int32_t charset, void **slot)
{
    // rc starts at -2 so a call that leaves it unset cannot pass as success; show is 0.
    int32_t rc = -2, show = 0;
    nucopn(slot, &rc, &mode, &method, &charset, &show);
    return rc;
}

bool all_zero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

} // namespace

TEST(Nucopn, ChecksComeInOrderAndLeaveTheSlot)
{
    // Mode is checked before method, and method before charset. {4, 5, 7} has all three wrong and
    // gives 20, and {0, 5, 2} gives 22 though its charset is wrong too. Mode 3 passes, so {3, 3,
    // 1} fails on its method.
    struct Case { int32_t mode, method, charset, rc; };
    const Case cases[] = {
        {4, 5, 7, 20}, {-1, 0, 1, 20}, {0, 5, 2, 22}, {0, -1, 1, 22}, {3, 3, 1, 22},
        {0, 1, 2, 26}, {1, 0, -1, 26},
    };
    for (const auto &c : cases) {
        int marker = 0;
        // The slot starts as a marker's address, and a failed open must leave it there.
        void *slot = &marker;
        EXPECT_EQ(open_rc(c.mode, c.method, c.charset, &slot), c.rc);
        EXPECT_EQ(slot, &marker);
    }
}

TEST(Nucopn, InstallsTheCodersOfMethodAndDirection)
{
    struct Case {
        int32_t mode, method, charset;
        NucBlockDecoder bdec;
        NucSegmentDecoder sdec;
        NucBlockEncoder benc;
        NucSegmentEncoder senc;
        int32_t blank, zero;
    };
    // Mode 0 installs only decoders, mode 1 only encoders, and modes 2 and 3 both. cx8 and vr8
    // share the nudcx8 and nuccx8 block coders, cx7 picks its segment decoder by charset, and
    // blank and digit-zero codes are set only along with a cx8 or cx7 decoder.
    const Case cases[] = {
        {0, 0, 1, nudcx8, rldcx8, nullptr, nullptr, 0x20, 0x30},
        {0, 0, 0, nudcx8, rldcx8, nullptr, nullptr, 0x40, 0xF0},
        {1, 0, 1, nullptr, nullptr, nuccx8, rlccx8, 0, 0},
        {2, 0, 0, nudcx8, rldcx8, nuccx8, rlccx8, 0x40, 0xF0},
        {0, 1, 1, nudcx7, rldcx7a, nullptr, nullptr, 0x20, 0x30},
        {0, 1, 0, nudcx7, rldcx7e, nullptr, nullptr, 0x40, 0xF0},
        {3, 1, 0, nudcx7, rldcx7e, nuccx7, rlccx7, 0x40, 0xF0},
        {1, 1, 1, nullptr, nullptr, nuccx7, rlccx7, 0, 0},
        {0, 2, 1, nudcx8, rldvr8, nullptr, nullptr, 0, 0},
        {0, 2, 0, nudcx8, rldvr8, nullptr, nullptr, 0, 0},
        {3, 2, 1, nudcx8, rldvr8, nuccx8, rlcvr8, 0, 0},
        {1, 2, 0, nullptr, nullptr, nuccx8, rlcvr8, 0, 0},
    };
    for (const auto &c : cases) {
        // Show level 0x103 is stored as 3, its low byte.
        Nuc nuc(c.mode, c.method, c.charset, 0x103);
        ASSERT_EQ(nuc.rc, 0);
        const NucControl *n = nuc.ctl();
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.method << "/" << c.charset);
        EXPECT_EQ(n->self, n);
        EXPECT_EQ(n->charset, c.charset);
        EXPECT_EQ(n->method, c.method);
        EXPECT_EQ(n->open_mode, c.mode);
        EXPECT_EQ(n->show_level, 3);
        EXPECT_EQ(n->block_decoder, c.bdec);
        EXPECT_EQ(n->segment_decoder, c.sdec);
        EXPECT_EQ(n->block_encoder, c.benc);
        EXPECT_EQ(n->segment_encoder, c.senc);
        EXPECT_EQ(n->blank_code, c.blank);
        EXPECT_EQ(n->digit_zero_code, c.zero);
    }
}

TEST(Nucopn, BuildsTheCodeTables)
{
    // cx8: the run-code table of the character set; nothing else.
    for (int32_t charset : {0, 1}) {
        Nuc nuc(ZK_OPEN_UPDATE, ZK_METHOD_CX8, charset);
        const uint8_t *t = nuc.ctl()->encoder_tables;
        const uint8_t blank = charset ? 0x20 : 0x40, zero = charset ? 0x30 : 0xF0;
        for (int b = 0; b < 256; ++b) {
            // Byte 0 maps to 0x80, the blank to 0xA0, digit zero to 0xC0 and every other byte to
            // 0xE0, the run lead bytes the segment encoder emits.
            const uint8_t want = b == 0 ? 0x80 : b == blank ? 0xA0 : b == zero ? 0xC0 : 0xE0;
            EXPECT_EQ(t[b], want) << b;
        }
        // Past the 256 entries the encoder area stays zero, and cx8 builds no decoder tables even
        // in update mode.
        EXPECT_TRUE(all_zero(t + 256, ZK_NUC_ENCODER_TABLE_BYTES - 256));
        EXPECT_TRUE(all_zero(nuc.ctl()->decoder_tables, ZK_NUC_DECODER_TABLE_BYTES));
    }
    // cx7 and vr8: the areas hold what their table builders make, and only
    // the side that was opened is built.
    for (int32_t charset : {0, 1}) {
        uint8_t enc7[ZK_NUC_ENCODER_TABLE_BYTES] = {}, dec7[ZK_NUC_DECODER_TABLE_BYTES] = {};
        uint8_t enc8[ZK_NUC_ENCODER_TABLE_BYTES] = {}, dec8[ZK_NUC_DECODER_TABLE_BYTES] = {};
        // Reference tables come straight from the builders, to compare byte for byte with what
        // nucopn installed.
        zark::nuc::build_cx7_encoder_tables(charset, enc7);
        zark::nuc::build_cx7_decoder_tables(charset, dec7);
        zark::nuc::build_vr8_encoder_tables(charset, enc8);
        zark::nuc::build_vr8_decoder_tables(charset, dec8);
        Nuc cx7(ZK_OPEN_UPDATE, ZK_METHOD_CX7, charset);
        EXPECT_EQ(std::memcmp(cx7.ctl()->encoder_tables, enc7, sizeof enc7), 0);
        EXPECT_EQ(std::memcmp(cx7.ctl()->decoder_tables, dec7, sizeof dec7), 0);
        Nuc vr8(ZK_OPEN_UPDATE, ZK_METHOD_VR8, charset);
        EXPECT_EQ(std::memcmp(vr8.ctl()->encoder_tables, enc8, sizeof enc8), 0);
        EXPECT_EQ(std::memcmp(vr8.ctl()->decoder_tables, dec8, sizeof dec8), 0);
        // A read handle builds no encoder tables, and a write handle builds no decoder tables.
        Nuc vr8r(ZK_OPEN_READ, ZK_METHOD_VR8, charset);
        EXPECT_TRUE(all_zero(vr8r.ctl()->encoder_tables, ZK_NUC_ENCODER_TABLE_BYTES));
        Nuc cx7w(ZK_OPEN_WRITE, ZK_METHOD_CX7, charset);
        EXPECT_TRUE(all_zero(cx7w.ctl()->decoder_tables, ZK_NUC_DECODER_TABLE_BYTES));
    }
}

TEST(Nuccls, CloseTimeFollowsTheShowLevel)
{
    for (int32_t show : {0, 3, 0x100}) {
        void *slot = nullptr;
        int32_t rc = -2, mode = 1, method = 0, charset = 1;
        nucopn(&slot, &rc, &mode, &method, &charset, &show);
        ASSERT_EQ(rc, 0);
        int32_t t = 4711;
        nuccls(&slot, &rc, &t);
        EXPECT_EQ(rc, 0);
        // The time is set to 0 when the low byte of show is 0 and left as passed otherwise; 0x100
        // counts as 0.
        EXPECT_EQ(t, (show & 0xFF) == 0 ? 0 : 4711) << show;
    }
}

TEST(MethodCalls, BadHandleGivesMinusOneAndTouchesNothing)
{
    // An empty slot, and a block whose self field is not its own address.
    auto *fake = static_cast<NucControl *>(std::calloc(1, sizeof(NucControl)));
    Nuc real(ZK_OPEN_UPDATE, ZK_METHOD_CX8, ZK_CHARSET_ASCII);
    *fake = *real.ctl();
    // A byte copy of a real block whose self field points at the original, so the check that self
    // equals the block's own address rejects it.
    fake->self = real.ctl();
    void *empty = nullptr;
    void *wrong = fake;
    zark::BlockBuffer buf;
    ASSERT_TRUE(buf.allocate_matrix(2048, 255));
    ASSERT_EQ(buf.add_record(text("abc")), zark::AddResult::Added);
    buf.finish_block();
    for (void **slot : {&empty, &wrong}) {
        // Every output starts at a known value, so the checks below prove the calls leave len, ro
        // and t alone.
        int32_t rc = 0, len = 99, ro = 1, n = 1, t = 5;
        nuccmp(slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(len, 99);
        EXPECT_EQ(ro, 1);
        rc = 0;
        nucdcm(slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
        EXPECT_EQ(rc, -1);
        rc = 0;
        nuccls(slot, &rc, &t);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(t, 5);
    }
    // No call wrote into the compressed area.
    EXPECT_TRUE(all_zero(buf.compressed_area(), 16));
    std::free(fake);
}

TEST(MethodCalls, DirectionAndCountsAreChecked)
{
    zark::BlockBuffer buf;
    ASSERT_TRUE(buf.allocate_matrix(2048, 255));
    ASSERT_EQ(buf.add_record(text("abc")), zark::AddResult::Added);
    buf.finish_block();
    int32_t rc, len = 0, ro = 1, n = 1;

    Nuc reader(ZK_OPEN_READ, ZK_METHOD_CX8, ZK_CHARSET_ASCII);
    rc = 0;
    // A read handle cannot compress.
    nuccmp(&reader.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    EXPECT_EQ(rc, -1);

    Nuc writer(ZK_OPEN_WRITE, ZK_METHOD_CX8, ZK_CHARSET_ASCII);
    // Record counts outside 1 to 255 are refused.
    for (int32_t bad : {0, -1, 256}) {
        rc = 0;
        nuccmp(&writer.slot, &rc, &len, buf.compressed_area(), &ro, &bad, buf.matrix());
        EXPECT_EQ(rc, -1) << bad;
    }
    // The same writer with a valid count succeeds, so the failures above came from the count
    // alone.
    nuccmp(&writer.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    EXPECT_EQ(rc, 0);
    rc = 0;
    // A write handle cannot decompress.
    nucdcm(&writer.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    EXPECT_EQ(rc, -1);

    // A row length below 4 is no row.
    buf.matrix()[0].length = 3;
    // A descriptor length includes the 4 bytes before the record data, as the record views in the
    // scatter tests show, so 3 is shorter than any row.
    nuccmp(&writer.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    EXPECT_EQ(rc, -1);
    zarknuc();
}
