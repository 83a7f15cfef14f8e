// The block buffer: both layouts, the budget rule for adding records, the
// end-of-rows descriptor, and handing records back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "container/zrkmod_buffer.h"

using zark::AddResult;
using zark::AdcLayout;
using zark::BlockBuffer;
using Bytes = std::vector<uint8_t>;

namespace {

// Fills n bytes with seed + 3*i, truncated to 8 bits (seed 1 gives 1, 4, 7, ...), so records built
// with different seeds differ and a mixed-up record fails the comparisons.
Bytes bytes(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
    return b;
}

} // namespace

TEST(BlockBufferLayout, MatrixLayout)
{
    for (uint32_t s : {2048u, 65536u, 2621440u}) {
        BlockBuffer b;
        ASSERT_TRUE(b.allocate_matrix(s, 255));
        EXPECT_EQ(b.layout(), zark::BufferLayout::Matrix);
        // The matrix layout is 4096 bytes of descriptors, then S bytes of rows, then a compressed
        // area of S + S/8. For S = 2048 that is 4096 + 2048 + 2304 = 8448 bytes.
        EXPECT_EQ(b.size_bytes(), 2 * size_t{s} + s / 8 + 4096);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(b.matrix()), b.data());
        EXPECT_EQ(b.rows(), b.data() + 4096);
        EXPECT_EQ(b.compressed_area(), b.data() + 4096 + s);
        EXPECT_EQ(b.compressed_capacity(), size_t{s} + s / 8);
        EXPECT_EQ(b.compressed_area() + b.compressed_capacity(), b.data() + b.size_bytes());
        EXPECT_EQ(b.length_array(), nullptr);
        EXPECT_EQ(b.space_left(), int64_t{s} - 7);
        bool zero = true;
        // Samples every 97th byte to check that a new allocation comes back zeroed.
        for (size_t i = 0; i < b.size_bytes(); i += 97) zero &= b.data()[i] == 0;
        EXPECT_TRUE(zero);
    }
}

TEST(BlockBufferLayout, AdcLayout)
{
    BlockBuffer b;
    ASSERT_TRUE(b.allocate_adc(4095));
    // The compressed area starts 26 prefix bytes after the envelope prefix (82158 + 26 = 82184)
    // and runs to the buffer's end: 82184 + 102656 = 184840.
    EXPECT_EQ(b.size_bytes(), 184840u);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(b.length_array()), b.data());
    EXPECT_EQ(b.data_area(), b.data() + 16384);
    EXPECT_EQ(b.envelope_prefix(), b.data() + 82158);
    EXPECT_EQ(b.envelope_prefix() + AdcLayout::kEnvelopePrefixBytes, b.compressed_area());
    EXPECT_EQ(b.compressed_area(), b.data() + 82184);
    EXPECT_EQ(b.compressed_capacity(), 102656u);
    EXPECT_EQ(b.matrix(), nullptr);
    EXPECT_EQ(b.space_left(), 65536);
}

TEST(BlockBufferMatrix, LongestRecordsOfABlockSize)
{
    struct Case { uint32_t s, len; AddResult result; };
    // Below 65536 the budget S - 7 is the only limit. At 65536 a record over 32764 bytes is
    // TooLongAbsolute, but one also over the budget 65529 reports TooLong instead.
    const Case cases[] = {
        {2048, 2041, AddResult::Added},     {2048, 2042, AddResult::TooLong},
        {32768, 32761, AddResult::Added},   {32768, 32762, AddResult::TooLong},
        {65536, 32764, AddResult::Added},   {65536, 32765, AddResult::TooLongAbsolute},
        {65536, 65529, AddResult::TooLongAbsolute}, {65536, 65530, AddResult::TooLong},
    };
    for (const auto &c : cases) {
        BlockBuffer b;
        ASSERT_TRUE(b.allocate_matrix(c.s, 255));
        EXPECT_EQ(b.add_record(bytes(c.len)), c.result) << c.s << " " << c.len;
        EXPECT_EQ(b.record_count(), c.result == AddResult::Added ? 1u : 0u);
    }
}

TEST(BlockBufferMatrix, BudgetRuleAndRows)
{
    BlockBuffer b;
    ASSERT_TRUE(b.allocate_matrix(2048, 255));
    // A first record of S - 7 bytes is taken; the next one starts a new block.
    ASSERT_EQ(b.add_record(bytes(2041)), AddResult::Added);
    // Each record costs its length plus 7, so after 2041 bytes not even an empty record fits.
    EXPECT_EQ(b.add_record(bytes(0)), AddResult::BlockFull);
    b.start_block();
    // Copy of the rows before the new block, to show that the new records leave their row headers
    // as they were.
    const Bytes earlier(b.rows(), b.rows() + 2048);
    // Records of 100 bytes cost 107 of the 2041: 19 fit (the 20th would
    // need 103 below the 8 left).
    int added = 0;
    while (b.add_record(bytes(100, static_cast<uint8_t>(added))) == AddResult::Added) ++added;
    // 19 records use 19 * 107 = 2033 bytes, leaving 8.
    EXPECT_EQ(added, 19);
    EXPECT_EQ(b.space_left(), 2041 - 19 * 107);
    b.finish_block();
    const RecordDescriptor *m = b.matrix();
    for (int i = 0; i < 19; ++i) {
        // Each row is a 4-byte header followed by the 100 record bytes.
        EXPECT_EQ(m[i].length, 104u);
        EXPECT_EQ(m[i].row, b.rows() + 104 * i); // rows back to back
        EXPECT_EQ(std::memcmp(m[i].row + 4, bytes(100, static_cast<uint8_t>(i)).data(), 100), 0);
        // The row header is left unfilled: it holds what the earlier block left.
        EXPECT_EQ(std::memcmp(m[i].row, earlier.data() + 104 * i, 4), 0);
    }
    // finish_block adds one descriptor past the last record, pointing at the end of the rows. Here
    // that is 19 * 104 = 1976, and 7 more bytes still fit before the compressed area at 2048.
    EXPECT_EQ(m[19].row, b.rows() + 104 * 19); // end of the last row
    EXPECT_LE(m[19].row + 7, b.compressed_area());

    // Record counts: the caller's limit, at most 255; 0 acts like 1.
    for (uint32_t maxrec : {0u, 1u, 3u, 1000u}) {
        BlockBuffer c;
        ASSERT_TRUE(c.allocate_matrix(65536, maxrec));
        uint32_t n = 0;
        while (c.add_record(Bytes{}) == AddResult::Added) ++n;
        // The record limit is clamped to 1..255.
        EXPECT_EQ(n, maxrec == 0 ? 1u : std::min(maxrec, 255u)) << maxrec;
    }
}

TEST(BlockBufferMatrix, HandsRecordsBack)
{
    BlockBuffer b;
    ASSERT_TRUE(b.allocate_matrix(4096, 255));
    const std::vector<Bytes> recs = {bytes(5), Bytes{}, bytes(300, 9)};
    for (const auto &r : recs) ASSERT_EQ(b.add_record(r), AddResult::Added);
    // begin_read sets how many descriptors are read. Once they are used up, next_record answers rc
    // -1.
    b.begin_read(3);
    for (const auto &r : recs) {
        ASSERT_TRUE(b.has_next());
        const zark::RecordView v = b.next_record();
        EXPECT_EQ(v.rc, 0);
        EXPECT_EQ(Bytes(v.bytes.begin(), v.bytes.end()), r);
    }
    EXPECT_FALSE(b.has_next());
    EXPECT_EQ(b.next_record().rc, -1);

    // Descriptors that do not describe a row inside the row area.
    struct Bad { uint32_t length; ptrdiff_t offset; };
    // Each bad descriptor has a length below the 4-byte header, runs past the 4096-byte row area,
    // or starts before it. Every one of them must give rc 60.
    const Bad bad[] = {{3, 0}, {4097, 0}, {8, 4092}, {8, -8}, {0x10008, 0}};
    for (const auto &x : bad) {
        b.matrix()[0].length = x.length;
        b.matrix()[0].row = b.rows() + x.offset;
        b.begin_read(1);
        EXPECT_EQ(b.next_record().rc, 60) << x.length << " " << x.offset;
    }
}

TEST(BlockBufferAdc, BudgetAndRecords)
{
    BlockBuffer b;
    ASSERT_TRUE(b.allocate_adc(4095));
    // In the adc layout one record may hold at most 65536 bytes, which is also the whole data
    // area.
    EXPECT_EQ(b.add_record(bytes(65537)), AddResult::TooLong);
    ASSERT_EQ(b.add_record(bytes(65536)), AddResult::Added);
    EXPECT_EQ(b.add_record(bytes(1)), AddResult::BlockFull);
    b.start_block();
    ASSERT_EQ(b.add_record(bytes(10)), AddResult::Added);
    ASSERT_EQ(b.add_record(Bytes{}), AddResult::Added);
    // 10 + 0 + 65526 = 65536 fills the data area exactly, so one more byte gives BlockFull.
    ASSERT_EQ(b.add_record(bytes(65526, 4)), AddResult::Added);
    EXPECT_EQ(b.add_record(bytes(1)), AddResult::BlockFull);
    EXPECT_EQ(b.data_bytes(), 65536u);
    EXPECT_EQ(b.length_array()[0], 10);
    EXPECT_EQ(b.length_array()[1], 0);
    EXPECT_EQ(b.length_array()[2], 65526);
    // Records lie back to back in the data area, each starting where the one before it ended.
    EXPECT_EQ(std::memcmp(b.data_area() + 10, bytes(65526, 4).data(), 65526), 0);

    b.begin_read(3);
    EXPECT_EQ(b.next_record().bytes.size(), 10u);
    EXPECT_EQ(b.next_record().bytes.size(), 0u);
    const zark::RecordView last = b.next_record();
    // next_record hands back a view into the data area rather than a copy.
    EXPECT_EQ(last.bytes.data(), b.data_area() + 10);
    EXPECT_EQ(last.bytes.size(), 65526u);

    // A negative length gives rc 25, and a length above 65536 gives rc 73.
    b.length_array()[0] = -1;
    b.length_array()[1] = 65537;
    b.begin_read(2);
    EXPECT_EQ(b.next_record().rc, 25);
    EXPECT_EQ(b.next_record().rc, 73);

    BlockBuffer c;
    ASSERT_TRUE(c.allocate_adc(100000));
    uint32_t n = 0;
    while (c.add_record(Bytes{}) == AddResult::Added) ++n;
    // Record counts above 4095 are capped at 4095.
    EXPECT_EQ(n, 4095u);
}

TEST(BlockBufferLifetime, MoveAndRelease)
{
    BlockBuffer a;
    ASSERT_TRUE(a.allocate_matrix(2048, 255));
    ASSERT_EQ(a.add_record(bytes(3)), AddResult::Added);
    uint8_t *data = a.data();
    BlockBuffer b = std::move(a);
    // The move hands the same allocation over to b.
    EXPECT_EQ(b.data(), data);
    EXPECT_EQ(b.record_count(), 1u);
    // Allocating again replaces the old buffer and resets the record count.
    ASSERT_TRUE(b.allocate_adc(10)); // a new layout replaces the old buffer
    EXPECT_EQ(b.layout(), zark::BufferLayout::Adc);
    EXPECT_EQ(b.record_count(), 0u);
    b.release();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.layout(), zark::BufferLayout::None);
    // After release no layout is set, so any record reports TooLong.
    EXPECT_EQ(b.add_record(bytes(1)), AddResult::TooLong);
}
