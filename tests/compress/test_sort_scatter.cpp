// Row ordering (trailing-repeat cut, stored order, header planes, column
// gathering) and the decoder's scatter (planes into descriptors, row
// placing, column walk).
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "nuc_test_util.h"

using namespace nuctest;

namespace {

// Fields unpacked from each sorted descriptor's length word: the cut in the low 16 bits, the
// position in bits 16 to 23 and the repeats in the top byte. restore_order starts at -9 so an
// unset flag shows.
struct Sorted {
    int32_t restore_order = -9;
    std::vector<uint32_t> positions, repeats, cuts;
    std::vector<size_t> order; // record index of each stored row
};

// zrksort over records laid out in a block buffer; also checks that the
// matrix is left exactly as it was and that the distances fit the rows.
Sorted sort_records(const std::vector<Bytes> &records)
{
    zark::BlockBuffer buf;
    EXPECT_TRUE(buf.allocate_matrix(65536, 255));
    for (const auto &r : records) EXPECT_EQ(buf.add_record(r), zark::AddResult::Added);
    buf.finish_block();
    // A snapshot of the whole buffer, to prove zrksort reads the matrix without changing it.
    const Bytes before(buf.data(), buf.data() + buf.size_bytes());
    RecordDescriptor sorted[256];
    int32_t distances[256];
    Sorted s;
    const int32_t n = static_cast<int32_t>(records.size());
    // zrksort fills a sorted copy of the descriptors, the row distances between neighbours in
    // stored order and the restore-order flag.
    zrksort(buf.matrix(), n, sorted, distances, &s.restore_order);
    EXPECT_EQ(std::memcmp(before.data(), buf.data(), before.size()), 0);
    for (int32_t i = 0; i < n; ++i) {
        s.cuts.push_back(sorted[i].length & 0xFFFF);
        s.positions.push_back((sorted[i].length >> 16) & 0xFF);
        s.repeats.push_back(sorted[i].length >> 24);
        // This is first the row's offset from record 0's row; the loop below turns it into a
        // record index.
        s.order.push_back(static_cast<size_t>(sorted[i].row - buf.matrix()[0].row));
        if (i + 1 < n) {
            EXPECT_EQ(distances[i], sorted[i + 1].row - sorted[i].row);
        }
    }
    // Turn row offsets into record indices.
    for (auto &o : s.order)
        for (int32_t k = 0; k < n; ++k)
            if (buf.matrix()[k].row - buf.matrix()[0].row == static_cast<ptrdiff_t>(o)) {
                o = static_cast<size_t>(k);
                break;
            }
    return s;
}

} // namespace

TEST(TrailingRepeatCut, Table)
{
    struct Case { Bytes record; uint32_t repeats, cut; };
    // The repeats are the trailing run minus its first byte, capped at 254, and the cut is 4 plus
    // the length minus the repeats. So 300 'e' give 254 repeats and 4 + 300 - 254 = 50, and
    // 'abbbbcc' has 1 repeat and cut 10 because only the last run counts.
    const Case cases[] = {
        {{}, 0, 4},
        {text("a"), 0, 5},
        {text("ab"), 0, 6},
        {text("aa"), 1, 5},
        {text("abcc"), 1, 7},
        {Bytes(254, 'e'), 253, 5},
        {Bytes(255, 'e'), 254, 5},
        {Bytes(256, 'e'), 254, 6},
        {Bytes(300, 'e'), 254, 50},
        {concat({text("x"), Bytes(255, 'e')}), 254, 6},
        {concat({text("x"), Bytes(256, 'e')}), 254, 7},
        {text("abbbbcc"), 1, 10},
    };
    for (const auto &c : cases) {
        // Two equal records keep record order and show the cut as it is.
        const Sorted s = sort_records({c.record, c.record});
        EXPECT_EQ(s.restore_order, 0);
        EXPECT_EQ(s.repeats, (std::vector<uint32_t>{c.repeats, c.repeats})) << c.record.size();
        EXPECT_EQ(s.cuts, (std::vector<uint32_t>{c.cut, c.cut})) << c.record.size();
    }
}

TEST(StoredOrder, Cases)
{
    const Bytes long100 = concat({Bytes(98, 'k'), text("yz")});
    const Bytes long300 = concat({Bytes(298, 'k'), text("yz")});
    struct Case {
        const char *what;
        std::vector<Bytes> records;
        int32_t restore_order;
        std::vector<uint32_t> positions;
    };
    // The position is the 1-based record index of each stored row when restore_order is 1, and 0
    // for every row when stored order equals record order.
    const Case cases[] = {
        {"last bytes decide", {text("aa"), text("bb")}, 1, {2, 1}},
        {"identical records", {text("abc"), text("abc")}, 0, {0, 0}},
        {"only the middle differs", {text("axb"), text("ayb"), text("azb")}, 0, {0, 0, 0}},
        {"first bytes decide", {text("abc"), text("xbc"), text("mbc")}, 1, {2, 3, 1}},
        {"already in order", {text("abcd"), text("abc"), text("ab")}, 1, {1, 2, 3}},
        {"last then first byte", {text("a1"), text("b2"), text("c1")}, 1, {2, 3, 1}},
        {"spread 98: first byte", {text("z1"), text("a1"), long100}, 1, {3, 1, 2}},
        {"spread 298: later record", {text("z1"), text("a1"), long300}, 1, {3, 2, 1}},
        {"empty rows and a tie", {{}, text("q"), {}, text("qq")}, 1, {4, 2, 3, 1}},
        {"all empty", {{}, {}, {}}, 0, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        const Sorted s = sort_records(c.records);
        EXPECT_EQ(s.restore_order, c.restore_order) << c.what;
        EXPECT_EQ(s.positions, c.positions) << c.what;
        if (c.restore_order == 1) {
            // With restore order on, each stored row's position names its own record.
            for (size_t i = 0; i < s.order.size(); ++i) EXPECT_EQ(s.order[i] + 1, s.positions[i]) << c.what;
        }
        // Cuts never grow along the stored order.
        for (size_t i = 1; i < s.cuts.size(); ++i) EXPECT_GE(s.cuts[i - 1], s.cuts[i]) << c.what;
    }
    EXPECT_EQ(sort_records({text("aa"), text("bb")}).repeats, (std::vector<uint32_t>{1, 1}));
}

TEST(StoredOrder, FullBlockIsAPermutation)
{
    std::mt19937 g(11);
    std::vector<Bytes> recs;
    for (int i = 0; i < 255; ++i) recs.push_back(biased_bytes(g, g() % 60, 1));
    const Sorted s = sort_records(recs);
    // Sorted positions must be exactly 1 to 255, so each record is stored once.
    std::vector<uint32_t> p = s.positions;
    std::sort(p.begin(), p.end());
    std::vector<uint32_t> want(255);
    std::iota(want.begin(), want.end(), 1u);
    EXPECT_EQ(p, want);
}

TEST(HeaderPlanesAndColumns, Routines)
{
    RecordDescriptor sorted[3] = {};
    sorted[0].length = 0x0201'0107; // cut 0x0107, position 1, repeats 2
    sorted[1].length = 0x0003'0005;
    sorted[2].length = 0xFE02'0005;
    uint8_t planes[13];
    std::memset(planes, 0xEE, sizeof planes);
    zrkkmt(planes, sorted, 3);
    // Four planes of n bytes: high bytes of the cuts, low bytes of the cuts, positions, then
    // repeats. The thirteenth byte keeps its filler.
    EXPECT_EQ(to_hex(Bytes(planes, planes + 13)), "01 00 00 07 05 05 01 03 02 02 00 FE EE");
    std::memset(planes, 0xEE, sizeof planes);
    for (int32_t bad : {0, -1, 256}) zrkkmt(planes, sorted, bad);
    EXPECT_EQ(planes[0], 0xEE);

    // Three rows at offsets 0, 40 and 100; gather 8 bytes from column 10.
    Bytes rows(200);
    // Each byte holds its own offset, so a gathered byte shows where it came from.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
    // The distances step from one row to the next, putting the rows at 0, 40 and 100.
    const int32_t distances[2] = {40, 60};
    uint8_t slices[24];
    // The pointer is column 9 of the last row (offset 109). zrkklsp walks back by the distances to
    // the first row and copies 8 bytes of each row into consecutive slices.
    zrkklsp(slices, rows.data() + 100 + 9, distances, 3);
    EXPECT_EQ(slices[0], 9);
    EXPECT_EQ(slices[8 + 7], 40 + 9 + 7);
    EXPECT_EQ(slices[16 + 3], 100 + 9 + 3);
    uint8_t col[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Byte 2 of each 8-byte slice: 0x0B = 9 + 2, 0x33 = 40 + 11, 0x6F = 100 + 11; the fourth byte
    // stays 0xEE.
    zrkkcol(col, slices + 2, 3);
    EXPECT_EQ(to_hex(Bytes(col, col + 4)), "0B 33 6F EE");
    // Bad counts touch neither the slices nor the column.
    for (int32_t bad : {0, -5, 256}) {
        zrkklsp(slices, nullptr, distances, bad);
        zrkkcol(col, slices, bad);
    }
    EXPECT_EQ(col[3], 0xEE);
}

TEST(Scatter, Routines)
{
    RecordDescriptor m[3] = {};
    uint8_t marker[3];
    for (int i = 0; i < 3; ++i) m[i].row = marker + i;
    const Bytes planes = hex("00 00 01 09 09 05 01 02 03 00 03 00");
    // zrkdspi reverses zrkkmt's layout. Row 1 takes cut 9, position 2 and repeats 3, giving
    // 0x0302'0009, and the row pointers stay as they were.
    zrkdspi(m, planes.data(), 3);
    EXPECT_EQ(m[0].length, 0x0001'0009u);
    EXPECT_EQ(m[1].length, 0x0302'0009u);
    EXPECT_EQ(m[2].length, 0x0003'0105u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m[i].row, marker + i);
    zrkdspi(m, planes.data(), 0);
    zrkdspi(m, planes.data(), 256);
    EXPECT_EQ(m[2].length, 0x0003'0105u);

    Bytes rows(40, 0);
    const uint16_t widths[2] = {12, 20};
    // The pointer is column 5 of the last row. Subtracting the widths 12 and 20 finds the first
    // row at 0, so the bytes land at 5, 17 and 37 in row order.
    zrkdspp(rows.data() + 32 + 5, hex("AA BB CC").data(), widths, 3);
    EXPECT_EQ(rows[5], 0xAA);
    EXPECT_EQ(rows[12 + 5], 0xBB);
    EXPECT_EQ(rows[32 + 5], 0xCC);
    zrkdspp(rows.data() + 1, hex("DD").data(), nullptr, 1); // reads no width
    EXPECT_EQ(rows[1], 0xDD);
}

TEST(Scatter, RowPlacingThroughWholeBlocks)
{
    Nuc nuc(ZK_OPEN_READ, ZK_METHOD_CX8, ZK_CHARSET_ASCII);
    zark::BlockBuffer buf;
    ASSERT_TRUE(buf.allocate_matrix(4096, 255));
    // Decodes the block made of the given segments.
    auto decode = [&](std::initializer_list<Bytes> segments, int32_t n, int32_t ro) {
        // The first segment carries the 4n header planes in zrkkmt's layout, and the next one the
        // column bytes.
        const Bytes block = concat(segments);
        std::memset(buf.rows(), 0x77, 4096);
        std::memcpy(buf.compressed_area(), block.data(), block.size());
        int32_t rc = 0, len = static_cast<int32_t>(block.size());
        nucdcm(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
        return rc;
    };
    auto offset = [&](int i) { return buf.matrix()[i].row - buf.rows(); };
    // A record spans row + 4 to row + length, so the length word counts 4 bytes before the data.
    auto record = [&](int i) {
        const RecordDescriptor &d = buf.matrix()[i];
        return Bytes(d.row + 4, d.row + d.length);
    };

    // Cut row lengths 7 and 5: widths 8 and 8; one segment of 4 bytes
    // (column 5 of both rows, then columns 6 and 7 of the first).
    ASSERT_EQ(decode({segment(hex("00 00 07 05 00 00 00 00")), segment(text("abcd"))}, 2, 0), 0);
    // The width is cut plus repeats rounded up to a multiple of 4, so 7 and 5 both give 8.
    EXPECT_EQ(offset(1) - offset(0), 8);
    EXPECT_EQ(record(0), text("acd"));
    EXPECT_EQ(record(1), text("b"));

    // Cut row lengths 9, 9, 6 with 0, 3, 0 repeats: widths 12, 12, 8;
    // columns 5 and 6 take 3 bytes, 7 to 9 take 2 (12 bytes).
    ASSERT_EQ(decode({segment(hex("00 00 00 09 09 06 00 00 00 00 03 00")), segment(text("ABCDEFGHIJKL"))}, 3, 0), 0);
    // Columns go across the rows still open. Columns 5 and 6 give ABC and DEF, then row 2 ends at
    // cut 6 and columns 7 to 9 give GH, IJ and KL; row 1 then repeats its last byte 3 times.
    EXPECT_EQ(offset(0), 0);
    EXPECT_EQ(offset(1), 12);
    EXPECT_EQ(offset(2), 24);
    EXPECT_EQ(record(0), text("ADGIK"));
    EXPECT_EQ(record(1), text("BEHJLLLL"));
    EXPECT_EQ(record(2), text("CF"));

    // Widths 12, 8 and 260 (cut 9; cut 8; cut 5 with 254 repeats).
    ASSERT_EQ(decode({segment(hex("00 00 00 09 08 05 00 00 00 00 00 FE")), segment(text("abcdefghij"))}, 3, 0), 0);
    EXPECT_EQ(offset(1), 12);
    EXPECT_EQ(offset(2), 20);
    // Cut 5 plus 254 repeats is 259, rounded to 260. The record is its one data byte c followed by
    // 254 copies.
    EXPECT_EQ(record(2), Bytes(255, 'c'));

    // Equal cut row lengths are fine; all-empty rows read no segment even
    // when the block holds more bytes.
    ASSERT_EQ(decode({segment(hex("00 00 06 06 01 02 00 00")), segment(text("abcd"))}, 2, 1), 0);
    // Column 5 gives a and b and column 6 gives c and d, so record 0 reads ac.
    EXPECT_EQ(record(0), text("ac"));
    // Cut 4 on both rows means no data bytes, so the trailing FF FF FF are never decoded.
    ASSERT_EQ(decode({segment(hex("00 00 04 04 02 01 00 00")), hex("FF FF FF")}, 2, 1), 0);
    EXPECT_EQ(record(0), Bytes{});
    EXPECT_EQ(record(1), Bytes{});
}
