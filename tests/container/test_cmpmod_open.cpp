// Container open and physical records: BUFTAB rounding, record sizes, the
// record checksum, the method-3 mark, cut records, the printable letters
// and the files an open refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "cmp_test_util.h"

using namespace cmptest;

namespace {

// Builds a Writer on a scratch file with the given options and returns its open code. Before that
// it copies out the maximum buffer and record size the writer settled on. The writer is destroyed
// on return, so callers see only what the open decided.
int32_t open_write_rc(Options o, int32_t *maxbuffer_out = nullptr, int32_t *recsize_out = nullptr)
{
    const std::string path = fiotest::scratch("open");
    Writer w(path, o);
    if (maxbuffer_out != nullptr) *maxbuffer_out = w.maxbuffer;
    if (recsize_out != nullptr) *recsize_out = w.recsize;
    return w.open_rc;
}

} // namespace

TEST(CmpChecksum, PublishedVectors)
{
    EXPECT_EQ(sum_of(Bytes{'a', 'b', 'c', 0, 0}), 0xE877); // odd: 'c' paired with 0xAA
    // The last two bytes of every record are the checksum slot and are left out of the sum. Here
    // four bytes are summed, and the register must come out as 0xAABB.
    Bytes empty = {0x00, 0x04, 0x80, 0x00, 0, 0};
    EXPECT_EQ(sum_of(empty), 0xAABB);
    // Pairs in order, each xor-ed in and rotated left once.
    uint16_t reg = 0xAAAA;
    const Bytes r = {0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0};
    // The five data bytes 12 34 56 78 9A form the pairs 0x1234 and 0x5678. The lone 0x9A is padded
    // with 0xAA into 0x9AAA, and the two zero bytes are the slot.
    for (const uint16_t pair : {0x1234, 0x5678, 0x9AAA}) {
        reg ^= pair;
        reg = static_cast<uint16_t>(reg << 1 | reg >> 15);
    }
    EXPECT_EQ(sum_of(r), reg);
}

TEST(CmpChecksum, AgreesWithThePairLoopOverEveryLength)
{
    std::mt19937 rng(8);
    // This covers lengths 0 to 700, both odd and even. At lengths 0 to 2 no data byte is left, so
    // the expected sum stays at the seed 0xAAAA.
    for (int32_t n = 0; n <= 700; ++n) {
        const Bytes r = random_bytes(rng, static_cast<std::size_t>(n));
        uint16_t reg = 0xAAAA;
        // Only bytes before n - 2 are data. Example n = 5: i = 0 pairs r[0] with r[1], then i = 2
        // pairs r[2] with the pad 0xAA, because r[3] is already in the slot.
        for (int32_t i = 0; i < n - 2; i += 2) {
            const uint16_t pair = static_cast<uint16_t>(r[static_cast<std::size_t>(i)] << 8 |
                                                        (i + 1 < n - 2 ? r[static_cast<std::size_t>(i + 1)] : 0xAA));
            reg ^= pair;
            reg = static_cast<uint16_t>(reg << 1 | reg >> 15);
        }
        uint16_t got = 0;
        // The length goes in by pointer and the sum comes back through the third argument.
        checksum(r.data(), &n, &got);
        ASSERT_EQ(got, reg) << n;
    }
}

TEST(CmpOpen, MaximumBufferRoundsToBuftab)
{
    struct Case {
        int32_t request, size, index;
    };
    // Requests up to 256 are scaled by 1024, so 64 gives 65536. Larger requests are byte counts
    // rounded up to the next entry: 2049 gives 4096, 147457 gives 180224, and 257 gives the
    // smallest entry, 2048. A request of 0 gives 32768. A negative request, or one past 2621440,
    // gives the largest entry, index 31.
    const Case cases[] = {{0, 32768, 8},        {64, 65536, 10},     {256, 262144, 18},
                          {257, 2048, 0},       {2049, 4096, 1},     {16385, 32768, 8},
                          {147457, 180224, 16}, {2621440, 2621440, 31}, {2621441, 2621440, 31},
                          {-5, 2621440, 31}};
    for (const auto &k : cases) {
        Options o;
        o.maxbuffer = k.request;
        const std::string path = fiotest::scratch("buftab");
        {
            Writer w(path, o);
            ASSERT_EQ(w.open_rc, 0);
            EXPECT_EQ(w.maxbuffer, k.size) << k.request;
            std::mt19937 rng(1);
            // Two segments are put so that the reader's first element is a block whose header
            // carries the buffer index.
            ASSERT_EQ(w.put(segments(rng, {5, 6}), 2), 0);
        }
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0) << k.request;
        EXPECT_EQ(r.first.kind, ZK_ELEMENT_BLOCK);
        EXPECT_EQ(r.first.bufsize, k.size) << k.request; // the index in the block header
        // The low five bits of byte 1 of the block header hold the table index, not the size
        // itself.
        EXPECT_EQ(r.c->BlockHeaderArea[1] & 0x1F, k.index);
    }
}

TEST(CmpOpen, RecordSizeZeroBecomes32767)
{
    Options o;
    o.recsize = 0;
    // Variable framing is used here so that a record size of 0 reaches the container open and is
    // replaced there.
    o.framing = Framing::Variable;
    int32_t recsize = -1;
    EXPECT_EQ(open_write_rc(o, nullptr, &recsize), 0);
    EXPECT_EQ(recsize, 32767);
}

TEST(CmpOpen, RecordSizeLimits)
{
    struct Case {
        int32_t mode, recsize, rc;
    };
    // The cases give the limits per mode. Mode 1 takes sizes from 80 up to 4095. Modes 0 and 3
    // take 78 up to 32767. A negative size is refused.
    const Case cases[] = {
        {1, 4096, ZK_CMP_RC_RECORD_SIZE}, {1, 4095, 0},   {0, 32767, 0},
        {0, 32768, ZK_CMP_RC_RECORD_SIZE}, {0, 80, 0},    {0, 78, 0},
        {3, 78, 0},                        {0, 77, ZK_CMP_RC_RECORD_SIZE},
        {1, 80, 0},                        {1, 79, ZK_CMP_RC_RECORD_SIZE},
        {3, -1, ZK_CMP_RC_RECORD_SIZE},
    };
    for (const auto &k : cases) {
        Options o;
        o.mode = k.mode;
        o.recsize = k.recsize;
        // Mode 1 is written as a text stream, the other modes with variable framing, so each case
        // passes the framing the file access accepts.
        o.framing = k.mode == 1 ? Framing::Stream : Framing::Variable;
        EXPECT_EQ(open_write_rc(o), k.rc) << k.mode << " " << k.recsize;
    }
}

TEST(CmpOpen, BadModesAndSectionsWithCutRecords)
{
    const std::string path = fiotest::scratch("mode");
    Options o;
    o.framing = Framing::Variable;
    o.mode = 3;
    o.headers = 2;
    o.fixlen = 0;
    EXPECT_EQ(open_write_rc(o), ZK_RC_EOF); // sections on, also in cut records

    // This writer exists only for its open file handle. Every argument but the open mode is a
    // usable value, so the refusal can come from mode 2 alone.
    Writer w(path, Options{});
    CmpControl *c = nullptr;
    int32_t rc = 0, level = 0, cs = 1, mb = 0, mode = 0, hd = 0, fix = 1, rs = 512, show = 0;
    const int32_t update = 2;
    cmpopn(&c, &rc, &update, &level, &cs, &mb, &mode, &hd, &fix, &rs, &w.file, &show, nullptr, " ", " ", "x");
    EXPECT_EQ(rc, ZK_CMP_RC_OPEN_MODE);
    // A refused open must leave the control pointer null, so a caller never gets a half-built
    // container.
    EXPECT_EQ(c, nullptr);
}

TEST(CmpOpen, PrintableRecordsOf4095)
{
    const std::string path = fiotest::scratch("cx7");
    Options o;
    o.mode = 1;
    o.recsize = 4095;
    o.framing = Framing::Stream;
    std::mt19937 rng(7);
    {
        Writer w(path, o);
        ASSERT_EQ(w.open_rc, 0);
        ASSERT_EQ(w.phd(Header{}), 0);
        // Seven segments of 2000 bytes cannot fit in one record, so the blocks spread over at
        // least four records.
        ASSERT_EQ(w.put(segments(rng, {2000, 2000, 2000, 2000}, true), 4), 0);
        ASSERT_EQ(w.put(segments(rng, {2000, 2000, 2000}, true), 3), 0);
    }
    const auto recs = physical_records(path);
    ASSERT_GE(recs.size(), 4u);
    for (const auto &r : recs) {
        // Every record, including the last, is padded out to the full 4095 bytes.
        ASSERT_EQ(r.size(), 4095u);
        EXPECT_EQ(std::string(r.begin(), r.begin() + 3), "PPL"); // 4091 payload bytes
        EXPECT_EQ(r.back(), 'L');
    }
}

TEST(CmpOpen, Method3FirstRecordCarriesTheMark)
{
    const std::string path = fiotest::scratch("mark");
    Options o;
    o.mode = 3;
    {
        Writer w(path, o);
        ASSERT_EQ(w.open_rc, 0);
        ASSERT_EQ(w.phd(Header{}), 0);
        // A flush between the two header elements starts a new record. That record must carry the
        // mark again, as the first record does after the open.
        ASSERT_EQ(w.flush(), 0);
        ASSERT_EQ(w.phd(Header{}), 0);
    }
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 2u);
    for (const auto &r : recs) { // after the open and after each flush
        EXPECT_EQ(r[4], 0x02);
        // The checksum is computed with byte 4 set to 0x00. Clearing the mark in a copy must
        // therefore reproduce the stored sum, which lets a reader drop the mark without
        // re-summing.
        Bytes plain = r;
        plain[4] = 0x00;
        EXPECT_EQ(sum_of(plain), (r[r.size() - 2] << 8) | r.back());
    }
    Reader rd(path);
    ASSERT_EQ(rd.open_rc, 0);
    EXPECT_EQ(rd.c->ContainerMethod, ZK_METHOD_ADC);
    EXPECT_EQ(rd.first.mode, ZK_METHOD_ADC);
    EXPECT_EQ(rd.first.kind, ZK_ELEMENT_HEADER);
    const Element e = rd.next();
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.kind, ZK_ELEMENT_HEADER);
    EXPECT_EQ(e.mode, ZK_METHOD_ADC);
    // Both header elements come back, one per record, and after them nothing.
    EXPECT_EQ(rd.next().rc, ZK_RC_EOF);
}

// A flush right after a block that filled its record exactly (the record
// was written at once): with full-length records the full record counts
// as the flush's, so the next record carries the mark 2; with cut records
// that flush wrote nothing and marks nothing.
TEST(CmpOpen, Method3MarkAfterAFlushBehindAFullRecord)
{
    std::mt19937 rng(12);
    for (const int32_t fixlen : {1, 0}) {
        SCOPED_TRACE(fixlen);
        const std::string path = fiotest::scratch("fullflush");
        Options o;
        o.mode = 3;
        o.recsize = 80;
        o.headers = 0;
        o.fixlen = fixlen;
        o.framing = natural_framing(o);
        // Separator, length, two header bytes and the envelope (D + 46):
        // the 74 payload bytes of an 80-byte record.
        const Bytes first = random_bytes(rng, 24);
        // Ten bytes is small enough for the block to fit into the record begun after the flush.
        const Bytes second = random_bytes(rng, 10);
        {
            Writer w(path, o);
            ASSERT_EQ(w.open_rc, 0);
            ASSERT_EQ(w.put(first, 1), 0);
            // This is the precondition the test relies on. The first block has already sent its
            // record out, and a fresh record's full payload capacity remains before the flush.
            ASSERT_EQ(w.c->PhysicalRecords, 1);
            ASSERT_EQ(w.c->Remaining, w.c->PayloadCapacity);
            ASSERT_EQ(w.flush(), 0);
            ASSERT_EQ(w.put(second, 1), 0);
        }
        const auto recs = physical_records(path);
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0][4], 0x02); // the open's
        EXPECT_EQ(recs[1][3], 0x04);
        // Only full-length records give the flush a record of its own, so only they mark the
        // following one.
        EXPECT_EQ(recs[1][4], fixlen != 0 ? 0x02 : 0x00);
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        // With headers off, the open leaves the first block as the current element, so it is read
        // without a next().
        EXPECT_EQ(r.block().block, first);
        ASSERT_EQ(r.next().rc, 0);
        EXPECT_EQ(r.block().block, second);
        EXPECT_EQ(r.next().rc, ZK_RC_EOF);
    }
}

TEST(CmpOpen, RecordMarkOne)
{
    const std::string path = fiotest::scratch("mark1");
    // A first record with the mark 1 is no ZARKFILE record.
    write_records(path, {frame8(Bytes{0x01, 0x05, 0x88, 0x0A, 0x02, 0x01, 0x01})});
    {
        Reader r(path);
        // Either refusal code is accepted for a first record marked 1. What matters is that no
        // container is built.
        EXPECT_TRUE(r.open_rc == ZK_CMP_RC_NOT_ZARKFILE || r.open_rc == ZK_CMP_RC_FOREIGN) << r.open_rc;
        EXPECT_EQ(r.c, nullptr);
    }
    // In a later record it marks the first block header.
    Bytes marked = frame8(Bytes{0x00, 0x05, 0x8A, 0x0A, 0x02, 0x01, 0x01});
    marked[4] = 0x01; // the checksum covers 0x00 there
    // A header record comes first so the open succeeds. Only then does the reader meet the marked
    // record.
    write_records(path, {frame8(header_element("n")), marked});
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    const Element e = r.next();
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.kind, ZK_ELEMENT_MARKED_BLOCK);
    // The mark is reported through the element kind, and the reader's stored mark is back to 0
    // afterwards.
    EXPECT_EQ(r.c->RecordMark, 0);
}

TEST(CmpOpen, CutRecordsHoldOnlyTheirElements)
{
    const std::string path = fiotest::scratch("cut");
    Options o;
    o.fixlen = 0;
    o.framing = Framing::Variable;
    o.headers = 0;
    std::mt19937 rng(3);
    {
        Writer w(path, o);
        ASSERT_EQ(w.open_rc, 0);
        ASSERT_EQ(w.put(segments(rng, {5}), 1), 0); // 00 02 8E 08 05 + 5 bytes
    }
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 1u);
    // The 16 bytes are 4 lead bytes, 5 element bytes, 5 data bytes and 2 checksum bytes. The
    // length byte holds 14, two less than the record's size.
    EXPECT_EQ(recs[0].size(), 16u);
    EXPECT_EQ(recs[0][0], 0x00);
    EXPECT_EQ(recs[0][1], 14);
    EXPECT_EQ(recs[0][3], 0x04);
    EXPECT_EQ(recs[0][5], 2);
    EXPECT_EQ(recs[0][6], 0x8A | 0x04);
    EXPECT_EQ(recs[0][7], 8);
    EXPECT_EQ(recs[0][8], 5);
}

TEST(CmpOpen, UnrecognisedFirstRecords)
{
    const std::string path = fiotest::scratch("bad");
    struct Case {
        Bytes file;
        int32_t rc;
    };
    Bytes good = frame8(header_element("n"));
    Bytes bad_sum = good;
    // Flipping one bit in a record whose framing is intact makes the open report a checksum
    // failure rather than an unrecognised file.
    bad_sum[10] ^= 1;
    const Bytes bad_letters = fiotest::bytes("AAZfxyZ\n"); // Z is no length letter
    const Bytes bad_check = fiotest::bytes("AABfC\nAABfB\n");
    // Each case must be refused with the not-a-ZARKFILE code and a null control. No case may fail
    // the checksum, since none gets that far.
    const Case cases[] = {
        {{}, ZK_CMP_RC_NOT_ZARKFILE}, // no record at all
        {bad_letters, ZK_CMP_RC_NOT_ZARKFILE},
        {bad_check, ZK_CMP_RC_NOT_ZARKFILE},
        {Bytes(40, 0x55), ZK_CMP_RC_NOT_ZARKFILE},
    };
    for (const auto &k : cases) {
        fiotest::write_file(path, k.file);
        Reader r(path);
        if (r.file_rc != 0) { // fewer than seven bytes: the file access refuses
            EXPECT_EQ(r.file_rc, ZK_CMP_RC_NOT_ZARKFILE);
            continue;
        }
        EXPECT_EQ(r.open_rc, k.rc);
        EXPECT_EQ(r.c, nullptr);
    }
    write_records(path, {bad_sum});
    Reader r(path);
    EXPECT_EQ(r.open_rc, ZK_CMP_RC_CHECKSUM);
}

TEST(CmpOpen, ForeignRecordAnswers17)
{
    // A record of another system's format, as a fix file delivers it.
    const std::string path = fiotest::scratch("foreign");
    // Sizes 1200 and 1201 bracket the limit: the same content is answered as foreign only up to
    // 1200 bytes.
    for (const int32_t size : {1200, 1201}) {
        Bytes rec(static_cast<std::size_t>(size), 0x20);
        rec[0] = 0x30;
        rec[3] = 0x01;
        fiotest::write_file(path, rec);
        // A fixed-length read with the record size equal to the file size delivers the whole file
        // as a single record.
        fiotest::OpenArgs a = fiotest::reader(path, 1, size);
        FioControl *f = nullptr;
        ASSERT_EQ(a.open(&f), 0);
        CmpControl *c = nullptr;
        int32_t rc = 0, level = 0, cs = 1, mb = 0, mode = 0, hd = 0, rs = size, show = 0;
        const int32_t read = 0, fix = 1;
        cmpopn(&c, &rc, &read, &level, &cs, &mb, &mode, &hd, &fix, &rs, &f, &show, nullptr, " ", " ", "x");
        EXPECT_EQ(rc, size <= 1200 ? ZK_CMP_RC_FOREIGN : ZK_CMP_RC_NOT_ZARKFILE);
        EXPECT_EQ(c, nullptr);
        fiotest::close(&f);
    }
}

TEST(CmpOpen, EmptyFileAnswers10)
{
    // The file access sees a ZARKFILE framing but no record follows: only
    // fill of blanks.
    const std::string path = fiotest::scratch("empty");
    // Seven bytes pass the file access's check of the framing, so it is the container open that
    // finds no record.
    fiotest::write_file(path, Bytes(7, 0x40));
    Reader r(path);
    ASSERT_EQ(r.file_rc, 0);
    EXPECT_EQ(r.open_rc, ZK_CMP_RC_NOT_ZARKFILE);
    EXPECT_EQ(r.c, nullptr);
    // NUL fill where the first record begins: the file access refuses the
    // file at once.
    fiotest::write_file(path, Bytes(7, 0x00));
    EXPECT_EQ(Reader(path).file_rc, ZK_CMP_RC_NOT_ZARKFILE);
}

TEST(CmpRecords, PrintableCharacterSetFollowsEachRecord)
{
    // The same container in ASCII and in EBCDIC letters, records spliced so
    // that they alternate.
    std::mt19937 rng(11);
    const Bytes block = segments(rng, {30, 40}, true);
    std::vector<std::vector<Bytes>> files;
    // Charset 1 is written first, so files[0] holds charset-1 records and files[1] holds charset-0
    // records.
    for (int32_t cs : {1, 0}) {
        const std::string path = fiotest::scratch("alt");
        Options o;
        o.mode = 1;
        o.charset = cs;
        o.fixlen = 0;
        o.recsize = 400;
        o.framing = Framing::Stream;
        {
            Writer w(path, o);
            ASSERT_EQ(w.open_rc, 0);
            ASSERT_EQ(w.phd(Header{}), 0);
            ASSERT_EQ(w.put(block, 2), 0);
        }
        files.push_back(physical_records(path));
        // Each file holds a header record and a block record. The splice therefore has one header
        // record followed by three block records of alternating sets.
        ASSERT_EQ(files.back().size(), 2u);
    }
    const std::string path = fiotest::scratch("alt");
    Bytes text;
    // This splice yields the order charset 1 header, charset 0 block, charset 1 block, charset 0
    // block.
    for (const Bytes &r : {files[0][0], files[1][1], files[0][1], files[1][1]}) {
        text.insert(text.end(), r.begin(), r.end());
        text.push_back('\n');
    }
    fiotest::write_file(path, text);
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    EXPECT_EQ(r.first.charset, 1);
    for (int i = 0; i < 3; ++i) {
        const Element e = r.next();
        ASSERT_EQ(e.rc, 0) << i;
        EXPECT_EQ(e.kind, ZK_ELEMENT_BLOCK);
        // i = 0 reads files[1][1], written with charset 0, and gets base 0xC1. i = 1 reads a
        // charset-1 record and gets 0x41. The base is thus re-chosen for every record, not fixed
        // at the open.
        EXPECT_EQ(r.c->LetterBase, i % 2 == 0 ? 0xC1 : 0x41);
        const GotBlock b = r.block();
        ASSERT_EQ(b.rc, 0);
        EXPECT_EQ(b.block, block);
        EXPECT_EQ(b.count, 2);
    }
    EXPECT_EQ(r.next().rc, ZK_RC_EOF);
}

TEST(CmpRecords, DamagedRecordsAreReported)
{
    const std::string path = fiotest::scratch("dmg");
    Bytes second = frame8(Bytes{0x00, 0x03, 0x30, 0x41, 0xF2}, 0x8004);
    Bytes bad_sum = second;
    bad_sum[6] ^= 0x40;
    // The first record is intact so the open succeeds. Damage in the second record then shows up
    // only on the next element.
    write_records(path, {frame8(header_element("n")), bad_sum});
    {
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        EXPECT_EQ(r.next().rc, ZK_CMP_RC_CHECKSUM);
    }
    // Too short to carry a checksum.
    write_records(path, {frame8(header_element("n")), Bytes{0x00, 0x02, 0x80, 0x00}});
    {
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        EXPECT_EQ(r.next().rc, ZK_CMP_RC_CHECKSUM);
    }
    // Printable: a length letter that is none, a wrong check letter.
    for (const char *rec : {"AAEbXYZ1", "AAEbAAMC"}) {
        Bytes text;
        Options o;
        const std::string p2 = fiotest::scratch("dmg7");
        o.mode = 1;
        o.fixlen = 0;
        o.recsize = 200;
        o.framing = Framing::Stream;
        {
            Writer w(p2, o);
            ASSERT_EQ(w.phd(Header{}), 0);
        }
        // The writer's header-only output serves as a valid prefix, so the open succeeds and only
        // the appended line is damaged.
        text = fiotest::read_file(p2);
        text.insert(text.end(), rec, rec + std::strlen(rec));
        text.push_back('\n');
        fiotest::write_file(p2, text);
        Reader r(p2);
        ASSERT_EQ(r.open_rc, 0);
        const int32_t rc = r.next().rc;
        // Both codes are accepted for either line.
        EXPECT_TRUE(rc == ZK_CMP_RC_CHECK_LETTER || rc == ZK_CMP_RC_DAMAGED) << rec << " " << rc;
    }
}
