// ASN.1 formats: BER headers, cutting and opening, blocks, streams, round
// trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "ber_trees.h"
#include "fio_test_util.h"
#include "fileio/fiomod_asn1_core.h"
#include "fileio/fiomod_outformat.h"

using ber_test::Bytes;
namespace core = zark::fio::asn1;

namespace {

using fiotest::rcs_of;
using fiotest::records_of;
using fiotest::scratch;

constexpr int kAsn1 = 208, kBlk = 216, kStream = 224;

// --- harness: a whole file read or written through one handle ----------------

struct Get {
    int rc;
    Bytes rec;
};

struct ReadResult {
    int open_rc;
    std::vector<Get> gets;  // up to and including the first rc other than 0 and 1
    int close_rc;
    std::vector<int64_t> owed;  // owed bytes after each get (asn1)
    int fault = FIO_FAULT_NONE;  // the cause the last get told
};

struct Options {
    int recsize = 0;
    int bufsize = 4096;
    int blksize = 512;
    uint8_t pad = 0x00;
    uint8_t delim = 0x0A;
    bool delimiter = true;          // asn1_stream: delim given (else none)
    DelimiterCode delim_code = 0;   // asn1_stream: given in place of delim
};

struct Mem {
    Bytes bytes;
    size_t pos = 0;
};

int32_t mem_read(void *ctx, uint8_t *dst, int32_t n, int32_t *got)
{
    auto *m = static_cast<Mem *>(ctx);
    const size_t k = std::min(static_cast<size_t>(n), m->bytes.size() - m->pos);
    if (k > 0) std::memcpy(dst, m->bytes.data() + m->pos, k);
    m->pos += k;
    *got = static_cast<int32_t>(k);
    return 0;
}

fiotest::OpenArgs args(fiotest::OpenArgs a, int format, const Options &o)
{
    a.recsize = o.recsize;
    if (format == kBlk) {
        a.blksize = o.blksize;
        a.pad = {o.pad, 1};
    }
    if (format == kStream && o.delimiter) a.delim = o.delim_code != 0 ? o.delim_code : zk_delimiter1(o.delim);
    return a;
}

ReadResult read_file(int format, const Bytes &file, const Options &o = {}, int limit = 100000)
{
    const std::string path = scratch("in");
    fiotest::write_file(path, file);
    fiotest::OpenArgs a = args(fiotest::reader(path, format), format, o);
    FioControl *h = nullptr;
    ReadResult r{};
    r.open_rc = a.open(&h);
    if (h == nullptr) return r;
    for (int i = 0; i < limit; ++i) {
        const fiotest::Got g = fiotest::get(&h, o.bufsize);
        r.gets.push_back({g.rc, g.data});
        r.owed.push_back(static_cast<int64_t>(h->asn1_remainder));
        r.fault = h->fault;
        if (g.rc != 0 && g.rc != 1) break;
    }
    r.close_rc = fiotest::close(&h);
    std::remove(path.c_str());
    return r;
}

struct BlockWrite {
    int open_rc = 0;
    std::vector<int> rcs;
    std::vector<size_t> sizes;  // file size after each put (when asked for)
    Bytes file;                 // after the close
    int close_rc = 0;
};

// Records put in a format (the code of each put and, with sizes, the file
// size after it), then closed.
BlockWrite write_log(int format, const std::vector<Bytes> &recs, const Options &o, bool sizes = false)
{
    const std::string path = scratch("blk");
    fiotest::OpenArgs a = args(fiotest::writer(path, format), format, o);
    FioControl *h = nullptr;
    BlockWrite w;
    w.open_rc = a.open(&h);
    if (h == nullptr) return w;
    for (const auto &r : recs) {
        w.rcs.push_back(fiotest::put(&h, r));
        if (!sizes) continue;
        std::fflush(h->file);
        w.sizes.push_back(fiotest::read_file(path).size());
    }
    w.close_rc = fiotest::close(&h);
    w.file = fiotest::read_file(path);
    std::remove(path.c_str());
    return w;
}

BlockWrite write_blocks(const std::vector<Bytes> &recs, int blksize, uint8_t pad, bool sizes = false)
{
    return write_log(kBlk, recs, {.blksize = blksize, .pad = pad}, sizes);
}

// Records written in a format and the file they make.
Bytes write_records(int format, const std::vector<Bytes> &recs, const Options &o = {})
{
    const std::string path = scratch("out");
    fiotest::OpenArgs a = args(fiotest::writer(path, format), format, o);
    FioControl *h = nullptr;
    EXPECT_EQ(a.open(&h), 0);
    for (const auto &r : recs) EXPECT_EQ(fiotest::put(&h, r), 0);
    EXPECT_EQ(fiotest::close(&h), 0);
    Bytes file = fiotest::read_file(path);
    std::remove(path.c_str());
    return file;
}

std::vector<size_t> lens_of(const ReadResult &r)
{
    std::vector<size_t> v;
    for (const auto &g : r.gets)
        if (g.rc == 0 || g.rc == 1) v.push_back(g.rec.size());
    return v;
}

Bytes join(const std::vector<Bytes> &parts)
{
    Bytes out;
    for (const auto &p : parts) ber_test::append(out, p);
    return out;
}

Bytes octets(size_t n, uint8_t start = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i * 13);
    return b;
}

Bytes prim(size_t n) { return ber_test::element({0x04}, octets(n)); }

}  // namespace

// --- headers -----------------------------------------------------------------------

TEST(Asn1Header, IdentifierAndLengthOctets)
{
    struct Case {
        Bytes bytes;
        int rc;
        int64_t octets, length;
        bool constructed, indefinite;
    };
    const Case cases[] = {
        {{0x04, 0x05}, 0, 2, 5, false, false},
        {{0x30, 0x82, 0x01, 0x2C}, 0, 4, 300, true, false},
        {{0x04, 0x82, 0x01, 0x00}, 0, 4, 256, false, false},
        {{0x04, 0x81, 0xC8}, 0, 3, 200, false, false},
        {{0x1F, 0x81, 0x80, 0x01, 0x05}, 0, 5, 5, false, false},  // tag 16385: four identifier octets
        {{0x3F, 0x1F, 0x80}, 0, 3, 0, true, true},
        {{0x30, 0x80}, 0, 2, 0, true, true},
        {{0x04, 0x84, 0x00, 0x00, 0x00, 0x05}, 0, 6, 5, false, false},  // leading zero octets
        {{0x04, 0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 10, INT64_MAX, false, false},
        {{0x04, 0x89, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 11, INT64_MAX, false, false},
        {{0x04, 0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 51, 0, 0, false, false},  // beyond 63 bits
        {{0x04, 0x89, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 51, 0, 0, false, false},
        {{0x04, 0xFF}, 50, 0, 0, false, false},  // 127 length octets announced, none there
        {{0x1F, 0x81}, 50, 0, 0, false, false},  // identifier cut by the end
        {{0x04}, 50, 0, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Mem m{c.bytes};
        Bytes buffer(800), out(64);
        uint8_t *cursor = buffer.data();
        int32_t pending = 0, stripped = 0;
        core::Input in(buffer.data(), 800, cursor, pending, stripped, {&m, mem_read}, false);
        core::Header h;
        ASSERT_EQ(core::read_header(in, out.data(), 64, true, &h), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(h.octets, c.octets);
        EXPECT_EQ(h.length, c.length);
        EXPECT_EQ(h.constructed, c.constructed);
        EXPECT_EQ(h.indefinite, c.indefinite);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + h.octets), Bytes(c.bytes.begin(), c.bytes.begin() + h.octets));
    }
}

// --- asn1: cutting and opening --------------------------------------------------------

TEST(Asn1Read, PrimitiveLongerThanTheRecordSizeIsCut)
{
    struct Case {
        size_t contents;
        std::vector<size_t> lens;
    };
    const Case cases[] = {
        {300, {100, 100, 100, 4}},  // 04 82 01 2C: 304 bytes
        {297, {100, 100, 100, 1}},  // a last piece of one byte
        {96, {99}},     // 04 81 60: 99 bytes
        {98, {100, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents);
        const Bytes e = ber_test::element({0x04}, octets(c.contents), true);
        const Bytes file = join({e, prim(3)});
        const ReadResult r = read_file(kAsn1, file, {.recsize = 100});
        auto want = c.lens;
        want.push_back(5);
        EXPECT_EQ(lens_of(r), want);
        EXPECT_EQ(r.gets.back().rc, 2);
        EXPECT_EQ(join(records_of(r)), file);
        EXPECT_EQ(r.close_rc, 0);
    }
}

TEST(Asn1Read, ConstructedLongerThanTheRecordSizeIsOpened)
{
    // 30 82 01 2C holding 300 bytes of inner elements: 304 bytes in all.
    const std::vector<Bytes> inner{prim(96), prim(98), prim(94)};  // 98 + 100 + 96 = 294
    Bytes contents = join(inner);
    ber_test::append(contents, prim(4));  // 300
    ASSERT_EQ(contents.size(), 300u);
    const Bytes outer = ber_test::element({0x30}, contents);
    ASSERT_EQ(Bytes(outer.begin(), outer.begin() + 4), Bytes({0x30, 0x82, 0x01, 0x2C}));

    const ReadResult r = read_file(kAsn1, outer, {.recsize = 100});
    EXPECT_EQ(lens_of(r), (std::vector<size_t>{4, 98, 100, 96, 6}));
    EXPECT_EQ(r.owed, (std::vector<int64_t>{300, 202, 102, 6, 0, 0}));
    EXPECT_EQ(join(records_of(r)), outer);
    EXPECT_EQ(r.gets.back().rc, 2);

    const ReadResult whole = read_file(kAsn1, outer, {.recsize = 400});
    EXPECT_EQ(lens_of(whole), std::vector<size_t>{304});
    EXPECT_EQ(whole.owed[0], 0);

    // Nested: an inner element longer than the record size is opened as
    // well; only the outermost one is counted.
    const Bytes nested = ber_test::element({0x30}, join({ber_test::element({0xA1}, join({prim(80), prim(80)})), prim(10)}));
    const ReadResult n = read_file(kAsn1, nested, {.recsize = 100});
    EXPECT_EQ(lens_of(n), (std::vector<size_t>{3, 3, 82, 82, 12}));
    EXPECT_EQ(n.owed.front(), static_cast<int64_t>(nested.size()) - 3);
    EXPECT_EQ(n.close_rc, 0);
}

TEST(Asn1Read, IndefiniteLength)
{
    const Bytes file = ber_test::indefinite({0x30}, join({prim(3), prim(1)}));
    const ReadResult r = read_file(kAsn1, file, {.recsize = 100});
    EXPECT_EQ(lens_of(r), (std::vector<size_t>{2, 5, 3, 2}));
    EXPECT_EQ(r.gets[3].rec, Bytes({0x00, 0x00}));
    EXPECT_EQ(rcs_of(r).back(), 2);
}

TEST(Asn1Read, StructureErrors)
{
    const Bytes open304 = ber_test::element({0x30}, join({prim(146), prim(150)}));
    struct Case {
        const char *name;
        Bytes file;
        int recsize;
        std::vector<int> rcs;
        int close;
        int fault;  // the cause the refusal tells
    };
    Bytes stray = prim(3);
    stray.push_back(0x04);
    constexpr int kCut = FIO_FAULT_CUT_SHORT;
    const Case cases[] = {
        {"one stray byte", stray, 100, {0, 50}, 0, kCut},
        {"end inside contents", Bytes(open304.begin(), open304.begin() + 40), 400, {50}, 0, kCut},
        {"end inside a cut element", Bytes(open304.begin(), open304.begin() + 150), 100, {0, 0, 50}, 50, kCut},
        {"end inside an opened element", Bytes(open304.begin(), open304.begin() + 153), 100, {0, 0, 0, 50}, 50,
         FIO_FAULT_BER_OPEN},
        {"end inside the header of an inner element", Bytes(open304.begin(), open304.begin() + 154), 200,
         {0, 0, 50}, 50, kCut},
        {"end inside an indefinite element", Bytes({0x30, 0x80, 0x04, 0x00}), 100, {0, 0, 50}, 50,
         FIO_FAULT_BER_OPEN},
        {"inner element longer than the outer", join({Bytes{0x30, 0x64}, prim(60), prim(60)}), 100, {0, 0, 50}, 50,
         FIO_FAULT_BER_OUTSIDE},
        {"header longer than the record size", Bytes({0x1F, 0x81, 0x82, 0x83, 0x04, 0x00}), 5, {51}, 0,
         FIO_FAULT_BER_TOO_LONG},
        {"length beyond 63 bits", Bytes({0x04, 0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}), 100, {51}, 0,
         FIO_FAULT_BER_TOO_LONG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = read_file(kAsn1, c.file, {.recsize = c.recsize});
        EXPECT_EQ(rcs_of(r), c.rcs);
        EXPECT_EQ(r.close_rc, c.close);
        EXPECT_EQ(r.fault, c.fault);
    }
}

// The reader delivers only what its writer takes back (the one walk both
// keep): the inner elements of a record are followed to any depth, and so
// are the elements opened around it, each refused with its true cause.
TEST(Asn1Read, ElementsAreFollowedToAnyDepth)
{
    // Definite elements nested n deep around 04 00, each with 04 00 behind
    // the one inside it (so that no two end together).
    const auto nested = [](int n) {
        Bytes e{0x04, 0x00};
        for (int i = 0; i < n; ++i) e = ber_test::element({0x30}, join({e, Bytes{0x04, 0x00}}));
        return e;
    };
    struct Case {
        const char *name;
        int format;
        Bytes file;
        int recsize;
        std::vector<int> rcs;
        int fault;
    };
    constexpr int kInner = FIO_FAULT_BER_INNER, kEoc = FIO_FAULT_BER_END_OF_CONTENTS, kForm = FIO_FAULT_BER_FORM;
    const Bytes in_blk = join({Bytes{0x30, 0x03, 0x04, 0x05, 0x41}, Bytes(507, 0x00)});
    const Case cases[] = {
        {"an inner element longer than the one around it", kAsn1, {0x30, 0x03, 0x04, 0x05, 0x41, 0x04, 0x01, 0x5A},
         100, {50}, kInner},
        {"... whose rest looks like an element cut short", kAsn1,
         {0x30, 0x03, 0x04, 0x02, 0x41, 0x42, 0x04, 0x01, 0x5A}, 100, {50}, kInner},
        {"... inside an element opened", kAsn1, {0x30, 0x08, 0x30, 0x02, 0x04, 0x01, 0x41, 0x04, 0x01, 0x42}, 3,
         {0, 0, 50}, FIO_FAULT_BER_OUTSIDE},
        {"end-of-contents octets inside a definite element", kAsn1, {0x30, 0x04, 0x00, 0x00, 0x04, 0x00}, 100, {50},
         kEoc},
        {"... opened", kAsn1, {0x30, 0x04, 0x00, 0x00, 0x04, 0x00}, 3, {0, 50}, kEoc},
        {"a primitive element of indefinite length", kAsn1, {0x04, 0x80, 0x00, 0x00}, 100, {50}, kForm},
        {"an indefinite one open where a definite one around it ends", kAsn1, {0x30, 0x04, 0x30, 0x80, 0x04, 0x00},
         3, {0, 0, 50}, kInner},
        {"... in one record", kAsn1, {0x30, 0x04, 0x30, 0x80, 0x04, 0x00}, 100, {50}, kInner},
        {"63 definite lengths nested", kAsn1, nested(63), 1000, {0, 2}, FIO_FAULT_NONE},
        {"64", kAsn1, nested(64), 1000, {50}, kForm},
        {"asn1_blk", kBlk, in_blk, 100, {50}, kInner},
        {"asn1_stream", kStream, {0x30, 0x03, 0x04, 0x05, 0x41, 0x0A}, 0, {50}, kInner},
        {"asn1_stream, end-of-contents octets", kStream, {0x30, 0x80, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0A}, 0,
         {50}, kEoc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = read_file(c.format, c.file, {.recsize = c.recsize}, static_cast<int>(c.rcs.size()));
        EXPECT_EQ(rcs_of(r), c.rcs);
        EXPECT_EQ(r.fault, c.fault);
    }
    // Opened record by record, the 64th level is refused where it opens.
    EXPECT_EQ(read_file(kAsn1, nested(63), {.recsize = 4}).gets.back().rc, 2);
    const ReadResult deep = read_file(kAsn1, nested(64), {.recsize = 4});
    EXPECT_EQ(deep.gets.size(), 64u);
    EXPECT_EQ(deep.gets.back().rc, 50);
    EXPECT_EQ(deep.fault, kForm);
}

// A reader that reads on past a record it refused tells a cause for every
// record it refuses after it too (the records after it no longer lie
// where the walk of the writer's rule stands: one was refused without
// one), and a position to the start reads the file anew, inside no
// element.
TEST(Asn1Read, ReadsOnPastARefusalTellTheirCauseAndThePositionToTheStartReadsAnew)
{
    // 30 03 | 04 05 41 ...: the inner element runs past the one around it;
    // what follows, read on, looks like the header of a long element.
    const Bytes file = {0x30, 0x03, 0x04, 0x05, 0x41, 0xD4, 0x8B, 0xFC, 0xEA, 0x9C, 0x9D, 0x8E, 0x04, 0x01, 0x5A};
    for (const int recsize : {3, 7}) {
        SCOPED_TRACE(recsize);
        const std::string path = scratch("in");
        fiotest::write_file(path, file);
        fiotest::OpenArgs a = args(fiotest::reader(path, kAsn1), kAsn1, {.recsize = recsize});
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        int refused = 0;
        std::vector<std::pair<int, int>> firsts;  // the first two reads: rc and cause
        for (int i = 0; i < 12; ++i) {
            const fiotest::Got g = fiotest::get(&h, 4096);
            if (i < 2) firsts.emplace_back(g.rc, h->fault);
            if (g.rc == 2) break;
            if (g.rc == 0 || g.rc == 1) {
                EXPECT_EQ(h->fault, FIO_FAULT_NONE) << i;
                continue;
            }
            ++refused;
            EXPECT_NE(h->fault, FIO_FAULT_NONE) << i << ": " << g.rc;
        }
        EXPECT_GT(refused, 0);
        int32_t rc = 0;
        int32_t first = FIO_POS_FIRST;
        fiopos(&h, &rc, &first);
        ASSERT_EQ(rc, 0);
        // The first reads again as the first time: 30 03 opened, then its
        // inner element refused (a record size of 3); the element whole
        // and refused for its inner one (7).
        for (const auto &[want_rc, want_fault] : firsts) {
            EXPECT_EQ(fiotest::get(&h, 4096).rc, want_rc);
            EXPECT_EQ(h->fault, want_fault);
        }
        EXPECT_EQ(firsts.front(), recsize == 3 ? std::make_pair(0, 0) : std::make_pair(50, 13));
        (void)fiotest::close(&h);
        std::remove(path.c_str());
    }
}

TEST(Asn1Read, CloseWhileAnElementOwesBytes)
{
    const Bytes outer = ber_test::element({0x30}, join({prim(100), prim(100)}));
    const ReadResult r = read_file(kAsn1, outer, {.recsize = 100}, 2);
    EXPECT_EQ(rcs_of(r), (std::vector<int>{0, 0}));
    EXPECT_EQ(r.close_rc, 50);
    const ReadResult cut = read_file(kAsn1, prim(300), {.recsize = 100}, 1);
    EXPECT_EQ(cut.close_rc, 50);
}

TEST(Asn1Read, RecordSize)
{
    const Bytes file = join({prim(50), prim(150)});
    // 0 or less takes bufsize; above bufsize is limited to it.
    EXPECT_EQ(lens_of(read_file(kAsn1, file, {.recsize = 0, .bufsize = 100})), (std::vector<size_t>{52, 100, 53}));
    EXPECT_EQ(lens_of(read_file(kAsn1, file, {.recsize = -5, .bufsize = 100})), (std::vector<size_t>{52, 100, 53}));
    EXPECT_EQ(lens_of(read_file(kAsn1, file, {.recsize = 1000, .bufsize = 100})), (std::vector<size_t>{52, 100, 53}));
    EXPECT_EQ(lens_of(read_file(kAsn1, file, {.recsize = 60, .bufsize = 100})), (std::vector<size_t>{52, 60, 60, 33}));
}

// A caller that passes a smaller buffer on a later read reads on cut to
// it: the reader's record size is the one of each read, not a window the
// records read so far would set for one size throughout.
TEST(Asn1Read, SmallerBufferOnALaterReadCutsTheNextElement)
{
    const Bytes eight{0x04, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes three{0x04, 0x03, 0x09, 0x09, 0x09};
    for (const int format : {kAsn1, kBlk}) {
        SCOPED_TRACE(format);
        Bytes file = join({eight, three});
        if (format == kBlk) file.push_back(0x00);  // one block of 16
        const std::string path = scratch("in");
        fiotest::write_file(path, file);
        fiotest::OpenArgs a = args(fiotest::reader(path, format), format, {.blksize = 16});
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        std::vector<int> rcs;
        std::vector<Bytes> recs;
        for (const int32_t bufsize : {100, 4, 4, 4}) {
            const fiotest::Got g = fiotest::get(&h, bufsize);
            rcs.push_back(g.rc);
            recs.push_back(g.data);
        }
        EXPECT_EQ(rcs, (std::vector<int>{0, 0, 0, 2}));
        EXPECT_EQ(recs, (std::vector<Bytes>{eight, Bytes{0x04, 0x03, 0x09, 0x09}, Bytes{0x09}, Bytes{}}));
        EXPECT_EQ(h->fault, FIO_FAULT_NONE);
        EXPECT_EQ(fiotest::close(&h), 0);
        std::remove(path.c_str());
    }
}

TEST(Asn1Read, LongIdentifierAcrossReads)
{
    // 700 identifier octets: beyond the first 512-byte read.
    Bytes e{0x1F};
    e.insert(e.end(), 698, 0x81);
    e.push_back(0x01);
    e.push_back(0x03);
    ber_test::append(e, {1, 2, 3});
    const Bytes file = join({prim(600), e, prim(2)});
    const ReadResult r = read_file(kAsn1, file, {.recsize = 1000});
    EXPECT_EQ(lens_of(r), (std::vector<size_t>{604, 704, 4}));
    EXPECT_EQ(join(records_of(r)), file);
    EXPECT_EQ(rcs_of(read_file(kAsn1, file, {.recsize = 700})), (std::vector<int>{0, 51}));
}

// --- asn1_blk ---------------------------------------------------------------------------

TEST(Asn1Blk, PadStrippingAndGiveBack)
{
    // Block size 512, pad 0x00: the last element's contents end in 0x00
    // bytes, which it takes back from the stripped pad.
    Bytes tail_zero = octets(20);
    std::fill(tail_zero.end() - 5, tail_zero.end(), 0x00);
    const Bytes last = ber_test::element({0x04}, tail_zero);
    Bytes block = join({prim(100), last});
    block.resize(512, 0x00);
    Bytes block2 = prim(10);
    block2.resize(512, 0x00);
    const ReadResult r = read_file(kBlk, join({block, block2}), {.recsize = 0, .blksize = 512, .pad = 0x00});
    EXPECT_EQ(rcs_of(r), (std::vector<int>{0, 0, 0, 2}));
    EXPECT_EQ(r.gets[1].rec, last);
    EXPECT_EQ(r.gets[2].rec, prim(10));

    // An element that needs more than the stripped bytes, and a short last
    // block, are structure errors; a block size of 0 is refused.
    Bytes over = prim(10);
    over[1] = 0x30;  // claims 48 bytes, the block holds 32
    over.resize(32, 0x00);
    EXPECT_EQ(rcs_of(read_file(kBlk, over, {.blksize = 32})), std::vector<int>{50});
    EXPECT_EQ(rcs_of(read_file(kBlk, Bytes(block.begin(), block.begin() + 511), {.blksize = 512})),
              std::vector<int>{50});
    EXPECT_EQ(read_file(kBlk, block, {.blksize = 0}).open_rc, 35);
    EXPECT_EQ(read_file(kBlk, block, {.blksize = -4}).open_rc, 35);

    // A block of pad characters only keeps its first byte.
    const ReadResult zeros = read_file(kBlk, Bytes(64, 0x00), {.blksize = 64, .pad = 0x00});
    EXPECT_EQ(rcs_of(zeros), (std::vector<int>{0, 2}));
    EXPECT_EQ(zeros.gets[0].rec, Bytes({0x00, 0x00}));
}

TEST(Asn1Blk, CutPieceOfPadBytesAtTheEndOfABlock)
{
    // A cut element whose last piece is all pad bytes at the end of the
    // block's data takes them back instead of reading the next block.
    Bytes contents = octets(150);
    std::fill(contents.begin() + 97, contents.end(), 0x00);
    const Bytes e = ber_test::element({0x04}, contents);  // 04 81 96: 153 bytes
    const std::vector<Bytes> recs{Bytes(e.begin(), e.begin() + 100), Bytes(e.begin() + 100, e.end()), prim(10)};
    const auto w = write_blocks(recs, 160, 0x00);  // block 1: 153 bytes and 7 pad
    ASSERT_EQ(w.file.size(), 320u);
    const ReadResult r = read_file(kBlk, w.file, {.recsize = 100, .blksize = 160, .pad = 0x00});
    EXPECT_EQ(records_of(r), recs);
    EXPECT_EQ(r.gets.back().rc, 2);
    EXPECT_EQ(r.close_rc, 0);
}

TEST(Asn1Blk, WriterBlocks)
{
    // Block size 100: elements of 60 and 60 bytes give two blocks of 60
    // bytes and 40 pad characters, the first written at the second put,
    // the second at the close. A record longer than a block is refused
    // (35) with nothing written; no block of pad characters only is ever
    // written.
    struct Case {
        std::vector<size_t> recs;
        std::vector<int> rcs;
        std::vector<size_t> sizes;
        size_t closed;
    };
    const Case cases[] = {
        {{60, 60}, {0, 0}, {0, 100}, 200},
        {{250}, {35}, {0}, 0},
        {{100}, {0}, {0}, 100},  // a block filled exactly stays until the close
        {{100, 2}, {0, 0}, {0, 100}, 200},
        {{40, 250, 60}, {0, 35, 0}, {0, 0, 0}, 100},
        {{}, {}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.recs));
        // Elements of the given sizes whose bytes are never the pad.
        std::vector<Bytes> recs;
        for (size_t n : c.recs) {
            const size_t header = n < 130 ? 2 : n < 259 ? 3 : 4;
            Bytes contents(n - header);
            for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(0x41 + (n + i) % 20);
            recs.push_back(ber_test::element({0x04}, contents));
            ASSERT_EQ(recs.back().size(), n);
        }
        const auto w = write_blocks(recs, 100, '*', true);
        EXPECT_EQ(w.rcs, c.rcs);
        EXPECT_EQ(w.sizes, c.sizes);
        EXPECT_EQ(w.file.size(), c.closed);
        EXPECT_EQ(w.close_rc, 0);
        // The records put lie in order, each block padded at its end.
        Bytes data;
        for (size_t i = 0; i < recs.size(); ++i)
            if (c.rcs[i] == 0) ber_test::append(data, recs[i]);
        Bytes unpadded;
        for (size_t b = 0; b < w.file.size(); b += 100) {
            size_t end = b + 100;
            while (end > b && w.file[end - 1] == '*') --end;
            unpadded.insert(unpadded.end(), w.file.begin() + b, w.file.begin() + end);
        }
        EXPECT_EQ(unpadded, data);
    }
    EXPECT_EQ(write_blocks({}, 0, 0).open_rc, 35);  // no endless loop on a block size of 0
}

// --- asn1_stream ------------------------------------------------------------------------

TEST(Asn1Stream, RecordsUpToTheDelimiter)
{
    const Bytes file{0x02, 0x01, 0x05, 0x0A, 0x02, 0x01, 0x06, 0x04, 0x00, 0x0A};
    const ReadResult r = read_file(kStream, file);
    EXPECT_EQ(rcs_of(r), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(r.gets[0].rec, Bytes({0x02, 0x01, 0x05}));
    EXPECT_EQ(r.gets[1].rec, Bytes({0x02, 0x01, 0x06, 0x04, 0x00}));

    struct Case {
        const char *name;
        Bytes file;
        int recsize;
        std::vector<int> rcs;
        int fault = FIO_FAULT_NONE;  // the cause the last get told
    };
    // The delimiter byte inside contents and as the tag of an inner
    // element of an indefinite-length element does not end the record.
    const Bytes inner = ber_test::indefinite({0x30}, join({Bytes{0x0A, 0x01, 0x0A}, Bytes{0x04, 0x02, 0x0A, 0x0A}}));
    const Case cases[] = {
        {"no delimiter at the end", {0x02, 0x01, 0x05}, 0, {50}, FIO_FAULT_CUT_SHORT},
        {"end inside an element", {0x02, 0x05, 0x05, 0x0A}, 0, {50}, FIO_FAULT_CUT_SHORT},
        {"length beyond 63 bits", {0x04, 0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {51}, FIO_FAULT_BER_TOO_LONG},
        {"delimiter inside", join({inner, Bytes{0x0A}, prim(1), Bytes{0x0A}}), 0, {0, 0, 2}},
        {"longer than the record size", join({prim(10), prim(10), Bytes{0x0A}, prim(1), Bytes{0x0A}}), 15,
         {1, 0, 2}},
        {"empty file", {}, 0, {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult rr = read_file(kStream, c.file, {.recsize = c.recsize});
        EXPECT_EQ(rcs_of(rr), c.rcs);
        EXPECT_EQ(rr.fault, c.fault);
        if (std::string(c.name) == "delimiter inside") {
            EXPECT_EQ(rr.gets[0].rec, inner);
        }
        if (std::string(c.name) == "longer than the record size") {
            const Bytes two = join({prim(10), prim(10)});
            EXPECT_EQ(rr.gets[0].rec, Bytes(two.begin(), two.begin() + 15));
            EXPECT_EQ(rr.gets[1].rec, prim(1));
        }
    }
}

// --- round trips ------------------------------------------------------------------------

TEST(Asn1RoundTrip, RandomTrees)
{
    std::mt19937 rng(77);
    for (int rep = 0; rep < 60; ++rep) {
        SCOPED_TRACE(rep);
        const bool indefinite = rep % 2 == 0;
        ber_test::TreeOptions opt{.indefinite = indefinite, .max_primitive = rep % 3 == 0 ? 2000 : 200,
                                  .avoid_first = 0x0A};
        std::vector<Bytes> elems;
        for (int n = 1 + static_cast<int>(rng() % 12); n > 0; --n) elems.push_back(ber_test::random_element(rng, opt));
        const Bytes file = join(elems);
        const int recsize = 64 + static_cast<int>(rng() % 400);

        // asn1: records cut at element boundaries, every byte kept.
        const ReadResult a = read_file(kAsn1, file, {.recsize = recsize});
        ASSERT_EQ(a.gets.back().rc, 2);
        ASSERT_EQ(a.close_rc, 0);
        const auto recs = records_of(a);
        ASSERT_EQ(join(recs), file);
        ASSERT_EQ(write_records(kAsn1, recs), file);  // asn1 output: the records back to back
        for (const auto &r : recs) ASSERT_LE(r.size(), static_cast<size_t>(recsize));
        if (!indefinite) {
            // Every element fits: one record each.
            const int all = static_cast<int>(file.size());  // a buffer for any element
            const ReadResult whole = read_file(kAsn1, file, {.recsize = all, .bufsize = all});
            ASSERT_EQ(records_of(whole), elems);
        }

        // asn1_blk: the same records packed into blocks (each element fits
        // one) read back the same; 0x00 as pad only without end-of-contents
        // octets.
        size_t largest = 0;
        for (const Bytes &e : elems) largest = std::max(largest, e.size());
        const int blksize = std::max(recsize, static_cast<int>(largest)) + static_cast<int>(rng() % 600);
        const uint8_t pad = indefinite ? 0xFF : 0x00;
        const auto w = write_blocks(recs, blksize, pad);
        ASSERT_EQ(w.rcs, std::vector<int>(recs.size(), 0));
        ASSERT_EQ(w.close_rc, 0);
        ASSERT_EQ(w.file.size() % blksize, 0u);
        const ReadResult b = read_file(kBlk, w.file, {.recsize = recsize, .blksize = blksize, .pad = pad});
        ASSERT_EQ(b.gets.back().rc, 2);
        ASSERT_EQ(records_of(b), recs);
        ASSERT_EQ(b.close_rc, 0);

        // asn1_stream: groups of elements, each followed by the delimiter.
        std::vector<Bytes> groups;
        for (size_t i = 0; i < elems.size();) {
            Bytes g;
            for (size_t k = 1 + rng() % 3; k > 0 && i < elems.size(); --k) ber_test::append(g, elems[i++]);
            groups.push_back(g);
        }
        const Bytes stream = write_records(kStream, groups);
        ASSERT_EQ(stream.size(), file.size() + groups.size());
        const ReadResult s = read_file(kStream, stream, {.recsize = 0, .bufsize = static_cast<int>(stream.size())});
        ASSERT_EQ(s.gets.back().rc, 2);
        ASSERT_EQ(records_of(s), groups);
    }
}

TEST(Asn1Read, FileIsReadRaw)
{
    // A last 0x1A byte is data, not an end-of-file mark.
    const Bytes e{0x04, 0x01, 0x1A};
    ReadResult r = read_file(kAsn1, join({prim(509), e}), {.recsize = 1000});
    EXPECT_EQ(lens_of(r), (std::vector<size_t>{513, 3}));
    EXPECT_EQ(r.gets[1].rec, e);
    r = read_file(kAsn1, join({prim(3), Bytes{0x1A}}));
    EXPECT_EQ(rcs_of(r), (std::vector<int>{0, 50}));
    r = read_file(kStream, join({e, Bytes{0x0A}, e, Bytes{0x0A}}));
    EXPECT_EQ(records_of(r), (std::vector<Bytes>{e, e}));
}

TEST(Asn1Blk, EndOfFileOrCloseInsideAnElement)
{
    // Block size 100: an element of 189 bytes opened, its first inner
    // element and the pad in the only block; the file ends while the
    // element owes 124 bytes.
    Bytes opened189 = join({Bytes{0x30, 0x81, 0xBA}, prim(60)});
    opened189.resize(100, 0xFF);
    ReadResult r = read_file(kBlk, opened189, {.recsize = 100, .blksize = 100, .pad = 0xFF});
    EXPECT_EQ(rcs_of(r), (std::vector<int>{0, 0, 50}));
    EXPECT_EQ(r.fault, FIO_FAULT_BER_OPEN);
    EXPECT_EQ(r.close_rc, 50);
    // A last block cut short, and a primitive element that runs past its
    // block: whole, or cut to the record size (refused at its first piece,
    // as the file goes on or not).
    const Bytes p200 = ber_test::element({0x04}, octets(200));  // 04 81 C8: 203 bytes
    const Bytes block(p200.begin(), p200.begin() + 100);
    r = read_file(kBlk, Bytes(block.begin(), block.begin() + 60), {.recsize = 100, .blksize = 100, .pad = 0xFF});
    EXPECT_EQ(rcs_of(r), (std::vector<int>{50}));
    EXPECT_EQ(r.fault, FIO_FAULT_CUT_SHORT);
    for (const int recsize : {400, 100, 50}) {
        for (const Bytes &file : {block, Bytes(p200.begin(), p200.begin() + 200)}) {
            r = read_file(kBlk, file, {.recsize = recsize, .blksize = 100, .pad = 0xFF});
            EXPECT_EQ(rcs_of(r), (std::vector<int>{50}));
            EXPECT_EQ(r.fault, FIO_FAULT_BER_BLOCK);
        }
    }
    // An opened element read in part and closed.
    Bytes opened = ber_test::element({0x30}, join({prim(60), prim(60)}));
    opened.resize(200, 0xFF);
    r = read_file(kBlk, opened, {.recsize = 100, .blksize = 200, .pad = 0xFF}, 2);
    EXPECT_EQ(lens_of(r), (std::vector<size_t>{2, 62}));
    EXPECT_EQ(r.close_rc, 50);
    r = read_file(kBlk, opened, {.recsize = 100, .blksize = 200, .pad = 0xFF});
    EXPECT_EQ(lens_of(r), (std::vector<size_t>{2, 62, 62}));
    EXPECT_EQ(r.close_rc, 0);
}

// --- asn1_blk and indefinite lengths ------------------------------------------------

namespace {

// Blocks of blksize: each part padded with pad to a whole block.
Bytes blocks(const std::vector<Bytes> &parts, size_t blksize, uint8_t pad)
{
    Bytes out;
    for (Bytes b : parts) {
        b.resize(blksize, pad);
        ber_test::append(out, b);
    }
    return out;
}

// The asn1_blk file of elements as one writer packs them: each element
// in one block, a new block begun when it does not fit the rest.
Bytes packed(const std::vector<Bytes> &elems, size_t blksize, uint8_t pad)
{
    std::vector<Bytes> parts{{}};
    for (const Bytes &e : elems) {
        if (parts.back().size() + e.size() > blksize) parts.emplace_back();
        ber_test::append(parts.back(), e);
    }
    if (parts.back().empty()) parts.pop_back();
    return blocks(parts, blksize, pad);
}

// Records put through the block writer into memory (the codes of the puts
// in rcs, then the code of the close), closed with the last block.
Bytes put_in_memory(const std::vector<Bytes> &recs, int32_t blksize, uint8_t pad, std::vector<int> &rcs)
{
    Bytes out;
    Bytes block(static_cast<size_t>(blksize));
    uint8_t *cursor = block.data();
    int32_t pending = blksize;
    BerWalk walk{};
    const core::RawSink sink{&out, [](void *ctx, const uint8_t *src, int32_t n) -> int32_t {
                                 auto *o = static_cast<Bytes *>(ctx);
                                 o->insert(o->end(), src, src + n);
                                 return 0;
                             }};
    for (const Bytes &r : recs)
        rcs.push_back(core::put_block_record(block.data(), cursor, pending, blksize, pad, walk, r.data(),
                                             static_cast<int32_t>(r.size()), sink));
    rcs.push_back(core::close_blocks(block.data(), cursor, pending, blksize, pad, walk, sink));
    return out;
}

}  // namespace

TEST(Asn1Blk, IndefiniteLengthEndsAtItsEndOfContentsNotAtThePad)
{
    // Block 1: a 2044-byte OCTET STRING and 4 pad bytes; block 2: an
    // indefinite-length element whose end-of-contents octets 00 00 stand
    // where the pad 00 begins.
    const Bytes first = ber_test::element({0x04}, octets(2040), true);
    ASSERT_EQ(first.size(), 2044u);
    const Bytes second{0x30, 0x80, 0x04, 0x01, 0x41, 0x00, 0x00};
    const Bytes file = blocks({first, second}, 2048, 0x00);
    const ReadResult r = read_file(kBlk, file, {.blksize = 2048, .pad = 0x00});
    const std::vector<Bytes> recs{first, {0x30, 0x80}, {0x04, 0x01, 0x41}, {0x00, 0x00}};
    EXPECT_EQ(records_of(r), recs);
    EXPECT_EQ(r.gets.back().rc, 2);
    EXPECT_EQ(r.close_rc, 0);
    // Written back: the records of the second element go to the second
    // block together, although its first two bytes fit the first.
    EXPECT_EQ(write_blocks(recs, 2048, 0x00).file, file);
    EXPECT_EQ(join(recs), join({first, second}));  // asn1 output: every byte

    struct Case {
        const char *name;
        Bytes block;
        std::vector<size_t> lens;
    };
    const Case cases[] = {
        // Nested: both end-of-contents pairs are in the pad.
        {"nested", {0x30, 0x80, 0x30, 0x80, 0x04, 0x01, 0x41, 0x00, 0x00, 0x00, 0x00}, {2, 2, 3, 2, 2}},
        // Contents that end in 00 take their bytes back first.
        {"contents end in 00", {0x30, 0x80, 0x04, 0x03, 0x41, 0x00, 0x00, 0x00, 0x00}, {2, 5, 2}},
        // An inner element of tag 0 and length 1 before the end.
        {"tag 0 inside", {0x30, 0x80, 0x04, 0x01, 0x41, 0x00, 0x01, 0x00, 0x00, 0x00}, {2, 3, 3, 2}},
        // After the element, the rest is pad.
        {"pad behind", {0x30, 0x80, 0x04, 0x01, 0x41, 0x00, 0x00, 0x05, 0x00}, {2, 3, 2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult rr = read_file(kBlk, blocks({c.block, prim(3)}, 64, 0x00), {.blksize = 64, .pad = 0x00});
        std::vector<size_t> want = c.lens;
        want.push_back(5);  // the second block's element
        EXPECT_EQ(lens_of(rr), want);
        EXPECT_EQ(rr.gets.back().rc, 2);
        EXPECT_EQ(rr.close_rc, 0);
    }
    // Another pad: 00 00 is data, never stripped; an element not ended in
    // its block goes on in the next one, as before.
    const ReadResult ff = read_file(kBlk, blocks({{0x30, 0x80, 0x04, 0x01, 0x41}, {0x00, 0x00}}, 32, 0xFF),
                                    {.blksize = 32, .pad = 0xFF});
    EXPECT_EQ(lens_of(ff), (std::vector<size_t>{2, 3, 2}));
    EXPECT_EQ(ff.close_rc, 0);
    // The file ends inside an element of indefinite length: 50.
    const ReadResult open = read_file(kBlk, blocks({{0x30, 0x80, 0x04, 0x01, 0x41}}, 32, 0xFF),
                                      {.blksize = 32, .pad = 0xFF});
    EXPECT_EQ(rcs_of(open), (std::vector<int>{0, 0, 50}));
    EXPECT_EQ(open.close_rc, 50);
}

TEST(Asn1Blk, WriterKeepsAnElementInOneBlock)
{
    // Block size 100: a 92-byte element, then an indefinite-length one of
    // 2 + 5 + 2 bytes: it begins the second block whole.
    const Bytes big = prim(90);
    const std::vector<Bytes> recs{big, {0x30, 0x80}, prim(3), {0x00, 0x00}, prim(10)};
    for (const uint8_t pad : {uint8_t{0x00}, uint8_t{0xFF}}) {
        const auto w = write_blocks(recs, 100, pad);
        EXPECT_EQ(w.rcs, (std::vector<int>(5, 0)));
        const Bytes second = join({Bytes{0x30, 0x80}, prim(3), Bytes{0x00, 0x00}, prim(10)});
        EXPECT_EQ(w.file, blocks({big, second}, 100, pad));
        EXPECT_EQ(records_of(read_file(kBlk, w.file, {.blksize = 100, .pad = pad})), recs);
    }
    // An element of indefinite length longer than a block is split between
    // its records; with the pad 00 behind its first part it would end
    // there, so the record that would split it is refused with nothing
    // written. Another pad reads back.
    const std::vector<Bytes> longer{{0x30, 0x80}, prim(60), prim(60), {0x00, 0x00}};
    const auto refused = write_blocks(longer, 100, 0x00);
    EXPECT_EQ(refused.rcs, (std::vector<int>{0, 0, 35, 0}));
    const auto ff = write_blocks(longer, 100, 0xFF);
    EXPECT_EQ(ff.rcs, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(records_of(read_file(kBlk, ff.file, {.blksize = 100, .pad = 0xFF})), longer);
}

TEST(Asn1RoundTrip, IndefiniteLengthsInBlocksPaddedWith00)
{
    // Elements (indefinite ones among them, contents that end in 00 too)
    // read as asn1 records, written as asn1_blk with the pad 00 and read
    // back: the same records, and the file packed element by element.
    std::mt19937 rng(2033);
    for (int rep = 0; rep < 80; ++rep) {
        SCOPED_TRACE(rep);
        ber_test::TreeOptions opt{.indefinite = true, .max_depth = 3, .max_primitive = 60,
                                  .fill = rep % 4 == 0 ? 0 : -1};
        std::vector<Bytes> elems;
        size_t largest = 0;
        for (int n = 1 + static_cast<int>(rng() % 20); n > 0; --n) {
            elems.push_back(ber_test::random_element(rng, opt));
            largest = std::max(largest, elems.back().size());
        }
        ASSERT_LT(largest, 8192u);
        const int blksize = static_cast<int>(largest + rng() % 300);
        const ReadResult a = read_file(kAsn1, join(elems), {.recsize = 8192, .bufsize = 8192});
        ASSERT_EQ(a.gets.back().rc, 2);
        const auto recs = records_of(a);
        std::vector<int> rcs;
        const Bytes file = put_in_memory(recs, blksize, 0x00, rcs);
        ASSERT_EQ(rcs, std::vector<int>(recs.size() + 1, 0));
        ASSERT_EQ(file, packed(elems, static_cast<size_t>(blksize), 0x00));
        const ReadResult b = read_file(kBlk, file, {.recsize = 8192, .bufsize = 8192, .blksize = blksize});
        ASSERT_EQ(b.gets.back().rc, 2);
        ASSERT_EQ(records_of(b), recs);
        ASSERT_EQ(b.close_rc, 0);
    }
}

// --- output: only what reads back the same ----------------------------------------------

namespace {

struct OutCase {
    const char *name;
    std::vector<Bytes> recs;
    std::vector<int> rcs;
    int close_rc;
};

Bytes seq(std::initializer_list<uint8_t> b) { return Bytes(b); }

// The longest record put: the record size the file is read back with.
int longest(const std::vector<Bytes> &recs, const std::vector<int> &rcs)
{
    int n = 1;
    for (size_t i = 0; i < recs.size(); ++i)
        if (rcs[i] == 0) n = std::max(n, static_cast<int>(recs[i].size()));
    return n;
}

// Writes each case; a file closed with 0 reads back as the records put.
void check_output(int format, const OutCase &c, Options o)
{
    SCOPED_TRACE(c.name);
    const BlockWrite w = write_log(format, c.recs, o);
    EXPECT_EQ(w.rcs, c.rcs);
    EXPECT_EQ(w.close_rc, c.close_rc);
    std::vector<Bytes> put;
    for (size_t i = 0; i < c.recs.size() && i < w.rcs.size(); ++i)
        if (w.rcs[i] == 0) put.push_back(c.recs[i]);
    o.recsize = format == kStream ? 0 : longest(c.recs, w.rcs);
    const ReadResult r = read_file(format, w.file, o);
    if (c.close_rc == 0) {
        EXPECT_EQ(records_of(r), put);
        EXPECT_EQ(rcs_of(r).back(), 2);
        EXPECT_EQ(r.close_rc, 0);
    } else {
        EXPECT_FALSE(records_of(r) == put && rcs_of(r).back() == 2 && r.close_rc == 0);
    }
}

}  // namespace

TEST(Asn1Output, AsnOneTakesOnlyTheRecordsItsReaderDelivers)
{
    const Bytes p300 = prim(300);  // 04 82 01 2C: 304 bytes
    const auto part = [&](size_t from, size_t n) { return Bytes(p300.begin() + from, p300.begin() + from + n); };
    const Bytes nested = ber_test::element({0x30}, join({prim(3), ber_test::element({0x31}, prim(2))}));
    const Bytes high_tag{0x1F, 0x81, 0x80, 0x01, 0x82, 0x00, 0x03, 0x41, 0x42, 0x43};
    const std::vector<OutCase> cases = {
        {"text", {Bytes{'h', 'e', 'l', 'l', 'o'}}, {50}, 0},
        {"empty record", {Bytes{}}, {50}, 0},
        {"two elements", {seq({0x02, 0x01, 0x05, 0x02, 0x01, 0x06})}, {50}, 0},
        {"an element and 00 00", {seq({0x04, 0x01, 0x41, 0x00, 0x00})}, {50}, 0},
        {"indefinite length whole (its reader opens it)", {seq({0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00})}, {50}, 0},
        {"indefinite length opened", {seq({0x30, 0x80}), seq({0x02, 0x01, 0x05}), seq({0x00, 0x00})}, {0, 0, 0}, 0},
        {"00 00 between elements", {seq({0x00, 0x00}), prim(1)}, {0, 0}, 0},
        {"00 00 inside a definite element", {seq({0x30, 0x04}), seq({0x00, 0x00})}, {0, 50}, 50},
        {"inner element longer than its outer one", {seq({0x30, 0x03}), seq({0x04, 0x05, 1, 2, 3, 4, 5})}, {0, 50}, 50},
        {"primitive of indefinite length", {seq({0x04, 0x80})}, {50}, 0},
        {"nested definite, high tag, long form", {nested, high_tag}, {0, 0}, 0},
        {"broken inside", {seq({0x30, 0x05, 0x04, 0x07, 0x41, 0x42, 0x43})}, {50}, 0},
        {"cut to 100", {part(0, 100), part(100, 100), part(200, 100), part(300, 4)}, {0, 0, 0, 0}, 0},
        {"pieces of two sizes", {part(0, 100), part(100, 50), part(100, 100)}, {0, 50, 0}, 50},
        {"a whole element longer than the pieces", {part(0, 100), part(100, 100), part(200, 100), part(300, 4),
                                                    prim(120)},
         {0, 0, 0, 0, 50}, 0},
        {"an element opened though no longer than a record", {prim(200), seq({0x30, 0x81, 0x96})}, {0, 50}, 0},
        {"an indefinite one open where a definite one ends",
         {seq({0x30, 0x04}), seq({0x30, 0x80}), seq({0x04, 0x00})}, {0, 0, 50}, 50},
        {"the end inside an opened element", {seq({0x30, 0x80}), prim(1)}, {0, 0}, 50},
        {"the end inside a cut element", {part(0, 100)}, {0}, 50},
    };
    for (const OutCase &c : cases) check_output(kAsn1, c, {});
}

// The pieces of a cut element wait for its last one: a record that does
// not go on with it breaks the element, and none of it is written; the
// records that do go on with it write it whole. The handle tells whether
// it holds any.
TEST(Asn1Output, AsnOneHoldsTheRecordsOfACutElementUntilItsLastPiece)
{
    const Bytes p300 = prim(300);  // 04 82 01 2C: 304 bytes
    const auto part = [&](size_t from, size_t n) { return Bytes(p300.begin() + from, p300.begin() + from + n); };
    const Bytes a = prim(1);

    const BlockWrite whole =
        write_log(kAsn1, {a, part(0, 100), part(100, 100), part(200, 100), part(300, 4), a}, {}, true);
    EXPECT_EQ(whole.rcs, std::vector<int>(6, 0));
    EXPECT_EQ(whole.sizes, (std::vector<size_t>{3, 3, 3, 3, 307, 310}));
    EXPECT_EQ(whole.file, join({a, p300, a}));
    EXPECT_EQ(whole.close_rc, 0);

    const BlockWrite broken = write_log(kAsn1, {a, part(0, 100), part(100, 100), a}, {}, true);
    EXPECT_EQ(broken.rcs, (std::vector<int>{0, 0, 0, 50}));
    EXPECT_EQ(broken.sizes, (std::vector<size_t>{3, 3, 3, 3}));
    EXPECT_EQ(broken.file, a);  // nor at the close
    EXPECT_EQ(broken.close_rc, 50);

    // A record refused leaves the pieces waiting: the next one may still
    // go on with the element.
    const BlockWrite mended = write_log(kAsn1, {part(0, 100), a, part(100, 100), part(200, 100), part(300, 4)}, {});
    EXPECT_EQ(mended.rcs, (std::vector<int>{0, 50, 0, 0, 0}));
    EXPECT_EQ(mended.file, p300);
    EXPECT_EQ(mended.close_rc, 0);

    // Whether records of a cut element wait, as a refusal names them.
    const std::string path = scratch("held");
    fiotest::OpenArgs w = fiotest::writer(path, kAsn1);
    FioControl *h = nullptr;
    ASSERT_EQ(w.open(&h), 0);
    std::vector<bool> held;
    for (const Bytes &r : {a, part(0, 100), part(100, 100), a, part(200, 100), part(300, 4)}) {
        fiotest::put(&h, r);
        held.push_back(zark::fio::holds_cut_element(h));
    }
    EXPECT_EQ(held, (std::vector<bool>{false, true, true, true, true, false}));
    EXPECT_EQ(fiotest::close(&h), 0);
    std::remove(path.c_str());
}

TEST(Asn1Output, AsnOneStreamWritesWholeElementsAndTheReadersDelimiter)
{
    const Bytes a{0x02, 0x01, 0x05}, b{0x02, 0x01, 0x06};
    // No delimiter given: 00, the reader's own.
    EXPECT_EQ(write_log(kStream, {a, b}, {.delimiter = false}).file,
              seq({0x02, 0x01, 0x05, 0x00, 0x02, 0x01, 0x06, 0x00}));
    EXPECT_EQ(write_log(kStream, {a, b}, {.delim = 0x0A}).file, seq({0x02, 0x01, 0x05, 0x0A, 0x02, 0x01, 0x06, 0x0A}));
    // Of two delimiter bytes the reader takes the second: so is it written.
    const Options crlf{.delim_code = zk_delimiter2(0x0D, 0x0A)};
    const BlockWrite two = write_log(kStream, {a, b}, crlf);
    EXPECT_EQ(two.file, seq({0x02, 0x01, 0x05, 0x0A, 0x02, 0x01, 0x06, 0x0A}));
    EXPECT_EQ(records_of(read_file(kStream, two.file, crlf)), (std::vector<Bytes>{a, b}));

    const Bytes indefinite{0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00};
    const std::vector<OutCase> cases = {
        {"elements, one or more a record", {a, join({a, b}), indefinite}, {0, 0, 0}, 0},
        {"text", {Bytes{'h', 'e', 'l', 'l', 'o'}}, {50}, 0},
        {"empty record", {Bytes{}, a}, {50, 0}, 0},
        {"the reader's records of an opened element",
         {seq({0x30, 0x80}), a, seq({0x00, 0x00})}, {50, 0, 0}, 0},  // 00 00 alone: an element
        {"a second element that begins with the delimiter", {join({a, seq({0x00, 0x00})})}, {50}, 0},
        {"broken inside", {seq({0x30, 0x05, 0x04, 0x07, 0x41, 0x42, 0x43})}, {50}, 0},
        {"the first element begins with the delimiter", {seq({0x00, 0x01, 0x41}), seq({0x00, 0x00})}, {0, 0}, 0},
    };
    for (const OutCase &c : cases) check_output(kStream, c, {.delimiter = false});
    // With the delimiter 0A the element 00 00 may follow another.
    check_output(kStream, {"00 00 behind an element", {join({a, seq({0x00, 0x00})})}, {0}, 0}, {});
}

TEST(Asn1Blk, WriterPlacesRecordsOnlyWhereTheyReadBack)
{
    struct Case {
        OutCase out;
        int blksize;
        uint8_t pad;
        size_t file;  // bytes written
    };
    const Bytes p88 = prim(88);  // 04 58: 90 bytes
    const Bytes p148 = ber_test::element({0x04}, octets(148));  // 04 81 94: 151 bytes
    const Bytes e8 = prim(6), e3 = prim(1);
    const Bytes eoc{0x00, 0x00}, open_indefinite{0x30, 0x80};
    // An indefinite-length element inside a definite one, with pad 00:
    // the pad behind a part of it would read back as its end-of-contents
    // octets, so it cannot be split.
    const Bytes inner = join({open_indefinite, prim(20), prim(20), prim(20), eoc});
    const Bytes outer_header{0x30, static_cast<uint8_t>(inner.size())};
    const std::vector<Case> cases = {
        {{"a cut element that fits moves to the next block",
          {prim(28), Bytes(p88.begin(), p88.begin() + 60), Bytes(p88.begin() + 60, p88.end())}, {0, 0, 0}, 0},
         100, 0x00, 200},
        {{"a cut element never crosses a block (nor is written without its last piece)",
          {Bytes(p148.begin(), p148.begin() + 40), Bytes(p148.begin() + 40, p148.begin() + 80),
           Bytes(p148.begin() + 80, p148.begin() + 120), Bytes(p148.begin() + 120, p148.end())},
          {0, 0, 35, 50}, 50},
         100, 0xFF, 0},
        {{"the block ends where the cut element without its last piece began",
          {prim(28), Bytes(p88.begin(), p88.begin() + 60)}, {0, 0}, 50},
         100, 0x00, 100},
        {{"indefinite inside definite, pad 00",
          {outer_header, open_indefinite, prim(20), prim(20), prim(20), eoc}, {0, 0, 0, 0, 35, 0}, 50},
         50, 0x00, 50},
        {{"indefinite inside definite, pad FF",
          {outer_header, open_indefinite, prim(20), prim(20), prim(20), eoc}, {0, 0, 0, 0, 0, 0}, 0},
         50, 0xFF, 100},
        {{"an indefinite one open at a full block, pad 00", {open_indefinite, e8, eoc}, {0, 0, 0}, 0}, 10, 0x00, 20},
        {{"... with one pad byte behind it", {open_indefinite, e8, eoc}, {0, 0, 0}, 0}, 11, 0x00, 22},
        {{"... with two", {open_indefinite, e8, e3, eoc}, {0, 0, 35, 0}, 0}, 12, 0x00, 12},
        {{"... with two, pad FF", {open_indefinite, e8, e3, eoc}, {0, 0, 0, 0}, 0}, 12, 0xFF, 24},
        {{"00 00 at the end of the last block, pad 00", {prim(1), eoc}, {0, 0}, 50}, 16, 0x00, 16},
        {{"00 00 followed by an element", {prim(1), eoc, prim(1)}, {0, 0, 0}, 0}, 16, 0x00, 16},
        {{"00 00 moves to the next block with the record behind it", {prim(3), eoc, prim(2)}, {0, 0, 0}, 0}, 8,
          0x00, 16},
        {{"00 00 with another pad", {prim(1), eoc}, {0, 0}, 0}, 16, 0xFF, 16},
        {{"an element of pad characters only", {prim(1), seq({0x01, 0x01, 0x01})}, {0, 0}, 50}, 16, 0x01, 16},
    };
    for (const Case &c : cases) {
        check_output(kBlk, c.out, {.blksize = c.blksize, .pad = c.pad});
        EXPECT_EQ(write_log(kBlk, c.out.recs, {.blksize = c.blksize, .pad = c.pad}).file.size(), c.file)
            << c.out.name;
    }
}
