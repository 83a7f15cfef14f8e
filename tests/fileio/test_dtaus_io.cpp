// DTAUS: record order, length rules, reading and writing, round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "dtaus_forms.h"
#include "dtaus_records.h"
#include "fio_test_util.h"
#include "fileio/fiomod_dtaus_core.h"
#include "fiomod_dtaus.h"

using dtaus_test::Bytes;
namespace core = zark::fio::dtaus;

namespace {

using fiotest::rcs_of;
using fiotest::records_of;
using fiotest::scratch;

// --- harness: a whole file read or written through one handle ----------------

struct Get {
    int rc;
    Bytes rec;
};

struct ReadResult {
    std::vector<Get> gets;  // up to and including the first rc other than 0 and 1
    int close_rc;
    int fault;              // why the last get answered 50 (FIO_FAULT_*)
};

struct WriteResult {
    std::vector<int> rcs;
    std::vector<int> reclens;     // reclen after each put
    std::vector<Bytes> records;   // caller's record after each put
    Bytes file;
    int close_rc;
};

ReadResult read_file(int format, const Bytes &file, int bufsize = 1000, int limit = 10000)
{
    const std::string path = scratch("in");
    fiotest::write_file(path, file);
    fiotest::OpenArgs a = fiotest::reader(path, format);
    FioControl *h = nullptr;
    ReadResult r{};
    r.close_rc = a.open(&h);
    EXPECT_EQ(r.close_rc, 0) << "open";
    if (h == nullptr) return r;
    for (int i = 0; i < limit; ++i) {
        const fiotest::Got g = fiotest::get(&h, bufsize);
        r.gets.push_back({g.rc, g.data});
        if (g.rc != 0 && g.rc != 1) break;
    }
    r.fault = h->fault;
    r.close_rc = fiotest::close(&h);
    std::remove(path.c_str());
    return r;
}

WriteResult write_file(int format, const std::vector<Bytes> &recs)
{
    const std::string path = scratch("out");
    fiotest::OpenArgs a = fiotest::writer(path, format);
    FioControl *h = nullptr;
    WriteResult w{};
    w.close_rc = a.open(&h);
    EXPECT_EQ(w.close_rc, 0) << "open";
    EXPECT_EQ(a.recformat, format);
    if (h == nullptr) return w;
    for (Bytes rec : recs) {
        int32_t reclen = static_cast<int32_t>(rec.size());
        int32_t rc = 12345;
        fioput(&h, &rc, &reclen, rec.empty() ? nullptr : rec.data());
        w.rcs.push_back(rc);
        w.reclens.push_back(reclen);
        w.records.push_back(rec);
    }
    w.close_rc = fiotest::close(&h);
    w.file = fiotest::read_file(path);
    std::remove(path.c_str());
    return w;
}

using dtaus_forms::ebcdic;
using dtaus_forms::ebcdic_tapes;
using dtaus_forms::to_tape;

std::mt19937 &rng()
{
    static std::mt19937 g(20240601);
    return g;
}

const std::vector<Bytes> &sample()
{
    static const std::vector<Bytes> s = [] {
        std::mt19937 r(5);
        std::vector<Bytes> v{dtaus_test::disk_a(r), dtaus_test::disk_c(r, 0), dtaus_test::disk_c(r, 3),
                             dtaus_test::disk_e(r)};
        return v;
    }();
    return s;
}

using namespace dtaus_forms;  // the codes

}  // namespace

// --- record order ------------------------------------------------------------------

TEST(DtausOrder, Sequences)
{
    std::mt19937 r(9);
    const Bytes A = dtaus_test::disk_a(r), C = dtaus_test::disk_c(r, 1), E = dtaus_test::disk_e(r);
    Bytes X = A;
    X[4] = 'B';
    struct Case {
        const char *name;
        std::vector<Bytes> recs;
        std::vector<int> rcs;  // reading: every get, the last one after the records
        int close;
    };
    const Case cases[] = {
        {"ACE", {A, C, E}, {0, 0, 0, 2}, 0},
        {"ACEAE", {A, C, E, A, E}, {0, 0, 0, 0, 0, 2}, 0},
        {"AE", {A, E}, {0, 0, 2}, 0},
        {"AA", {A, A}, {0, 50}, 50},
        {"ACA", {A, C, A}, {0, 0, 50}, 50},
        {"C", {C}, {50}, 50},
        {"E", {E}, {50}, 50},
        {"AEC", {A, E, C}, {0, 0, 50}, 0},
        {"AEE", {A, E, E}, {0, 0, 50}, 0},
        {"type B", {A, X}, {0, 50}, 50},
        {"AC", {A, C}, {0, 0, 50}, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult rr = read_file(kD, dtaus_test::concat(c.recs));
        EXPECT_EQ(rcs_of(rr), c.rcs);
        EXPECT_EQ(rr.close_rc, c.close);

        // Writing applies the same rules: a refused record is not written
        // and leaves the state as it was.
        const WriteResult w = write_file(kD, c.recs);
        Bytes expect;
        for (size_t i = 0; i < c.recs.size(); ++i) {
            EXPECT_EQ(w.rcs[i], c.rcs[i]) << i;
            if (w.rcs[i] == 0) expect.insert(expect.end(), c.recs[i].begin(), c.recs[i].end());
        }
        EXPECT_EQ(w.file, expect);
        EXPECT_EQ(w.close_rc, c.close);
    }
}

TEST(DtausOrder, LettersOfTheSourceSide)
{
    std::mt19937 r(4);
    const auto file = dtaus_test::disk_file(r, 2);
    // D takes its character set from the A record: an EBCDIC file reads as
    // a whole, but an ASCII C record behind an EBCDIC A record is refused.
    EXPECT_EQ(rcs_of(read_file(kD, dtaus_test::concat(ebcdic(file)))), (std::vector<int>{0, 0, 0, 0, 2}));
    auto mixed = ebcdic(file);
    mixed[1] = file[1];
    EXPECT_EQ(rcs_of(read_file(kD, dtaus_test::concat(mixed))), (std::vector<int>{0, 50}));
    // DX requires the source letters even for A: an ASCII file read with an
    // EBCDIC-to-ASCII code is refused at its A record.
    EXPECT_EQ(rcs_of(read_file(kDea1, dtaus_test::concat(file))), (std::vector<int>{50}));
    EXPECT_EQ(rcs_of(read_file(kDae, dtaus_test::concat(ebcdic(file)))), (std::vector<int>{50}));
    // DT codes other than 128 do not check the A letter, but do check C.
    auto letters = ebcdic(file);
    letters[0][4] = 'A';
    letters[1][4] = 'C';
    EXPECT_EQ(rcs_of(read_file(kDTea1, dtaus_test::concat(letters))), (std::vector<int>{0, 50}));
}

// --- length rules --------------------------------------------------------------------

TEST(DtausLength, DiskCRecords)
{
    std::mt19937 r(6);
    const Bytes A = dtaus_test::disk_a(r), E = dtaus_test::disk_e(r);
    struct Case {
        int format;
        int length_value;  // written into the C record's length digits
        int count;         // extension count field
        int stored;        // bytes of the record on the file
        int rc;
        int write_rc = rc;
    };
    const Case cases[] = {
        {kD, 622, 15, 768, 0},   // largest
        {kD, 623, 15, 768, 50},  // above the largest
        {kD, 188, 0, 256, 50},   // not 187 + 29n
        {kD, 274, 0, 384, 0},    // D does not compare the count field
        {kD, 187, 0, 256, 0},
        {kD, 128, 0, 256, 50},
        {kDT, 274, 3, 384, 0},
        {kDT, 274, 16, 768, 50},  // count above 15
        {kDT, 623, 3, 384, 50},
        // DT takes n from the count field and refuses a count the length
        // value does not give (the tape keeps only the count), on reading
        // as on writing.
        {kDT, 187, 3, 384, 50},
        {kDT, 216, 2, 256, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.length_value << " " << c.count);
        Bytes C = dtaus_test::disk_c(r, std::min(c.count, 15));
        C.resize(c.stored, ' ');
        dtaus_test::put_digits(C, 0, 4, c.length_value);
        dtaus_test::put_digits(C, 185, 2, c.count);
        const ReadResult rr = read_file(c.format, dtaus_test::concat({A, C, E}));
        EXPECT_EQ(rr.gets.at(1).rc, c.rc);
        const WriteResult w = write_file(c.format, {A, C, E});
        EXPECT_EQ(w.rcs.at(1), c.write_rc);
    }
}

TEST(DtausLength, WritingRecordLengths)
{
    std::mt19937 r(8);
    const auto disk = dtaus_test::disk_file(r, 1);
    const auto tape = to_tape(disk);
    Bytes c150 = to_tape(dtaus_test::disk_c(r, 0));
    c150.resize(150, 'Z');  // 150 bytes with extension count 0
    Bytes c175 = to_tape(dtaus_test::disk_c(r, 1));  // 175 bytes, count 1
    Bytes c175bad = c175;
    c175bad[145] = 0x0F;  // count 0 with 175 bytes
    Bytes c145 = c150, c581 = c150, c582 = c150;
    c145.resize(145);
    c581.resize(581, 'Z');
    c582.resize(582, 'Z');
    Bytes a147 = tape[0];
    a147.push_back(' ');
    Bytes disk_a129 = disk[0];
    disk_a129.push_back(' ');
    Bytes disk_c_short = disk[1];
    disk_c_short.resize(disk_c_short.size() - 1);
    struct Case {
        const char *name;
        int format;
        std::vector<Bytes> recs;
        std::vector<int> rcs;
    };
    const Case cases[] = {
        {"T C 150 count 0", kT, {tape[0], c150}, {0, 50}},
        {"TX C 150 count 0", kTae, {tape[0], c150}, {0, 50}},
        {"TD C 150 count 0", kTD, {tape[0], c150}, {0, 50}},
        {"T C 175 count 1", kT, {tape[0], c175}, {0, 0}},
        {"TX C 175 count 1", kTae, {tape[0], c175}, {0, 0}},
        {"T C 175 count 0", kT, {tape[0], c175bad}, {0, 50}},
        {"TX C 175 count 0", kTae, {tape[0], c175bad}, {0, 50}},
        {"TD C 175 count 0", kTD, {tape[0], c175bad}, {0, 50}},
        {"TX C 145", kTae, {tape[0], c145}, {0, 50}},
        {"TX C 581 count 0", kTae, {tape[0], c581}, {0, 50}},
        {"TX C 582", kTae, {tape[0], c582}, {0, 50}},
        {"TX A 147", kTae, {a147}, {50}},
        {"T A 147", kT, {a147}, {50}},
        {"D A 129", kD, {disk_a129}, {50}},
        {"DX C one short", kDae, {disk[0], disk_c_short}, {0, 50}},
        {"DT C one short", kDT, {disk[0], disk_c_short}, {0, 50}},
        {"D empty", kD, {Bytes{}}, {50}},
        {"T empty", kT, {Bytes{}}, {50}},
        {"D four bytes", kD, {Bytes{'0', '1', '2', '8'}}, {50}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_file(c.format, c.recs).rcs, c.rcs);
    }
}

// --- reading ---------------------------------------------------------------------------

TEST(DtausRead, EndOfFile)
{
    const Bytes file = dtaus_test::concat(sample());
    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<int> rcs;
        int close;
    };
    Bytes tail5 = file, tail6 = file, a_after = file;
    tail5.insert(tail5.end(), {1, 2, 3, 4, 5});
    tail6.insert(tail6.end(), {1, 2, 3, 4, 5, 6});
    a_after.insert(a_after.end(), sample()[0].begin(), sample()[0].end());
    const Case cases[] = {
        {"empty", {}, {50}, 50},
        {"only 0x1A", {0x1A}, {50}, 50},
        {"five bytes behind E", tail5, {0, 0, 0, 0, 2}, 0},
        {"six bytes behind E", tail6, {0, 0, 0, 0, 50}, 0},
        {"A behind E", a_after, {0, 0, 0, 0, 0, 50}, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult rr = read_file(kD, c.bytes);
        EXPECT_EQ(rcs_of(rr), c.rcs);
        EXPECT_EQ(rr.close_rc, c.close);
    }
    // The end of the file leaves the handle as it was: asking again gives
    // the same answer.
    const ReadResult again = read_file(kD, tail5, 1000, 6);
    EXPECT_EQ(rcs_of(again), (std::vector<int>{0, 0, 0, 0, 2}));
}

TEST(DtausRead, RecordCutByTheEndOfTheFile)
{
    // A C C E: the second C record crosses the first 512-byte read.
    std::mt19937 r(12);
    const std::vector<Bytes> recs{dtaus_test::disk_a(r), dtaus_test::disk_c(r, 0), dtaus_test::disk_c(r, 1),
                                  dtaus_test::disk_e(r)};
    const Bytes file = dtaus_test::concat(recs);  // 128 + 256 + 256 + 128
    struct Case {
        int format;
        int keep;  // bytes of the file kept
        std::vector<int> rcs;
        int cut_len;  // delivered bytes of the cut record (rc 1)
    };
    const Case cases[] = {
        {kD, 600, {0, 0, 1, 50}, 600 - 384},      // D delivers what there is
        {kDae, 600, {0, 0, 1, 50}, 600 - 384},
        {kDT, 600, {0, 0, 50}, 0},                // conversions refuse a cut record
        {kD, 384 + 256, {0, 0, 0, 50}, 0},        // cut right before E
        {kD, 384 + 200, {0, 0, 1, 50}, 200},
        {kD, 768 - 28, {0, 0, 0, 50}, 0},         // E cut, nothing came behind the bytes read
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " keep " << c.keep);
        const ReadResult rr = read_file(c.format, Bytes(file.begin(), file.begin() + c.keep));
        EXPECT_EQ(rcs_of(rr), c.rcs);
        EXPECT_EQ(rr.close_rc, 50);  // a cut record never completes the file
        for (const auto &g : rr.gets)
            if (g.rc == 1) {
                EXPECT_EQ(static_cast<int>(g.rec.size()), c.cut_len);
                if (c.format == kD) {
                    EXPECT_TRUE(std::equal(g.rec.begin(), g.rec.end(), file.begin() + 384));
                }
            }
    }

    // Tape records straddle the 512-byte reads: A C C E puts E at 438..583.
    // Cut after 560 bytes, E is delivered as far as it goes (122 bytes) and
    // does not complete the file; a C record whose constant part is cut
    // the same way is delivered too.
    const auto tape = to_tape(recs);
    const Bytes c0 = to_tape(dtaus_test::disk_c(r, 0));
    const Bytes tfile = dtaus_test::concat({tape[0], c0, c0, tape[3]});
    ReadResult rr = read_file(kT, Bytes(tfile.begin(), tfile.begin() + 560));
    EXPECT_EQ(rcs_of(rr), (std::vector<int>{0, 0, 0, 1, 50}));
    EXPECT_EQ(rr.gets[3].rec, Bytes(tfile.begin() + 438, tfile.begin() + 560));
    EXPECT_EQ(rr.close_rc, 50);
    const Bytes cfile = dtaus_test::concat({tape[0], c0, c0, c0, tape[3]});
    rr = read_file(kT, Bytes(cfile.begin(), cfile.begin() + 560));
    EXPECT_EQ(rcs_of(rr), (std::vector<int>{0, 0, 0, 1, 50}));
    EXPECT_EQ(rr.close_rc, 50);
    // The same cut with a conversion or a translation is refused.
    EXPECT_EQ(rcs_of(read_file(kTD, Bytes(tfile.begin(), tfile.begin() + 560))), (std::vector<int>{0, 0, 0, 50}));
    EXPECT_EQ(rcs_of(read_file(kTae, Bytes(tfile.begin(), tfile.begin() + 560))), (std::vector<int>{0, 0, 0, 50}));
}

TEST(DtausRead, CutToTheCallersBuffer)
{
    std::mt19937 r(13);
    const auto file = dtaus_test::disk_file(r, 3);
    const ReadResult rr = read_file(kD, dtaus_test::concat(file), 100);
    ASSERT_EQ(rr.gets.size(), file.size() + 1);
    for (size_t i = 0; i < file.size(); ++i) {
        EXPECT_EQ(rr.gets[i].rc, 1);
        EXPECT_EQ(rr.gets[i].rec, Bytes(file[i].begin(), file[i].begin() + 100));
    }
    EXPECT_EQ(rr.gets.back().rc, 2);
    EXPECT_EQ(rr.close_rc, 0);

    // Converted targets are cut the same way.
    const ReadResult dt = read_file(kDT, dtaus_test::concat(file), 146);
    EXPECT_EQ(rcs_of(dt), (std::vector<int>{0, 1, 1, 1, 0, 2}));
    const auto tape = to_tape(file);
    EXPECT_EQ(dt.gets[1].rec, Bytes(tape[1].begin(), tape[1].begin() + 146));
    EXPECT_EQ(rcs_of(read_file(kT, dtaus_test::concat(tape), 0)), (std::vector<int>{1, 1, 1, 1, 1, 2}));
}

TEST(DtausRead, TapeExtensionCount)
{
    std::mt19937 r(14);
    auto tape = to_tape(dtaus_test::disk_file(r, 1));
    Bytes &c = tape[1];
    for (int count : {15, 16, 99}) {
        SCOPED_TRACE(count);
        c.resize(146 + 29 * std::min(count, 15), 'X');
        c[144] = static_cast<uint8_t>(count / 10);
        c[145] = static_cast<uint8_t>((count % 10) << 4 | 0xF);
        const auto rcs = rcs_of(read_file(kT, dtaus_test::concat(tape)));
        EXPECT_EQ(rcs[1], count <= 15 ? 0 : 50);
        EXPECT_EQ(rcs_of(read_file(kTD, dtaus_test::concat(tape)))[1], count <= 15 ? 0 : 50);
    }
}

TEST(DtausRead, TranslatedBytes)
{
    // EBCDIC 0x4A reads as 0x5B with _ea0 and 0x8E with _ea1; 0xCA as 0xBA
    // with both.
    std::mt19937 r(15);
    auto file = ebcdic(dtaus_test::disk_file(r, 0));
    file[0][23] = 0x4A;
    file[0][24] = 0xCA;
    for (auto [format, umlaut] : {std::pair{kDea0, 0x5B}, std::pair{kDea1, 0x8E}}) {
        const ReadResult rr = read_file(format, dtaus_test::concat(file));
        ASSERT_EQ(rcs_of(rr), (std::vector<int>{0, 0, 2}));
        EXPECT_EQ(rr.gets[0].rec[23], umlaut);
        EXPECT_EQ(rr.gets[0].rec[24], 0xBA);
        EXPECT_EQ(rr.gets[0].rec[4], 'A');
        EXPECT_EQ(rr.gets[0].rec[0], '0');
    }
}

TEST(DtausRead, DiskToTapeTakesTheCharacterSetFromTheFile)
{
    std::mt19937 r(16);
    const auto file = ebcdic(dtaus_test::disk_file(r, 1));
    const ReadResult rr = read_file(kDT, dtaus_test::concat(file));
    ASSERT_EQ(rcs_of(rr), (std::vector<int>{0, 0, 0, 2}));
    EXPECT_EQ(rr.gets[0].rec[0], 0xC1);
    EXPECT_EQ(rr.gets[1].rec[0], 0xC3);
    EXPECT_EQ(rr.gets[2].rec[0], 0xC5);
    EXPECT_EQ(rr.gets[0].rec[111], 0x40);
    EXPECT_EQ(rr.gets[2].rec[145], 0x40);
}

// --- writing ---------------------------------------------------------------------------

// No code writes into the caller's record: the ones that translate or
// convert build their target apart (a caller that puts the same record
// again, as an exit answering 8 does, puts what it put before).
TEST(DtausWrite, EveryCodeLeavesTheCallersRecord)
{
    const Bytes A = sample()[0];
    ASSERT_EQ(Bytes(A.begin(), A.begin() + 5), Bytes({0x30, 0x31, 0x32, 0x38, 0x41}));
    const WriteResult ae = write_file(kDae, {A});
    EXPECT_EQ(ae.rcs, std::vector<int>{0});
    EXPECT_EQ(Bytes(ae.file.begin(), ae.file.begin() + 5), Bytes({0xF0, 0xF1, 0xF2, 0xF8, 0xC1}));
    EXPECT_EQ(ae.records[0], A);
    EXPECT_EQ(ae.close_rc, 50);  // no E record

    const std::vector<Bytes> disk = sample();
    const std::vector<Bytes> tape = to_tape(disk);
    const struct {
        int format;
        std::vector<Bytes> recs;
    } cases[] = {
        {kD, disk},           {kDae, disk},         {kDea0, ebcdic(disk)},      {kDea1, ebcdic(disk)},
        {kDT, disk},          {kDTae, disk},        {kDTea0, ebcdic(disk)},     {kDTea1, ebcdic(disk)},
        {kT, tape},           {kTae, tape},         {kTea0, ebcdic_tapes(tape)}, {kTea1, ebcdic_tapes(tape)},
        {kTD, tape},          {kTDae, tape},        {kTDea0, ebcdic_tapes(tape)}, {kTDea1, ebcdic_tapes(tape)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // The C records twice, as an exit that inserts the record it was
        // handed puts them.
        std::vector<Bytes> recs = c.recs;
        recs.insert(recs.begin() + 2, recs[1]);
        recs.insert(recs.begin() + 4, recs[3]);
        const WriteResult w = write_file(c.format, recs);
        EXPECT_EQ(w.rcs, std::vector<int>(recs.size(), 0));
        EXPECT_EQ(w.records, recs);
        EXPECT_EQ(w.close_rc, 0);
    }
}

TEST(DtausWrite, ConversionsSetTheLengthWritten)
{
    const auto &disk = sample();
    const WriteResult dt = write_file(kDT, disk);
    EXPECT_EQ(dt.rcs, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(dt.reclens, (std::vector<int>{146, 146, 146 + 87, 146}));
    EXPECT_EQ(dt.file, dtaus_test::concat(to_tape(disk)));
    EXPECT_EQ(dt.records, disk);  // the caller's records are left as they were
    EXPECT_EQ(dt.close_rc, 0);

    const WriteResult td = write_file(kTD, to_tape(disk));
    EXPECT_EQ(td.reclens, (std::vector<int>{128, 256, 384, 128}));
    EXPECT_EQ(td.file, dtaus_test::concat(disk));
}

// A tape C record is as long as its extension count says, for every code
// that takes tape records: a 150-byte record with the count 0, or one
// extension part with the count 0, is refused (50) by T and TX alike,
// nothing of it written (the readers of the tape layout would take its
// bytes behind the constant part for the next record). With its count
// right, TX translates the extension part and keeps the count.
TEST(DtausWrite, TranslatedTapeCRecordIsTakenByItsCount)
{
    std::mt19937 r(9);
    const Bytes a = to_tape(dtaus_test::disk_a(r));
    Bytes c = to_tape(dtaus_test::disk_c(r, 0));
    ASSERT_EQ(c.size(), 146u);
    ASSERT_EQ(c[145], 0x0F);  // extension count 0
    Bytes c150 = c;
    c150.insert(c150.end(), {'Z', '+', '0', ' '});
    Bytes part = c;
    part.insert(part.end(), 29, 'Z');
    part[147] = '+';
    Bytes counted = part;
    counted[145] = 0x1F;  // extension count 1

    struct Case { int format; const uint8_t *table; bool ebcdic_source; };
    const Case cases[] = {
        {kT, nullptr, false},
        {kTae, codetabae, false},
        {kTea0, nullptr, true},
        {kTea1, codetabea, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.format);
        const auto source = [&](const std::vector<Bytes> &recs) { return k.ebcdic_source ? ebcdic_tapes(recs) : recs; };
        for (const Bytes &bad : {c150, part}) {
            const auto recs = source({a, bad});
            const WriteResult w = write_file(k.format, recs);
            EXPECT_EQ(w.rcs, (std::vector<int>{0, 50}));
            EXPECT_EQ(w.file.size(), 146u);
            EXPECT_EQ(w.records[1], recs[1]);  // the caller's record is left as it was
        }
        const auto recs = source({a, counted});
        const WriteResult w = write_file(k.format, recs);
        ASSERT_EQ(w.rcs, (std::vector<int>{0, 0}));
        ASSERT_EQ(w.file.size(), 146u + 175u);
        const Bytes written(w.file.begin() + 146, w.file.end());
        EXPECT_EQ(Bytes(written.begin() + 144, written.begin() + 146), (Bytes{0x00, 0x1F}));
        const uint8_t z = k.format == kTae ? 0xE9 : 'Z';
        const uint8_t plus = k.format == kTae ? 0x4E : '+';
        EXPECT_EQ(Bytes(written.begin() + 146, written.begin() + 149), (Bytes{z, plus, z}));
    }
}

// A code that converts writes only what its inverse code reads back as the
// record put; what the other layout does not carry is refused (50) with
// nothing written. dtaus_d and dtaus_t write the same records as they are.
TEST(DtausWrite, ConvertingCodesRefuseWhatTheInverseDoesNotGiveBack)
{
    std::mt19937 r(31);
    const Bytes A = dtaus_test::disk_a(r), E = dtaus_test::disk_e(r);
    const Bytes C1 = dtaus_test::disk_c(r, 1);
    ASSERT_EQ(C1.size(), 256u);
    // Length value 0216 (one part, 256 bytes) with the count field 02.
    Bytes count2 = C1;
    dtaus_test::put_digits(count2, 185, 2, 2);
    // Blanks in the A record's reserved four-digit field.
    Bytes reserved = A;
    std::fill(reserved.begin() + 56, reserved.begin() + 60, ' ');
    // Other bytes at C offsets 120 to 127; a section fill not blank.
    Bytes c120 = C1;
    c120[123] = 'X';
    Bytes fill = C1;
    fill[250] = '*';
    // An EBCDIC digit in an ASCII record; a digit field holding a letter.
    Bytes zone = C1;
    zone[22] = 0xF7;
    Bytes letter = C1;
    letter[8] = 'J';
    // The documented losses are written: the 13th customer digit, an empty
    // slot of a last section from the third on.
    Bytes digit13 = C1;
    digit13[43] = '7';
    Bytes slot = dtaus_test::disk_c(r, 3);
    slot[256 + 29 + 5] = 'Q';
    // Length digits that EBCDIC turns into another length: X (0x58)
    // counts 8, its EBCDIC E7 counts 7.
    Bytes xlen = A;
    xlen[3] = 'X';

    struct Case {
        const char *name;
        std::vector<Bytes> recs;
        int format;
        std::vector<int> rcs;
    };
    const std::vector<Case> cases = {
        {"count 02 for 0216: D", {A, count2, E}, kD, {0, 0, 0}},
        {"count 02 for 0216: DT", {A, count2, E}, kDT, {0, 50, 0}},
        {"count 02 for 0216: DT_ae", {A, count2, E}, kDTae, {0, 50, 0}},
        {"reserved blanks: D", {reserved, E}, kD, {0, 0}},
        {"reserved blanks: DT", {reserved, A, E}, kDT, {50, 0, 0}},
        {"C 120-127: DT", {A, c120, E}, kDT, {0, 50, 0}},
        {"section fill: DT", {A, fill, E}, kDT, {0, 50, 0}},
        {"EBCDIC digit: DT", {A, zone, E}, kDT, {0, 50, 0}},
        {"letter in a digit field: DT", {A, letter, E}, kDT, {0, 50, 0}},
        {"letter in a digit field: D_ae", {A, letter, E}, kDae, {0, 0, 0}},
        {"13th digit: DT", {A, digit13, E}, kDT, {0, 0, 0}},
        {"empty slot: DT", {A, slot, E}, kDT, {0, 0, 0}},
        {"length digit X: D", {xlen, E}, kD, {0, 0}},
        {"length digit X: D_ae", {xlen, A, E}, kDae, {50, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WriteResult w = write_file(c.format, c.recs);
        EXPECT_EQ(w.rcs, c.rcs);
        Bytes file_want;
        std::vector<Bytes> kept;
        for (std::size_t i = 0; i < c.recs.size(); ++i) {
            if (c.rcs[i] != 0) {
                EXPECT_EQ(w.records[i], c.recs[i]);  // not translated in place
                continue;
            }
            kept.push_back(c.recs[i]);
        }
        if (c.format == kD) {
            EXPECT_EQ(w.file, dtaus_test::concat(kept));
        } else if (c.format == kDT) {
            EXPECT_EQ(w.file, dtaus_test::concat(to_tape(kept)));
        }
    }

    // The tape side: fixed bytes, the blanks of the tape layout and the
    // packed signs that a tape-to-disk code cannot write back.
    const Bytes tA = to_tape(A), tC = to_tape(C1), tE = to_tape(E);
    Bytes blanks = tA;
    blanks[120] = '.';
    Bytes fixed = tC;
    fixed[25] = 0x01;
    Bytes sign = tC;
    sign[5] = static_cast<uint8_t>((sign[5] & 0xF0) | 0x0C);
    Bytes lead = tC;
    lead[1] = static_cast<uint8_t>(lead[1] | 0x90);
    Bytes e_blanks = tE;
    e_blanks[100] = 'x';
    const std::vector<Case> tape_cases = {
        {"tape blanks: T", {blanks, tE}, kT, {0, 0}},
        {"tape blanks: TD", {blanks, tA, tE}, kTD, {50, 0, 0}},
        {"fixed zero bytes: TD", {tA, fixed, tE}, kTD, {0, 50, 0}},
        {"sign nibble: TD", {tA, sign, tE}, kTD, {0, 50, 0}},
        {"leading nibble: TD", {tA, lead, tE}, kTD, {0, 50, 0}},
        {"E blanks: TD_ae", {tA, tC, e_blanks, tE}, kTDae, {0, 0, 50, 0}},
        {"sign nibble: TX", {tA, sign, tE}, kTae, {0, 0, 0}},
    };
    for (const Case &c : tape_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_file(c.format, c.recs).rcs, c.rcs);
    }
}

TEST(DtausWrite, CloseWithoutERecord)
{
    const auto &disk = sample();
    const WriteResult w = write_file(kD, {disk[0], disk[1]});
    EXPECT_EQ(w.close_rc, 50);
    EXPECT_EQ(w.file, dtaus_test::concat({disk[0], disk[1]}));
}

// --- round trips ------------------------------------------------------------------------

TEST(DtausRoundTrip, EveryCodeWrittenAndReadBack)
{
    // Each code writes a form that another code (or itself) reads back to
    // the records first given.
    enum Form { ascii_disk, ebcdic_disk, ascii_tape, ebcdic_tape };
    struct Case {
        int write;
        Form in;
        int read;
    };
    const Case cases[] = {
        {kD, ascii_disk, kD},          {kD, ebcdic_disk, kD},         {kDae, ascii_disk, kDea0},
        {kDea0, ebcdic_disk, kDae},    {kDea1, ebcdic_disk, kDae},    {kT, ascii_tape, kT},
        {kT, ebcdic_tape, kT},         {kTae, ascii_tape, kTea0},     {kTea0, ebcdic_tape, kTae},
        {kTea1, ebcdic_tape, kTae},    {kDT, ascii_disk, kTD},        {kDT, ebcdic_disk, kTD},
        {kTD, ascii_tape, kDT},        {kTD, ebcdic_tape, kDT},       {kDTae, ascii_disk, kTDea0},
        {kDTea0, ebcdic_disk, kTDae},  {kDTea1, ebcdic_disk, kTDae},  {kTDae, ascii_tape, kDTea0},
        {kTDea0, ebcdic_tape, kDTae},  {kTDea1, ebcdic_tape, kDTae},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "write " << c.write << " read " << c.read);
        for (int rep = 0; rep < 6; ++rep) {
            std::vector<Bytes> recs;
            for (int files = 1 + rng()() % 2; files > 0; --files) {
                const auto f = dtaus_test::disk_file(rng(), static_cast<int>(rng()() % 8));
                recs.insert(recs.end(), f.begin(), f.end());
            }
            if (c.in == ascii_tape || c.in == ebcdic_tape) recs = to_tape(recs);
            if (c.in == ebcdic_disk) recs = ebcdic(recs);
            if (c.in == ebcdic_tape) recs = ebcdic_tapes(recs);
            const WriteResult w = write_file(c.write, recs);
            ASSERT_TRUE(std::all_of(w.rcs.begin(), w.rcs.end(), [](int rc) { return rc == 0; }));
            ASSERT_EQ(w.close_rc, 0);
            const ReadResult rr = read_file(c.read, w.file);
            ASSERT_EQ(rr.gets.back().rc, 2);
            ASSERT_EQ(rr.close_rc, 0);
            ASSERT_EQ(records_of(rr), recs);
        }
    }
}

TEST(DtausFormats, OnlyTheSixteenCodes)
{
    // Any other code from 80 to 207 is an unknown format: no reader, and no
    // DTAUS check at the close. On writing it becomes stream text.
    const std::string path = scratch("unknown");
    fiotest::write_file(path, dtaus_test::concat(sample()));
    for (int code : {81, 84, 100, 201, 207}) {
        SCOPED_TRACE(code);
        fiotest::OpenArgs a = fiotest::reader(path, code);
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        EXPECT_EQ(fiotest::get(&h).rc, 34);
        EXPECT_EQ(fiotest::close(&h), 0);
        fiotest::OpenArgs w = fiotest::writer(scratch("unknown_out"), code);
        ASSERT_EQ(w.open(&h), 0);
        EXPECT_EQ(w.recformat, 3);
        EXPECT_EQ(fiotest::close(&h), 0);
    }
    for (int code : {80, 88, 96, 104, 112, 120, 128, 136, 144, 152, 160, 168, 176, 184, 192, 200}) {
        fiotest::OpenArgs a = fiotest::reader(path, code);
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        EXPECT_EQ(fiotest::close(&h), 50) << code;  // nothing read: no E record
    }
}

// --- converting codes on reading -------------------------------------------------------

// A code that converts refuses on reading (50, nothing delivered) each
// record its inverse code would not write back as it was read: the same
// records its writer refuses. Disk to tape: a digit field holding anything
// but digits of the record's zone (blanks in the A record's reserved field
// among them), other than blanks at C offsets 120 to 127 or in a section's
// fill, an extension count the length value does not give; tape to disk:
// a packed sign other than F or a first nibble other than 0, the fixed
// bytes and blanks of the tape layout other than those it writes; a disk
// record translated whole: length digits that translate to another length.
// Every code also refuses a record out of order. The record before is
// delivered; the fault tells which.
TEST(DtausRead, ConvertingCodesRefuseWhatTheirInverseDoesNotWriteBack)
{
    std::mt19937 r(44);
    int cases = 0;
    for (const auto &[format, keyword] : kConverting) {
        for (const Refusal &k : refusals()) {
            if (!refuses(format, k)) continue;
            SCOPED_TRACE(testing::Message() << keyword << ": " << k.name);
            const ReadResult rr = read_file(format, dtaus_test::concat(refused_file(format, k, r)));
            ++cases;
            EXPECT_EQ(rr.gets.size(), k.record + 1);
            EXPECT_EQ(rr.gets.back().rc, 50);
            EXPECT_EQ(rr.fault, k.fault);
            EXPECT_EQ(rr.close_rc, 50);
        }
    }
    // DX: 2 kinds, DT: 8, TD: 7, TX: 1.
    EXPECT_EQ(cases, 3 * 2 + 4 * 8 + 4 * 7 + 3 * 1);
}

// Whatever a code that converts delivers, its inverse code writes back as
// it was read, but for what the README lists: characters (the type letter
// among them, for a code that translates) as the two tables give them, a
// disk C record's 13th customer-number digit as 0, the empty extension
// slots of its last section from the third on as "00" and blanks. A
// seeded sweep over every such code with files changed at random places.
TEST(DtausRead, WhatAConvertingCodeDeliversItsInverseWritesBack)
{
    // Tables of the test's own: the translation each way.
    std::array<uint8_t, 256> identity{}, ea_din{};
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    std::copy(codetabea, codetabea + 256, ea_din.begin());
    ea_din[0x4A] = 0x5B;
    ea_din[0xE0] = 0x5C;
    ea_din[0x5A] = 0x5D;
    ea_din[0xA1] = 0x7E;
    const auto table = [&](int format) -> const uint8_t * {
        switch (format) {
        case kDae: case kDTae: case kTae: case kTDae: return codetabae;
        case kDea0: case kDTea0: case kTea0: case kTDea0: return ea_din.data();
        case kDea1: case kDTea1: case kTea1: case kTDea1: return codetabea;
        default: return identity.data();
        }
    };
    const auto inverse = [](int format) {
        switch (format) {
        case kDae: return kDea1;
        case kDea0: case kDea1: return kDae;
        case kDT: return kTD;
        case kDTae: return kTDea1;
        case kDTea0: case kDTea1: return kTDae;
        case kTae: return kTea1;
        case kTea0: case kTea1: return kTae;
        case kTD: return kDT;
        case kTDae: return kDTea1;
        default: return kDTae;  // kTDea0, kTDea1
        }
    };
    // Character spans of the tape layout (those of the disk layout are in
    // dtaus_records.h), and the blanks a tape-to-tape code translates.
    const std::vector<dtaus_test::Span> tape_chars[3] = {{{1, 2}, {13, 27}, {54, 57}, {145, 1}},
                                                        {{33, 1}, {57, 30}, {87, 57}},
                                                        {{1, 5}, {42, 51}}};
    const std::vector<dtaus_test::Span> tape_blanks[3] = {{{111, 34}}, {}, {{93, 53}}};
    const std::vector<dtaus_test::Span> disk_chars[3] = {dtaus_test::kCharsA, dtaus_test::kCharsC,
                                                        dtaus_test::kCharsE};

    // The records of a file as the reader of format takes them, their
    // kinds (0 A, 1 C, 2 E) and extension counts.
    struct Rec {
        Bytes bytes;
        int kind;
        int n;
    };
    const auto split = [](int format, const Bytes &file) {
        const core::Group g = core::code_info(format).group;
        const bool disk = core::disk_source(g);
        std::vector<Rec> out;
        std::size_t at = 0;
        while (file.size() - at >= 6) {
            const uint8_t *p = file.data() + at;
            const int type = p[disk ? 4 : 0] & 0x0F;
            const int kind = type == 1 ? 0 : type == 3 ? 1 : 2;
            int n = 0;
            std::size_t len = disk ? 128 : 146;
            if (kind == 1 && disk) {
                const int lv = core::length_value(p);
                n = g == core::Group::dt ? core::disk_count(p) : (lv - 187) / 29;
                len = static_cast<std::size_t>(core::disk_c_bytes(std::clamp(n, 0, 15)));
            } else if (kind == 1) {
                n = core::tape_count(p);
                len = static_cast<std::size_t>(core::tape_c_bytes(std::clamp(n, 0, 15)));
            }
            if (at + len > file.size()) break;
            out.push_back({Bytes(p, p + len), kind, n});
            at += len;
        }
        return out;
    };

    std::mt19937 r(4411);
    const uint8_t palette[] = {0x30, 0x35, 0x39, 0xF0, 0xF5, 0xF9, 0x20, 0x40, 0x00, 0x0F, 0x0C, 0x1F,
                               'X',  0xE7, 0xD8, 0x4A, 0x5B, 0x8E, 0xC1, 0x41, 0x43, 0xC3, 0xCA, '@'};
    int delivered = 0, changed = 0;
    for (const auto &[format, keyword] : kConverting) {
        SCOPED_TRACE(keyword);
        const core::Group g = core::code_info(format).group;
        const Source src = source_of(format);
        const bool disk = disk_form(src);
        const uint8_t zone = ebcdic_form(src) ? 0xF0 : 0x30;
        const uint8_t blank = ebcdic_form(src) ? 0x40 : 0x20;
        const uint8_t *fwd = table(format);
        const uint8_t *back = table(inverse(format));
        for (int seed = 0; seed < 30; ++seed) {
            std::vector<Bytes> recs;
            for (int files = 1 + static_cast<int>(r() % 2); files > 0; --files) {
                const auto f = dtaus_test::disk_file(r, static_cast<int>(r() % 4));
                recs.insert(recs.end(), f.begin(), f.end());
            }
            recs = in_form(src, recs);
            for (int c = static_cast<int>(r() % 4); c > 0; --c) {
                Bytes &rec = recs[r() % recs.size()];
                rec[r() % rec.size()] = r() % 2 ? palette[r() % sizeof palette] : static_cast<uint8_t>(r());
            }
            const Bytes file = dtaus_test::concat(recs);
            const ReadResult rr = read_file(format, file);
            std::vector<Bytes> got;
            for (const Get &gt : rr.gets)
                if (gt.rc == 0) got.push_back(gt.rec);
            ASSERT_TRUE(rr.gets.back().rc == 2 || rr.gets.back().rc == 50) << rr.gets.back().rc;
            if (got.empty()) continue;
            const WriteResult w = write_file(inverse(format), got);
            ASSERT_EQ(w.rcs, std::vector<int>(got.size(), 0));
            // What comes back: each source record as the README says.
            const std::vector<Rec> source = split(format, file);
            ASSERT_GE(source.size(), got.size());
            Bytes want;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const Rec &s = source[i];
                Bytes e = s.bytes;
                const auto map = [&](int off, int len) {
                    for (int j = off; j < off + len && j < static_cast<int>(e.size()); ++j) e[j] = back[fwd[s.bytes[j]]];
                };
                if (g == core::Group::dx) {
                    map(0, static_cast<int>(e.size()));
                } else {
                    map(disk ? 4 : 0, 1);
                    for (const auto &sp : (disk ? disk_chars : tape_chars)[s.kind]) map(sp.off, sp.len);
                    if (g == core::Group::tx)
                        for (const auto &sp : tape_blanks[s.kind]) map(sp.off, sp.len);
                    if (s.kind == 1)
                        for (int k = 0; k < s.n; ++k) map(disk ? dtaus_test::part_offset(k) : 146 + 29 * k, 29);
                }
                if (g == core::Group::dt && s.kind == 1) {
                    e[43] = zone;
                    const int sections = dtaus_test::sections(s.n);
                    if (sections >= 3)
                        for (int slot = s.n - 2 - 4 * (sections - 3); slot < 4; ++slot) {
                            const int at = (sections - 1) * 128 + slot * 29;
                            std::fill(e.begin() + at, e.begin() + at + 29, blank);
                            e[at] = e[at + 1] = zone;
                        }
                }
                changed += e != s.bytes;
                want.insert(want.end(), e.begin(), e.end());
            }
            ASSERT_EQ(w.file, want);
            delivered += static_cast<int>(got.size());
        }
    }
    // The sweep took records, and some came back with a listed change.
    EXPECT_GT(delivered, 500);
    EXPECT_GT(changed, 10);
}
