// Block elements in the file: header bytes, piece lengths, where a block
// header may begin, blocks that end with a record, adc header bytes and
// the empty envelope, printable piece limits and the blocks cmpput
// refuses.
#include <gtest/gtest.h>

#include "cmp_test_util.h"

using namespace cmptest;

namespace {

Options small_binary(int32_t recsize = 80, int32_t mode = 0)
{
    Options o;
    o.mode = mode;
    o.recsize = recsize;
    o.headers = 0;
    return o;
}


// A synthetic adc block of d bytes (the container does not look into it;
// its length-section size, P[24..25], left 0).
Bytes adc_block(std::mt19937 &rng, std::size_t d) { return random_bytes(rng, d); }

uint32_t be32_of(const Bytes &b, std::size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Three ASCII length letters of v.
std::string letters(uint32_t v)
{
    return {static_cast<char>('A' + (v >> 8 & 15)), static_cast<char>('A' + (v >> 4 & 15)),
            static_cast<char>('A' + (v & 15))};
}

// A printable physical record (a text line) around the payload.
std::string printable_record(const std::string &payload)
{
    const std::string l = letters(static_cast<uint32_t>(payload.size()));
    return l + payload + l[2] + "\n";
}

} // namespace

TEST(CmpBlock, HeaderBytesAndPieceLengths)
{
    std::mt19937 rng(1);
    const std::string path = fiotest::scratch("hb");
    const Bytes one = segments(rng, {126});
    const Bytes two = segments(rng, {127, 5});
    {
        Writer w(path, small_binary(512));
        ASSERT_EQ(w.put(one, 1), 0);
        ASSERT_EQ(w.put(two, 2, 0), 0);
        ASSERT_EQ(w.put(two, 2, 1), 0);
    }
    const Bytes p = payloads(path);
    // One record: flag | 0x04, byte 1, no count; a piece of 126 has one length byte.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 5), (Bytes{0x00, 0x02, 0x8E, 0x08, 0x7E}));
    // Two records: the count byte; 127 has the two length bytes 0x80 0x7F.
    const std::size_t at = 5 + 126;
    EXPECT_EQ(Bytes(p.begin() + at, p.begin() + at + 7), (Bytes{0x00, 0x03, 0x8A, 0x08, 0x02, 0x80, 0x7F}));
    const std::size_t at2 = at + 5 + 2 + 127 + 1 + 5;
    EXPECT_EQ(Bytes(p.begin() + at2, p.begin() + at2 + 5), (Bytes{0x00, 0x03, 0x8A, 0x88, 0x02})); // restore order

    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    GotBlock b = r.block();
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.restore, 0);
    EXPECT_EQ(b.block, one);
    ASSERT_EQ(r.next().rc, 0);
    b = r.block();
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.restore, 0);
    EXPECT_EQ(b.block, two);
    ASSERT_EQ(r.next().rc, 0);
    EXPECT_EQ(r.block().restore, 1);
}

TEST(CmpBlock, BlockHeaderNeverSpansTwoRecords)
{
    std::mt19937 rng(2);
    // After an empty-named header element (34 bytes) 40 payload bytes are
    // left in an 80-byte record; a first block of one piece leaves h + 2 = 4
    // or h + 1 = 3 of them for the second block's header.
    for (const int32_t left : {4, 3}) {
        const std::string path = fiotest::scratch("span");
        Header h;
        h.name = "";
        const Bytes first = segments(rng, {40 - 5 - left});
        const Bytes second = segments(rng, {50});
        {
            Writer w(path, small_binary());
            ASSERT_EQ(w.phd(h), 0);
            ASSERT_EQ(w.c->Remaining, 40);
            ASSERT_EQ(w.put(first, 1), 0);
            ASSERT_EQ(w.c->Remaining, left);
            ASSERT_EQ(w.put(second, 1), 0);
        }
        const auto recs = physical_records(path);
        ASSERT_EQ(recs.size(), 2u);
        if (left == 4) { // the header fills the record; its data follows
            EXPECT_EQ(Bytes(recs[0].end() - 6, recs[0].end() - 2), (Bytes{0x00, 0x02, 0x8E, 0x08}));
            EXPECT_EQ(recs[1][3], 0x00); // no element begins in the second record
            EXPECT_EQ(recs[1][4], 50);
        } else { // padded, and the header opens the next record
            EXPECT_EQ(Bytes(recs[0].end() - 5, recs[0].end() - 2), (Bytes{0x00, 0x00, 0x00}));
            EXPECT_EQ(recs[1][3], 0x04);
            EXPECT_EQ(Bytes(recs[1].begin() + 4, recs[1].begin() + 8), (Bytes{0x00, 0x02, 0x8E, 0x08}));
        }
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        ASSERT_EQ(r.next().rc, 0);
        EXPECT_EQ(r.block().block, first);
        ASSERT_EQ(r.next().rc, 0);
        EXPECT_EQ(r.block().block, second);
        EXPECT_EQ(r.next().rc, ZK_RC_EOF);
    }
}

TEST(CmpBlock, BlockEndingWithARecord)
{
    std::mt19937 rng(3);
    const std::string path = fiotest::scratch("end");
    const Bytes exact = segments(rng, {74 - 5});
    {
        Writer w(path, small_binary());
        ASSERT_EQ(w.put(exact, 1), 0);
        EXPECT_EQ(w.c->Remaining, w.c->PayloadCapacity); // written at once
        EXPECT_EQ(w.c->PhysicalRecords, 1);
        ASSERT_EQ(w.put(exact, 1), 0);
    }
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1][3], 0x04); // the next element starts a new record
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    EXPECT_EQ(r.block().block, exact);
    ASSERT_EQ(r.next().rc, 0);
    EXPECT_EQ(r.block().block, exact);
}

TEST(CmpBlock, AdcHeaderBytes)
{
    std::mt19937 rng(4);
    struct Case {
        int32_t mode;
        const char *password;
        int32_t count;
        Bytes header;
    };
    const Case cases[] = {
        {0x03, "", 4095, {0x00, 0x03, 0x8A, 0x2F, 0xFF}},
        {0x23, "pw", 4095, {0x00, 0x04, 0x8A, 0x7F, 0xFF, 0x00}},
        {0x13, "pw", 300, {0x00, 0x03, 0x8A, 0x31, 0x2C}},
        {0x03, "", 1, {0x00, 0x02, 0x8E, 0x20}},
        {0x23, "pw", 1, {0x00, 0x03, 0x8E, 0x70, 0x00}},
    };
    for (const auto &k : cases) {
        const std::string path = fiotest::scratch("adchdr");
        const Bytes block = adc_block(rng, 300);
        {
            Options o = small_binary(512, k.mode);
            o.headers = k.mode == 0x03 ? 0 : 2;
            Writer w(path, o);
            if (*k.password != 0) {
                ASSERT_EQ(w.password(k.password), 0);
            }
            if (o.headers == 2) {
                ASSERT_EQ(w.phd(Header{}, 1), 0);
                ASSERT_EQ(w.puh({}), 0);
            }
            ASSERT_EQ(w.put(block, k.count), 0) << k.mode;
        }
        const Bytes p = payloads(path);
        auto at = std::search(p.begin(), p.end(), k.header.begin(), k.header.end());
        ASSERT_NE(at, p.end()) << k.mode << " " << k.count;
        // The envelope's length follows: D + 30 + K.
        const std::size_t len_at = static_cast<std::size_t>(at - p.begin()) + k.header.size();
        const uint32_t kk = k.mode == 0x03 ? 12 : k.mode == 0x13 ? 19 : 34;
        EXPECT_EQ(be32_of(p, len_at), 300 + 30 + kk);
        Reader r(path);
        if (*k.password != 0) {
            ASSERT_EQ(r.password(k.password), 0);
        }
        Element e = r.first;
        while (e.rc == 0 || e.rc == ZK_RC_EOF) {
            if (e.kind == ZK_ELEMENT_BLOCK) break;
            e = r.next();
        }
        ASSERT_EQ(e.kind, ZK_ELEMENT_BLOCK);
        const GotBlock b = r.block();
        ASSERT_EQ(b.rc, 0) << k.mode;
        EXPECT_EQ(b.count, k.count);
        EXPECT_EQ(b.block, block);
    }
}

TEST(CmpBlock, EmptyAdcBlock)
{
    const std::string path = fiotest::scratch("empty");
    {
        Writer w(path, small_binary(512, 3));
        ASSERT_EQ(w.put({}, 0, 0), 0);
    }
    const Bytes p = payloads(path);
    // Header 8A 20 with count 0, then an envelope of K + 34 = 46 bytes.
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 9), (Bytes{0x00, 0x03, 0x8A, 0x20, 0x00, 0x00, 0x00, 0x00, 42}));
    EXPECT_EQ(Bytes(p.begin() + 5 + 42, p.begin() + 5 + 46), (Bytes{'Z', 'A', 'R', 'K'}));
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    const GotBlock b = r.block();
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.count, 0);
    EXPECT_TRUE(b.block.empty());
}

TEST(CmpBlock, PrintablePieceLimit)
{
    std::mt19937 rng(5);
    Options o;
    o.mode = 1;
    o.recsize = 4000;
    o.fixlen = 0;
    o.headers = 0;
    o.framing = Framing::Stream;
    const std::string path = fiotest::scratch("p2520");
    {
        Writer w(path, o);
        ASSERT_EQ(w.put(segments(rng, {2520}, true), 1), 0);
        EXPECT_EQ(w.put(segments(rng, {2521}, true), 1), ZK_CMP_RC_PIECE_LONG); // refused, nothing written
    }
    {
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        const GotBlock b = r.block();
        EXPECT_EQ(b.rc, 0);
        EXPECT_EQ(b.block.size(), 2522u);
        EXPECT_EQ(r.next().rc, ZK_RC_EOF);
    }
    // Another writer's piece of 2521 bytes: 57.
    Bytes text = fiotest::read_file(path);
    text.resize(0);
    {
        Writer w(path, o);
        ASSERT_EQ(w.phd(Header{}), 0);
    }
    text = fiotest::read_file(path);
    const std::string piece = letters(2521) + std::string(2521, 'x') + letters(2521)[2];
    const std::string block = "bAAMIAAIAB      M" + piece;
    const std::string rec = printable_record(block);
    text.insert(text.end(), rec.begin(), rec.end());
    fiotest::write_file(path, text);
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    ASSERT_EQ(r.next().rc, 0);
    EXPECT_EQ(r.block().rc, ZK_CMP_RC_PIECE_LONG);
}

TEST(CmpBlock, RefusedBlocks)
{
    const std::string path = fiotest::scratch("refused");
    Writer w(path, small_binary());
    const Bytes zero = {0, 0};
    const Bytes past = {0, 9, 1, 2};
    const Bytes stub = {0};
    EXPECT_EQ(w.put(zero, 1), ZK_CMP_RC_BAD_BLOCK);
    EXPECT_EQ(w.put(past, 1), ZK_CMP_RC_BAD_BLOCK);
    EXPECT_EQ(w.put(stub, 1), ZK_CMP_RC_BAD_BLOCK);
    EXPECT_EQ(w.put({}, 256), ZK_RC_FAIL);
    EXPECT_EQ(w.put({}, -1), ZK_RC_FAIL);
    EXPECT_EQ(w.put(Bytes{0, 1, 7}, 1, 1, Bytes(2050)), ZK_RC_FAIL);
    EXPECT_EQ(w.c->PhysicalRecords, 0);
    EXPECT_EQ(w.c->Remaining, w.c->PayloadCapacity); // nothing written
    w.close();
    // A bitmap under AES has no place.
    Options o = small_binary(512, 0x23);
    o.headers = 2;
    Writer a(fiotest::scratch("aesmap"), o);
    ASSERT_EQ(a.password("pw"), 0);
    EXPECT_EQ(a.put(Bytes(10), 2, 0, Bytes{1, 0xC0}), ZK_RC_FAIL);
}

TEST(CmpBlock, BitmapReadBack)
{
    std::mt19937 rng(6);
    const std::string path = fiotest::scratch("bitmap");
    const Bytes map = {0x01, 0x40};
    const Bytes block = segments(rng, {20});
    {
        Writer w(path, small_binary(512));
        ASSERT_EQ(w.put(block, 2, 1, map), 0);
        ASSERT_EQ(w.put(block, 1, 0, map), 0);
    }
    Reader r(path);
    GotBlock b = r.block();
    EXPECT_EQ(b.bitmap, map);
    EXPECT_EQ(b.block, block);
    ASSERT_EQ(r.next().rc, 0);
    b = r.block();
    EXPECT_EQ(b.bitmap, map);
    EXPECT_EQ(b.count, 1);
    // A bitmap longer than the caller's area.
    const std::string p2 = fiotest::scratch("bitmap2");
    {
        Writer w(p2, small_binary(512));
        ASSERT_EQ(w.put(block, 2, 1, Bytes(40, 1)), 0);
    }
    Reader r2(p2);
    std::vector<uint8_t> area(26 + 50000), small(39);
    int32_t rc = 0, len = 0, restore = 0, count = 0, bm = 39;
    cmpget(&r2.c, &rc, &len, area.data() + 26, &restore, &count, &bm, small.data());
    EXPECT_EQ(rc, ZK_RC_FAIL);
}

TEST(CmpBlock, PaddedRecordsAreNoError)
{
    // Cut records into a fix file: the file access pads them (its code 4).
    std::mt19937 rng(7);
    const std::string path = fiotest::scratch("pad");
    Options o = small_binary(300);
    o.fixlen = 0;
    o.framing = Framing::Fix;
    const Bytes block = segments(rng, {30, 40});
    {
        Writer w(path, o);
        ASSERT_EQ(w.phd(Header{}), 0);
        EXPECT_EQ(w.put(block, 2), 0);
        EXPECT_EQ(w.put(block, 2), 0);
        EXPECT_EQ(w.close(), 0);
    }
    EXPECT_EQ(fiotest::read_file(path).size(), 3u * 300);
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.next().rc, 0);
        EXPECT_EQ(r.block().block, block);
    }
    EXPECT_EQ(r.next().rc, ZK_RC_EOF);
}

TEST(CmpBlock, MatrixBlockBeyondItsArea)
{
    // A block header announcing 2048-byte blocks whose pieces add up to more
    // than 2048 + 256 bytes: refused before the area's end.
    Bytes e = {0x00, 0x03, 0x8A, 0x00, 0x02};
    for (int i = 0; i < 3; ++i) {
        e.push_back(0x83);
        e.push_back(0x20); // 800 bytes
        e.insert(e.end(), 800, 0x55);
    }
    const std::string path = fiotest::scratch("area");
    Bytes rec = header_element("n");
    rec.insert(rec.end(), e.begin(), e.end());
    write_records(path, {frame8(rec)});
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    ASSERT_EQ(r.next().bufsize, 2048);
    EXPECT_EQ(r.block(2048 + 256).rc, ZK_CMP_RC_DAMAGED);
}
