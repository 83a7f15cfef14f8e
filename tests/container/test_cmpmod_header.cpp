// Container elements and headers: the header element written and read in
// both encodings, its exact bytes, the element framing rules, and
// positioning to the next header element.
#include <gtest/gtest.h>

#include <cstring>

#include "cmp_test_util.h"

using namespace cmptest;

namespace {

// Builds binary-encoding options: a nonzero fixlen selects fixed framing and zero selects variable
// framing, so the framing always matches fixlen. The defaults give 512-byte fixed records.
Options binary_options(int32_t recsize = 512, int32_t fixlen = 1)
{
    Options o;
    o.recsize = recsize;
    o.fixlen = fixlen;
    o.framing = fixlen != 0 ? Framing::Fix : Framing::Variable;
    return o;
}

// Builds printable-encoding options: mode 1 with stream framing. The record size and charset are
// the caller's.
Options printable_options(int32_t recsize = 512, int32_t charset = 1)
{
    Options o;
    o.mode = 1;
    o.charset = charset;
    o.recsize = recsize;
    o.framing = Framing::Stream;
    return o;
}

std::string name_of(std::mt19937 &rng, std::size_t n)
{
    std::string s(n, ' ');
    // rng() % 95 gives 0..94, so each character falls in 0x20..0x7E.
    for (auto &ch : s) ch = static_cast<char>(0x20 + rng() % 95);
    return s;
}

// Reads three letters as a 12-bit number, four bits per letter with 'A' as zero and the first
// letter the most significant. For example, "ADO" is 0<<8 | 3<<4 | 14 = 0x03E = 62, and "PPL" is
// 15<<8 | 15<<4 | 11 = 4091.
int32_t ascii_letters(const uint8_t *p)
{
    return (p[0] - 'A') << 8 | (p[1] - 'A') << 4 | (p[2] - 'A');
}

} // namespace

TEST(CmpHeader, RoundTripsInBothEncodings)
{
    std::mt19937 rng(2024);
    struct Shape {
        std::size_t name, segment, user;
        bool with_user;
    };
    // Each shape gives the name length, segment length and user-header length, and whether a user
    // header is written at all. This covers an empty name, name lengths near the element-length
    // boundaries, and user headers spanning several records.
    const Shape shapes[] = {{0, 0, 0, false},   {1, 0, 0, true},     {94, 1, 126, true},
                            {255, 300, 2000, true}, {17, 0, 4100, true}, {200, 1000, 15000, true},
                            {255, 0, 0, false},  {3, 77, 0, false}};
    for (const bool printable : {false, true}) {
        // The largest record size tried is 4095 for the printable encoding and 32767 for the
        // binary one.
        for (const int32_t recsize : {80, 257, 1000, printable ? 4095 : 32767}) {
            for (const auto &shape : shapes) {
                SCOPED_TRACE(testing::Message() << "printable " << printable << " recsize " << recsize
                                                << " name " << shape.name << " user " << shape.user);
                const std::string path = fiotest::scratch("hdr");
                Header h;
                h.name = name_of(rng, shape.name);
                h.organisation = static_cast<int32_t>(rng() % 7);
                h.recformat = 1;
                // The record size stored in the header is unrelated to the container's record size
                // and is drawn below 32768.
                h.recsize = static_cast<int32_t>(rng() % 32768);
                h.blksize = static_cast<int32_t>(rng());
                h.sysid[0] = static_cast<uint8_t>(rng());
                h.sysid[1] = static_cast<uint8_t>(rng());
                const Bytes seg = random_bytes(rng, shape.segment);
                const Bytes user = random_bytes(rng, shape.user);
                const int32_t charset = static_cast<int32_t>(rng() % 2);
                Options o = printable ? printable_options(recsize, charset) : binary_options(recsize);
                // binary_options takes no charset, so the charset is set here for both encodings.
                o.charset = charset;
                {
                    Writer w(path, o);
                    ASSERT_EQ(w.open_rc, 0);
                    // phd is told to wait when a segment or user header follows, and psh is told
                    // the same when a user header follows. All headers then go out as one element.
                    const bool deferred = shape.segment > 0 || shape.with_user;
                    ASSERT_EQ(w.phd(h, deferred ? 1 : 0), 0);
                    if (shape.segment > 0) {
                        ASSERT_EQ(w.psh(seg, shape.with_user ? 1 : 0), 0);
                    }
                    if (shape.with_user) {
                        ASSERT_EQ(w.puh(user), 0);
                    }
                    ASSERT_EQ(w.close(), 0);
                }
                Reader r(path);
                ASSERT_EQ(r.open_rc, 0);
                EXPECT_EQ(r.first.kind, ZK_ELEMENT_HEADER);
                EXPECT_EQ(r.first.charset, charset);
                EXPECT_EQ(r.first.level, 200);
                const GotHeader g = r.header();
                ASSERT_EQ(g.rc, 0);
                EXPECT_EQ(g.name, h.name);
                EXPECT_EQ(g.organisation, h.organisation);
                EXPECT_EQ(g.recformat, 1);
                EXPECT_EQ(g.recsize, h.recsize);
                EXPECT_EQ(g.blksize, h.blksize);
                EXPECT_EQ(g.sysid[0], h.sysid[0]);
                EXPECT_EQ(g.sysid[1], h.sysid[1]);
                const auto s = r.segment();
                // A segment reads as absent only when the name is empty and neither a segment nor
                // a user header was written. Otherwise it reads back, possibly empty, with rc 0.
                if (shape.name == 0 && shape.segment == 0 && !shape.with_user) {
                    EXPECT_EQ(s.first, ZK_CMP_RC_NO_HEADER);
                } else {
                    EXPECT_EQ(s.first, 0);
                    EXPECT_EQ(s.second, seg);
                }
                const auto u = r.user();
                // An empty user header reads as absent only in the binary encoding.
                if (shape.with_user && (shape.user > 0 || printable)) {
                    EXPECT_EQ(u.first, 0);
                    EXPECT_EQ(u.second, user);
                } else {
                    EXPECT_EQ(u.first, ZK_CMP_RC_NO_HEADER);
                    EXPECT_TRUE(u.second.empty());
                }
                // The header is the only element, so the next read reaches the end.
                EXPECT_EQ(r.next().rc, ZK_RC_EOF);
            }
        }
    }
}

TEST(CmpHeader, BinaryFileHeaderBytes)
{
    const std::string path = fiotest::scratch("bytes");
    Header h;
    h.name = "ab";
    // Organisation 7 is written as the letter S, which sits at offset 8 of the expected bytes.
    h.organisation = 7; // not in the table: S
    h.recformat = 11;
    h.recsize = 0x01020304;
    h.blksize = 0x0A0B0C0D;
    {
        Writer w(path, binary_options());
        ASSERT_EQ(w.phd(h), 0);
    }
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 1u);
    // The first two bytes hold 34, the count of bytes after them. The record and block sizes
    // follow big-endian at offsets 10 and 14, and the name comes last behind its two-byte length
    // 0,2.
    const Bytes expect = {0x00, 34,   0x30, 0x41, 0xF2, 0x1D, 0x12, 0x04, 0x53, 0x88, 1, 2, 3, 4,
                          10,   11,   12,   13,   0,    0,    0,    0,    0,    0,    0, 0, 0x80, 0,
                          0,    0,    4,    2,    0,    2,    'a',  'b'};
    // The record's first four bytes come before the element and are left out of the comparison;
    // fixed framing pads the record to 512.
    EXPECT_EQ(Bytes(recs[0].begin() + 4, recs[0].begin() + 4 + 36), expect);
    EXPECT_EQ(recs[0].size(), 512u);
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    const GotHeader g = r.header();
    // Values outside the tables come back as organisation 0 and record format 3.
    EXPECT_EQ(g.organisation, 0);
    EXPECT_EQ(g.recformat, 3);
}

TEST(CmpHeader, PrintableFileHeaderLetters)
{
    const std::string path = fiotest::scratch("letters");
    Header h;
    h.name = "Z";
    h.organisation = 1;
    h.recformat = 16;
    h.recsize = 80;
    {
        Writer w(path, printable_options());
        ASSERT_EQ(w.phd(h), 0);
    }
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 1u);
    // f, three length letters (62 = 0x03E), 61 letters, the name, check.
    const std::string text(recs[0].begin() + 3, recs[0].begin() + 3 + 1 + 3 + 62 + 1);
    EXPECT_EQ(text, "fADO"
                    "0A2BNBCAEEJJBAAAAAAFAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEABAAAB"
                    "ZO");
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    const GotHeader g = r.header();
    ASSERT_EQ(g.rc, 0);
    EXPECT_EQ(g.name, "Z");
    EXPECT_EQ(g.organisation, 1);
    EXPECT_EQ(g.recformat, 16);
    EXPECT_EQ(g.recsize, 80);
}

TEST(CmpHeader, OrganisationAndRecordFormatTables)
{
    struct Case {
        int32_t org, org_back, format, format_back;
    };
    // Each case gives the organisation written, the organisation read back, the format written and
    // the format read back. Organisations 7 and -1 read as 0, formats 19 and 11 read as 3, and
    // format 200 reads as 0.
    const Case cases[] = {{0, 0, 0, 0},   {1, 1, 1, 1},   {2, 2, 2, 2},    {3, 3, 3, 3},   {4, 4, 8, 8},
                          {5, 5, 9, 9},   {6, 6, 16, 16}, {7, 0, 17, 17},  {-1, 0, 18, 18}, {0, 0, 24, 24},
                          {0, 0, 19, 3},  {0, 0, 11, 3},  {0, 0, 200, 0}};
    for (const int32_t charset : {1, 0}) {
        for (const auto &k : cases) {
            const std::string path = fiotest::scratch("tables");
            Header h;
            h.organisation = k.org;
            h.recformat = k.format;
            Options o = binary_options();
            o.charset = charset;
            {
                Writer w(path, o);
                ASSERT_EQ(w.phd(h), 0);
            }
            Reader r(path);
            ASSERT_EQ(r.open_rc, 0);
            const GotHeader g = r.header();
            EXPECT_EQ(g.organisation, k.org_back) << k.org;
            EXPECT_EQ(g.recformat, k.format_back) << k.format;
            EXPECT_EQ(g.name, h.name);
        }
    }
}

TEST(CmpHeader, RecordFormatByteDecodedByBits)
{
    // A file of another writer: format bytes the table does not write.
    struct Case {
        uint8_t byte;
        int32_t format;
    };
    const Case cases[] = {{0x91, 16}, {0x89, 3}, {0xC1, 24}, {0x51, 17}, {0x3F, 18}, {0x15, 18}, {0x0F, 77}};
    for (const auto &k : cases) {
        Bytes e = header_element("x");
        // Offset 9 of the element is the format byte, the position that holds 0x88 in
        // BinaryFileHeaderBytes.
        e[2 + 7] = k.byte;
        const std::string path = fiotest::scratch("fmt");
        write_records(path, {frame8(e)});
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        GotHeader g;
        // A two-char area with a capacity of 1 fits the one-letter name "x" and its zero byte.
        std::vector<char> name(2);
        int32_t n = 1;
        g.recformat = 77; // kept for a byte below 0x10
        // cmpghd is called directly so that the format is read without the outputs the test skips,
        // which are passed as null.
        cmpghd(&r.c, &g.rc, &n, name.data(), &g.organisation, &g.recformat, &g.recsize, nullptr, nullptr,
               &g.blksize, nullptr, g.sysid);
        EXPECT_EQ(g.recformat, k.format) << int(k.byte);
    }
}

TEST(CmpHeader, ElementLengthOf126And127)
{
    // The element content is 32 bytes plus the name. A 94-letter name gives 126, stored in one
    // length byte 0x7E. A 95-letter name gives 127, stored as 0x80 then 0x7F, which moves the
    // first content byte 0x30 one place later.
    for (const std::size_t name : {94u, 95u}) { // content 126 and 127
        const std::string path = fiotest::scratch("len");
        Header h;
        h.name = std::string(name, 'n');
        {
            Writer w(path, binary_options());
            ASSERT_EQ(w.phd(h), 0);
        }
        const auto recs = physical_records(path);
        ASSERT_EQ(recs.size(), 1u);
        if (name == 94) {
            EXPECT_EQ(recs[0][5], 0x7E);
            EXPECT_EQ(recs[0][6], 0x30);
        } else {
            EXPECT_EQ(recs[0][5], 0x80);
            EXPECT_EQ(recs[0][6], 0x7F);
            EXPECT_EQ(recs[0][7], 0x30);
        }
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        EXPECT_EQ(r.header().name, h.name);
    }
}

TEST(CmpHeader, DeferredHeadersWriteOneElement)
{
    const std::string path = fiotest::scratch("defer");
    {
        Writer w(path, binary_options(512, 0));
        // A deferred header with nothing following it and then a close leaves the file empty.
        ASSERT_EQ(w.phd(Header{}, 1), 0);
        ASSERT_EQ(w.close(), 0);
    }
    EXPECT_TRUE(fiotest::read_file(path).empty()); // nothing written
    {
        Writer w(path, binary_options(512, 0));
        Header h;
        h.name = "abc";
        ASSERT_EQ(w.phd(h, 1), 0);
        ASSERT_EQ(w.psh(Bytes{7, 8}, 1), 0);
        ASSERT_EQ(w.puh({}), 0);
    }
    const auto recs = physical_records(path);
    ASSERT_EQ(recs.size(), 1u);
    const Bytes &r = recs[0];
    // Variable framing adds no padding. The 4 leading bytes, the 2-byte length and 41 more bytes
    // make 47.
    ASSERT_EQ(r.size(), 4u + 2 + 32 + 3 + 2 + 2 + 2);
    EXPECT_EQ(r[5], 32 + 3 + 2 + 2);            // one element
    EXPECT_EQ(r[4 + 2 + 31], 5);                // variable part: name and segment
    // The segment 7,8 is followed by two zero bytes. The record's last two bytes lie outside the
    // element length.
    EXPECT_EQ(Bytes(r.end() - 6, r.end() - 2), (Bytes{7, 8, 0, 0}));
}

TEST(CmpHeader, EmptyHeadersAnswer)
{
    for (const bool printable : {false, true}) {
        const std::string path = fiotest::scratch("emptyhdr");
        Header h;
        h.name = "";
        {
            // No deferral, so the header element carries only the empty name.
            Writer w(path, printable ? printable_options() : binary_options());
            ASSERT_EQ(w.phd(h), 0);
        }
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        const GotHeader g = r.header();
        EXPECT_EQ(g.rc, 0);
        EXPECT_EQ(g.name, "");
        EXPECT_EQ(r.segment().first, ZK_CMP_RC_NO_HEADER);
        EXPECT_EQ(r.user().first, ZK_CMP_RC_NO_HEADER);
    }
}

TEST(CmpHeader, CallerAreasAreRespected)
{
    const std::string path = fiotest::scratch("areas");
    Header h;
    h.name = "0123456789";
    const Bytes seg(40, 0x11), user(300, 0x22);
    {
        Writer w(path, binary_options());
        ASSERT_EQ(w.phd(h, 1), 0);
        ASSERT_EQ(w.psh(seg, 1), 0);
        ASSERT_EQ(w.puh(user), 0);
    }
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    // The name is cut to the capacity, followed by a zero byte.
    std::vector<char> name(4);
    // A capacity of 3 in a four-char area leaves room for the zero byte behind the cut name.
    int32_t n = 3, rc = -1, org = 0, fmt = 0, rs = 0, bs = 0;
    uint8_t sys[2];
    cmpghd(&r.c, &rc, &n, name.data(), &org, &fmt, &rs, nullptr, nullptr, &bs, nullptr, sys);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(name.data(), "012");
    // A segment or user header longer than the caller's area is refused.
    auto s = r.segment(39);
    EXPECT_EQ(s.first, ZK_CMP_RC_HEADER_LONG);
    EXPECT_TRUE(s.second.empty());
    int32_t len = 299;
    Bytes area(299);
    // On refusal, cmpguh returns in len the length the header needs, so the caller can size a new
    // area.
    cmpguh(&r.c, &rc, &len, area.data());
    EXPECT_EQ(rc, ZK_CMP_RC_HEADER_LONG);
    EXPECT_EQ(len, 300); // the length needed
    EXPECT_EQ(r.segment(40).second, seg);
    EXPECT_EQ(r.user(300).second, user);
}

TEST(CmpHeader, TooLongHeadersAreRefused)
{
    const std::string path = fiotest::scratch("long");
    Writer w(path, binary_options());
    Header h;
    h.name = std::string(256, 'x');
    // A 256-letter name is refused, and the next phd is still accepted.
    EXPECT_EQ(w.phd(h), ZK_CMP_RC_HEADER_LONG);
    h.name = std::string(255, 'x');
    ASSERT_EQ(w.phd(h, 1), 0);
    // With a 255-letter name the fixed part is 32 + 255 = 287 bytes. A segment may fill up to
    // 32767 - 287 bytes, so one byte more is refused.
    EXPECT_EQ(w.psh(Bytes(32767 - 287 + 1), 1), ZK_CMP_RC_HEADER_LONG);
    ASSERT_EQ(w.psh(Bytes(100), 1), 0);
    // The user header's limit is 4 below the segment's and also counts the 100-byte segment: 32763
    // - 287 - 100 = 32376 bytes.
    EXPECT_EQ(w.puh(Bytes(32763 - 287 - 100 + 1)), ZK_CMP_RC_HEADER_LONG);
    EXPECT_EQ(w.puh(Bytes(32763 - 287 - 100)), 0);
    w.close();
    Reader r(path);
    ASSERT_EQ(r.open_rc, 0);
    EXPECT_EQ(r.user().second.size(), static_cast<std::size_t>(32763 - 287 - 100));

    const std::string p7 = fiotest::scratch("long7");
    Writer w7(p7, printable_options());
    ASSERT_EQ(w7.phd(Header{}, 1), 0);
    // In the printable encoding each byte takes two letters, so 2100 bytes need 4200 letters,
    // while 2000 bytes need 4000.
    EXPECT_EQ(w7.psh(Bytes(2100), 0), ZK_CMP_RC_HEADER_LONG); // one piece of more than 4090
    EXPECT_EQ(w7.psh(Bytes(2000), 0), 0);
}

TEST(CmpHeader, PrintablePiecesOfLongHeaders)
{
    std::mt19937 rng(5);
    for (const std::size_t user : {2010u, 2011u, 6000u, 16300u}) {
        const std::string path = fiotest::scratch("pieces");
        Header h;
        h.name = "piece";
        const Bytes u = random_bytes(rng, user);
        {
            Writer w(path, printable_options(777));
            ASSERT_EQ(w.phd(h, 1), 0);
            ASSERT_EQ(w.puh(u), 0);
        }
        // The letter count is 61 fixed letters, 5 for the name, 4 more and two per user byte. For
        // 2010 bytes this is 4090, which the three length letters hold directly. For 2011 bytes it
        // is 4092, so the length letters become PPL (4091).
        const std::size_t letters = 61 + 5 + 4 + 2 * user;
        Bytes all;
        // Each record's first three bytes and last byte, the check letter, are dropped so the
        // element's letters can be read as one run.
        for (const auto &rec : physical_records(path)) all.insert(all.end(), rec.begin() + 3, rec.end() - 1);
        ASSERT_EQ(all[0], 'f');
        if (letters > 4090) {
            EXPECT_EQ(std::string(all.begin() + 1, all.begin() + 4), "PPL"); // 4091
            // When the length letters are PPL, a blank and then an L follow the first 4090
            // letters.
            EXPECT_EQ(all[4 + 4090], ' ');
            EXPECT_EQ(all[4 + 4091], 'L');
        } else {
            EXPECT_EQ(static_cast<std::size_t>(ascii_letters(all.data() + 1)), letters);
        }
        Reader r(path);
        ASSERT_EQ(r.open_rc, 0);
        // The reader's HeaderLength is the full letter count in both forms.
        EXPECT_EQ(r.c->HeaderLength, static_cast<int32_t>(letters));
        EXPECT_EQ(r.user().second, u);
    }
}

TEST(CmpHeader, MemberHeadersCountTheMembers)
{
    const std::string path = fiotest::scratch("members");
    Options o = binary_options(256);
    // Mode 3 with headers 2 turns sections on, which the open reports as ZK_RC_EOF.
    o.mode = 3;
    o.headers = 2;
    {
        Writer w(path, o);
        ASSERT_EQ(w.open_rc, ZK_RC_EOF); // sections on
        for (int m = 1; m <= 3; ++m) {
            Header h;
            h.name = "member" + std::to_string(m);
            ASSERT_EQ(w.phd(h, 1), 0);
            ASSERT_EQ(w.puh({}), 0);
            // Each member's header raises MemberNumber by one, starting at 1.
            EXPECT_EQ(w.c->MemberNumber, m);
            ASSERT_EQ(w.flush(), 0);
        }
    }
    Reader r(path);
    ASSERT_EQ(r.open_rc, ZK_RC_EOF); // sections found
    for (int m = 1; m <= 3; ++m) {
        // The open already read the first header, so only later members need next().
        if (m > 1) {
            const Element e = r.next();
            ASSERT_EQ(e.rc, 0) << m;
            EXPECT_EQ(e.kind, ZK_ELEMENT_HEADER);
        }
        EXPECT_EQ(r.c->MemberNumber, m);
        EXPECT_EQ(r.header().name, "member" + std::to_string(m));
        // With members on, an empty user header and an empty segment read as present with rc 0,
        // unlike in EmptyHeadersAnswer.
        const auto u = r.user(); // an empty user header is there with members on
        EXPECT_EQ(u.first, 0);
        EXPECT_TRUE(u.second.empty());
        EXPECT_EQ(r.segment().first, 0);
    }
    EXPECT_EQ(r.next().rc, ZK_RC_EOF); // behind the final trailer
    // After the final trailer the reader's section state is 3.
    EXPECT_EQ(r.c->SectionState, 3);
}
