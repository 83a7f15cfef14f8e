// ZARKFILE framing detection: files written as the container writes them
// are recognised and read back physical record by physical record; the
// worked cases and damaged files give their codes.

#include <gtest/gtest.h>

#include "fio_test_util.h"
#include "zarkfile_framing.h"

using namespace fiotest;

namespace {

struct Opened {
    int32_t rc = -9;
    int32_t recformat = -9;
    int32_t recsize = -9;
};

// Opens the file for reading with a one-byte attribute area. It copies out the return code and the
// record format and size that the open found. When the open succeeds, it also checks that the
// attribute byte equals the record format. The fields start at -9, so a value the open never wrote
// cannot pass for a real code such as 0 or 1.
Opened open_detect(const std::string &path, FioControl **h)
{
    OpenArgs a = reader(path, 256);
    a.attrlen = 1;
    Opened o;
    o.rc = a.open(h);
    o.recformat = a.recformat;
    o.recsize = a.recsize;
    if (o.rc == 0) {
        EXPECT_EQ(a.attributes[0], static_cast<uint8_t>(a.recformat));
    }
    return o;
}

// Reads the expected records in order, each of which must come back whole with rc 0. The default
// 70000-byte buffer is larger than any record these tests write (at most 2255 bytes). The end must
// then be reported as rc 2 on two calls in a row, so a repeated read past the end keeps giving rc
// 2.
void expect_records(FioControl **h, const std::vector<Bytes> &records, int32_t bufsize = 70000)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        Got g = get(h, bufsize);
        ASSERT_EQ(g.rc, 0) << "record " << i;
        ASSERT_EQ(g.data, records[i]) << "record " << i;
    }
    EXPECT_EQ(get(h, bufsize).rc, 2);
    EXPECT_EQ(get(h, bufsize).rc, 2);
}

}  // namespace

// Writes the same four records in both binary framings. Only the first record is made with the
// flag set, as in the other tests.
TEST(Detect, FixAndVariableFilesOfA512ByteFirstRecord)
{
    std::mt19937 rng(1);
    std::vector<Bytes> records = {binary_record(rng, 512, true), binary_record(rng, 300, false),
                                  binary_record(rng, 512, false), binary_record(rng, 7, false)};
    TempDir dir;
    struct Case {
        Framing framing;
        int32_t recformat, recsize;
    } cases[] = {{Framing::Fix, 1, 512}, {Framing::Variable, 0, 514}};
    for (const auto &c : cases) {
        write_zarkfile(dir.file("z"), c.framing, 512, records);
        // In fix framing every record fills a 512-byte slot, even the 7-byte one, so four records
        // make 4 * 512 = 2048 bytes.
        if (c.framing == Framing::Fix) {
            EXPECT_EQ(read_file(dir.file("z")).size(), 4u * 512);
        }
        FioControl *h = nullptr;
        const Opened o = open_detect(dir.file("z"), &h);
        ASSERT_EQ(o.rc, 0);
        EXPECT_EQ(o.recformat, c.recformat);
        EXPECT_EQ(o.recsize, c.recsize);
        expect_records(&h, records);
        close(&h);
    }
}

// The same records are written twice: once by the container writer ("lf") and once by hand with CR
// LF after each line and a final 0x1A byte ("crlf"). Both files must open as format 3 with the
// first record's length as recsize. Both must read back as the same records, without line ends or
// the end byte.
TEST(Detect, PrintableFilesWithLfAndCrLfInBothAlphabets)
{
    for (bool ebcdic : {false, true}) {
        // Each alphabet gets its own seed, so the two passes use different record lengths.
        std::mt19937 rng(ebcdic ? 3 : 2);
        std::vector<Bytes> records;
        for (int i = 0; i < 40; ++i) {
            // Lengths run from 4 to 703 (4 + 0..699). Only the first record is built with the flag
            // set.
            records.push_back(printable_record(rng, 4 + static_cast<int32_t>(rng() % 700), i == 0, ebcdic));
        }
        TempDir dir;
        write_zarkfile(dir.file("lf"), Framing::Printable, 0, records);
        Bytes crlf;
        for (const auto &r : records) crlf = concat({crlf, r, {0x0D, 0x0A}});
        crlf.push_back(0x1A);
        write_file(dir.file("crlf"), crlf);
        for (const char *name : {"lf", "crlf"}) {
            FioControl *h = nullptr;
            const Opened o = open_detect(dir.file(name), &h);
            ASSERT_EQ(o.rc, 0) << name;
            EXPECT_EQ(o.recformat, 3);
            EXPECT_EQ(o.recsize, static_cast<int32_t>(records[0].size()));
            expect_records(&h, records);
            close(&h);
        }
    }
}

// Many records of random lengths in each framing, some with a length
// word whose low byte is NUL, read with a buffer that fits and with one
// that cuts the longest.
TEST(Detect, RandomPhysicalRecordsInEachFraming)
{
    std::mt19937 rng(4);
    for (Framing framing : {Framing::Fix, Framing::Variable, Framing::Printable}) {
        for (int round = 0; round < 4; ++round) {
            // Slot sizes fall between 256 and 2255. A first record of exactly that size makes it
            // the size the open reports.
            const int32_t recsize = 256 + static_cast<int32_t>(rng() % 2000);
            std::vector<Bytes> records;
            const bool ebcdic = round % 2 == 1;
            for (int i = 0; i < 60; ++i) {
                // Lengths run from 7 to recsize, since recsize - 6 values are added to 7.
                int32_t len = 7 + static_cast<int32_t>(rng() % static_cast<unsigned>(recsize - 6));
                if (i == 0) len = recsize;
                // Every seventh record from the fourth on is 258 bytes long, which needs recsize
                // above 258 so it still fits. Its length word has a NUL low byte that must not be
                // taken for fill.
                if (i % 7 == 3 && recsize > 258) len = 258;   // length word 0x0100
                records.push_back(framing == Framing::Printable
                                      ? printable_record(rng, len, i == 0, ebcdic)
                                      : binary_record(rng, len, i == 0));
            }
            TempDir dir;
            write_zarkfile(dir.file("z"), framing, recsize, records);
            FioControl *h = nullptr;
            ASSERT_EQ(open_detect(dir.file("z"), &h).rc, 0);
            expect_records(&h, records);
            // FIO_POS_FIRST puts the handle back at the first record, so the same file can be read
            // a second time with a small buffer.
            int32_t rc = 0, pos = FIO_POS_FIRST;
            fiopos(&h, &rc, &pos);
            ASSERT_EQ(rc, 0);
            // A small buffer: each record cut to it (rc 1), the next one whole.
            for (const auto &r : records) {
                // A record longer than 100 bytes gives its first 100 bytes with rc 1. The next
                // call starts at the following record, not at the rest of the cut one.
                Got g = get(&h, 100);
                if (r.size() > 100) {
                    ASSERT_EQ(g.rc, 1);
                    ASSERT_EQ(g.data, Bytes(r.begin(), r.begin() + 100));
                } else {
                    ASSERT_EQ(g.rc, 0);
                    ASSERT_EQ(g.data, r);
                }
            }
            EXPECT_EQ(get(&h, 100).rc, 2);
            close(&h);
        }
    }
}

// Each case is a file written byte for byte, with the expected open code, format, size, buffer
// size and the sequence of get results. Format 1 is fix, 0 is variable and 3 is printable, as in
// the tests above. A length word such as 0x0080 begins with a NUL, so the reader must stop
// skipping fill one byte early and keep that NUL as the start of the record head.
TEST(Detect, WorkedCases)
{
    std::mt19937 rng(5);
    const Bytes rec1 = binary_record(rng, 20, true);
    const Bytes rec2 = binary_record(rng, 258, false);   // length word 0x0100
    const Bytes rec3 = binary_record(rng, 258, true);
    const Bytes pr = concat({{0x41, 0x43, 0x46, 0x66}, Bytes(37, 'x')});
    const Bytes rec130 = binary_record(rng, 130, true);   // length word 0x0080
    const Bytes rec1154 = binary_record(rng, 1154, true); // length word 0x0480
    const Bytes rec40 = binary_record(rng, 40, false);
    // Its four head bytes are the only bytes of the record, and each read gives back all six
    // bytes.
    const Bytes empty = {0x00, 0x04, 0x80, 0x00, 0xAA, 0xBB}; // no payload
    struct Want {
        int32_t rc;
        Bytes data;
    };
    // When the probe finds no framing, the open still succeeds with format 1 and size 32760; ten
    // digits and a first record without an element are both read this way. Open code 10 means the
    // file is refused. The tests expect rc 50 after damaged fill and rc 51 after a damaged
    // printable line.
    struct Case {
        const char *name;
        Bytes file;
        int32_t open_rc, recformat, recsize;
        int32_t bufsize;
        std::vector<Want> want;
    } cases[] = {
        {"printable letters ACF", pr, 0, 3, 41, 100, {{0, pr}, {2, {}}}},
        {"binary then NUL fill", concat({rec1, Bytes(30, 0)}), 0, 1, 20, 100, {{0, rec1}, {2, {}}}},
        {"binary then 00 00 00", concat({rec1, {0, 0, 0}}), 0, 1, 20, 100, {{0, rec1}, {2, {}}}},
        {"binary then 12 34", concat({rec1, {0x12, 0x34}}), 0, 1, 20, 100,
         {{0, rec1}, {1, {0x12, 0x34}}}},
        {"binary then 1A", concat({rec1, {0x1A}}), 0, 1, 20, 100, {{0, rec1}, {2, {}}}},
        {"binary then blanks", concat({rec1, Bytes(9, 0x40)}), 0, 1, 20, 100,
         {{0, rec1}, {2, {}}}},
        {"eight NULs between records", concat({rec1, Bytes(8, 0), rec2}), 0, 1, 20, 300,
         {{0, rec1}, {0, rec2}, {2, {}}}},
        {"two NULs between records", concat({rec1, Bytes(2, 0), rec2}), 0, 1, 20, 300,
         {{0, rec1}, {0, rec2}, {2, {}}}},
        {"one NUL between records", concat({rec1, Bytes(1, 0), rec40}), 0, 1, 20, 300,
         {{0, rec1}, {0, rec40}, {2, {}}}},
        {"one NUL before a record of 0x0480", concat({rec1, Bytes(1, 0), rec1154}), 0, 1, 20, 2000,
         {{0, rec1}, {0, rec1154}, {2, {}}}},
        {"NULs before a record of 0x0480", concat({rec1, Bytes(4, 0), rec1154}), 0, 1, 20, 2000,
         {{0, rec1}, {0, rec1154}, {2, {}}}},
        {"fill of every length before a length word 0x0080",
         concat({rec1, Bytes(1, 0), rec130, Bytes(2, 0), rec130, Bytes(3, 0), rec130, Bytes(5, 0), rec130}),
         0, 1, 20, 300, {{0, rec1}, {0, rec130}, {0, rec130}, {0, rec130}, {0, rec130}, {2, {}}}},
        {"empty records between fill", concat({rec1, empty, Bytes(7, 0), empty, Bytes(1, 0), rec40, empty}),
         0, 1, 20, 300, {{0, rec1}, {0, empty}, {0, empty}, {0, rec40}, {0, empty}, {2, {}}}},
        {"empty record behind a variable prefix", concat({{0x00, 0x16}, rec1, {0x00, 0x08}, empty}), 0, 0,
         22, 300, {{0, rec1}, {0, empty}, {2, {}}}},
        {"fill then a cut tail", concat({rec1, Bytes(5, 0), {0x12, 0x34}}), 0, 1, 20, 100,
         {{0, rec1}, {1, {0x12, 0x34}}, {2, {}}}},
        {"fill then an end mark", concat({rec1, Bytes(5, 0), {0x1A}}), 0, 1, 20, 100, {{0, rec1}, {2, {}}}},
        {"printable records between NUL fill", concat({pr, Bytes(9, 0), pr, Bytes(1, 0), pr, Bytes(3, 0)}), 0,
         3, 41, 100, {{0, pr}, {0, pr}, {0, pr}, {2, {}}}},
        {"six bytes", {0, 4, 0x80, 4, 0, 0}, 10, 0, 0, 100, {}},
        // Fill only follows a record: NULs where the first record begins
        // are no ZARKFILE, said from the probe.
        {"seven NULs", Bytes(7, 0), 10, 0, 0, 100, {}},
        {"NUL fill before the first record", concat({Bytes(4, 0), rec1}), 10, 0, 0, 100, {}},
        {"one NUL before the first record", concat({Bytes(1, 0), rec40}), 10, 0, 0, 100, {}},
        {"a length word of 2 with the fix marker", concat({{0x00, 0x02, 0x80, 0x04}, Bytes(20, 1)}), 10, 0, 0, 100,
         {}},
        {"NULs before a variable marker", concat({Bytes(5, 0), {0x04, 0x01}, Bytes(20, 1)}), 10, 0, 0, 100, {}},
        {"a first record of 40 bytes without an element", concat({rec40, rec1}), 0, 1, 32760, 100,
         {{0, rec40}, {0, rec1}, {2, {}}}},
        {"empty", {}, 10, 0, 0, 100, {}},
        {"nothing recognised", bytes("0123456789"), 0, 1, 32760, 100,
         {{1, bytes("0123456789")}, {2, {}}}},
        {"probe letters not letters", concat({{0x41, 0x5A, 0x41, 0x66}, Bytes(10, 'x')}), 0, 1,
         32760, 100, {{1, concat({{0x41, 0x5A, 0x41, 0x66}, Bytes(10, 'x')})}}},
        {"fill word shorter than read", concat({rec1, Bytes(4, 0), {0x80, 0x04, 1, 2}}), 0, 1, 20,
         100, {{0, rec1}, {50, {}}}},
        {"record cut by eof", Bytes(rec3.begin(), rec3.begin() + 100), 0, 1, 258, 300,
         {{1, Bytes(rec3.begin(), rec3.begin() + 100)}, {2, {}}}},
        {"buffer of 3 bytes", concat({rec1, rec1}), 0, 1, 20, 3,
         {{1, Bytes(rec1.begin(), rec1.begin() + 3)}, {1, Bytes(rec1.begin(), rec1.begin() + 3)},
          {2, {}}}},
        {"printable CR without LF", concat({pr, {0x0D, 0x41}, pr}), 0, 3, 41, 100,
         {{0, pr}, {51, {}}}},
        {"printable bad letter", concat({pr, {0x0A, 0x41, 0x5A, 0x41, 0x64}}), 0, 3, 41, 100,
         {{0, pr}, {51, {}}}},
        {"printable letter between alphabets", concat({pr, {0x0A, 0xC1, 0xCA, 0xC1, 0x64}}), 0, 3,
         41, 100, {{0, pr}, {51, {}}}},
        {"printable bad tail", concat({pr, {0x0A, 0x41}}), 0, 3, 41, 100, {{0, pr}, {1, {0x0A, 0x41}}}},
        {"printable shortest record", concat({pr, {0x0A, 0x41, 0x41, 0x41, 0x64, 0x0A}, pr}), 0, 3,
         41, 100, {{0, pr}, {0, {0x41, 0x41, 0x41, 0x64}}, {0, pr}, {2, {}}}},
        {"printable shortest record, no line end before", concat({pr, {0x41, 0x41, 0x41, 0x64, 0x0A}, pr}),
         0, 3, 41, 100, {{0, pr}, {0, {0x41, 0x41, 0x41, 0x64}}, {0, pr}, {2, {}}}},
        {"printable ASCII then EBCDIC", concat({pr, {0x0A, 0xC1, 0xC1, 0xC2, 0x84, 1, 0x0A}, pr}),
         0, 3, 41, 100, {{0, pr}, {0, {0xC1, 0xC1, 0xC2, 0x84, 1}}, {0, pr}, {2, {}}}},
    };
    // Each case gets a fresh directory, so no file from an earlier case is left behind.
    for (const auto &c : cases) {
        TempDir dir;
        write_file(dir.file("z"), c.file);
        FioControl *h = nullptr;
        const Opened o = open_detect(dir.file("z"), &h);
        ASSERT_EQ(o.rc, c.open_rc) << c.name;
        // A refused open must leave the handle null, and nothing is read from it.
        if (o.rc != 0) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        EXPECT_EQ(o.recformat, c.recformat) << c.name;
        EXPECT_EQ(o.recsize, c.recsize) << c.name;
        // Only the listed calls are made. A case whose list stops before rc 2, such as "probe
        // letters not letters", does not check the end.
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            Got g = get(&h, c.bufsize);
            EXPECT_EQ(g.rc, c.want[i].rc) << c.name << " call " << i;
            // Data is compared only for rc 0 and rc 1. Codes 2, 50 and 51 carry no record to
            // check.
            if (c.want[i].rc == 0 || c.want[i].rc == 1) {
                EXPECT_EQ(g.data, c.want[i].data) << c.name << " call " << i;
            }
        }
        close(&h);
    }
}

// The fill skipper called on its own: the buffer holds the four bytes the
// reader took (the first a NUL); it finds the next record head behind NUL
// fill, or the end, or damage.
TEST(Detect, SkipFillingFindsTheRecordHead)
{
    // The first record is read normally. This leaves the handle just behind it, where the fill
    // begins.
    std::mt19937 rng(6);
    const Bytes rec1 = binary_record(rng, 20, true);
    // A head of 0x04 0x80 must give a reclen of 1154, two more than the word 0x0480 (1152).
    // Likewise 0x00 0x80 gives 130 from 0x0080, and there the skipper must keep that NUL as the
    // head's first byte.
    const Bytes rec1154 = binary_record(rng, 1154, false); // length word 0x0480
    const Bytes rec130 = binary_record(rng, 130, false);   // length word 0x0080
    struct Case {
        const char *name;
        Bytes behind; // what follows the first record
        int32_t rc, reclen;
        Bytes head;
    } cases[] = {
        {"long record", concat({Bytes(6, 0), rec1154}), 0, 1154, {0x04, 0x80, 0x80}},
        {"short record", concat({Bytes(1, 0), rec130}), 0, 130, {0x00, 0x80, 0x80}},
        {"fill to the end", Bytes(9, 0), 2, 0, {}},
        {"no record head", concat({Bytes(3, 0), {0x80, 0x04, 1, 2, 3}}), 50, 0, {}},
    };
    for (const auto &c : cases) {
        TempDir dir;
        write_file(dir.file("z"), concat({rec1, c.behind}));
        FioControl *h = nullptr;
        ASSERT_EQ(open_detect(dir.file("z"), &h).rc, 0) << c.name;
        ASSERT_EQ(get(&h, 100).data, rec1) << c.name;
        // Four NULs stand for the bytes the reader took. The last pointer argument marks the end
        // of those four bytes.
        uint8_t buffer[4] = {0, 0, 0, 0};
        int32_t rc = 0, reclen = -1, have = 4;
        SkipFilling(h, &rc, buffer, &reclen, &have, buffer + 4);
        EXPECT_EQ(rc, c.rc) << c.name;
        EXPECT_EQ(reclen, c.reclen) << c.name;
        // On success, three head bytes are left at the start of the buffer and have drops to 3.
        // After rc 2 (only fill to the end) or rc 50 (fill followed by no valid head), the buffer
        // is not checked.
        if (c.rc == 0) {
            EXPECT_EQ(have, 3) << c.name;
            EXPECT_EQ(Bytes(buffer, buffer + 3), c.head) << c.name;
        }
        close(&h);
    }
}
