// Open with its normalisation of the caller's arguments, positioning,
// update, close, and the handle checks of every call.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "fileio/fiomod_outformat.h"
#include "fio_test_util.h"

using namespace fiotest;

namespace {

// The record 41 42 ("AB") that most cases here put; expected files are written against these two
// bytes, e.g. a variable record of it is 00 04 41 42, whose prefix counts its own two bytes.
const Bytes kAB = {0x41, 0x42};

// One write open: the arguments given to it, the rc it must answer, the format and delimiter it
// must write back, and the file after putting kAB and closing; with a nonzero want_rc only the
// refusal and the null handle are checked.
struct WriteCase {
    const char *name;
    int32_t recformat;
    int32_t attrlen;
    Bytes attributes;
    DelimiterCode delim;
    int32_t want_rc;
    int32_t want_recformat;
    DelimiterCode want_delim;
    Bytes want_file;   // after putting 41 42
};

}  // namespace

// Each case opens a fresh file with record size 4. For "attr hex CR LF", attrlen 5 and attributes
// {3, '0', 'd', '0', 'a'} give format 3 and delimiter 0x02000D0A: the two hex pairs become the
// bytes 0D 0A and the top byte counts them, as in 0x0100000A for a lone LF, so the file holds
// "AB\r\n".
TEST(Open, WriteNormalisesFormatAttributesAndDelimiter)
{
    // An unspecified format takes its format from the attributes; with attrlen 0 it ends as
    // variable (0), as the first case shows.
    const int32_t U = FIO_UNSPECIFIED;
    const std::vector<WriteCase> cases = {
        {"unspecified", U, 0, {}, 0, 0, 0, 0, {0x00, 0x04, 0x41, 0x42}},
        {"attr var_ascii", U, 1, {40}, 0, 0, 40, 0, bytes("0006AB")},
        {"attr stream LF", U, 3, {3, 0x0A, 0}, 0, 0, 3, 0x0100000A, bytes("AB\n")},
        {"attr hex CR LF", U, 5, {3, '0', 'd', '0', 'a'}, 0, 0, 3, 0x02000D0A, bytes("AB\r\n")},
        {"attr hex upper", U, 5, {3, '0', 'D', '0', 'A'}, 0, 0, 3, 0x02000D0A, bytes("AB\r\n")},
        {"attr hex single", U, 5, {3, '0', 'a', 0, 'z'}, 0, 0, 3, 0x0100000A, bytes("AB\n")},
        {"attr hex not hex", U, 5, {3, '0', 'g', '0', 'a'}, 0, 35, U, 0, {}},
        {"attr pair", U, 4, {3, '#', '!'}, 0, 0, 3, 0x02002321, bytes("AB#!")},
        {"attr F0 len 3 clears", U, 3, {0, 0x0D, 0x0A}, 0, 0, 3, 0, bytes("AB\n")},
        {"attr F1 len 1", U, 1, {1}, 0, 0, 0, 0, {0x00, 0x04, 0x41, 0x42}},
        {"attr F2 len 3", U, 3, {2, 0, 2}, 0, 0, 2, 0, kAB},
        {"attr F2 len 1", U, 1, {2}, 0, 0, 1, 0, {0x41, 0x42, 0, 0}},
        {"attr F4", U, 1, {4}, 0, 0, 1, 0, {0x41, 0x42, 0, 0}},
        {"attr F6", U, 1, {6}, 0, 0, 32, 0, {0x00, 0x06, 0, 0, 0x41, 0x42}},
        {"attr F9", U, 1, {9}, 0, 0, 18, 0, {}},  // eaf: AB holds no eaf header (35)
        {"attr F16", U, 1, {16}, 0, 0, 32, 0, {0x00, 0x06, 0, 0, 0x41, 0x42}},
        {"attr F32 N", U, 2, {32, 'N'}, 0, 0, 56, 0, {0x04, 0x00, 0x41, 0x42}},
        {"attr F32 other", U, 2, {32, 'B'}, 0, 0, 0, 0, {0x00, 0x04, 0x41, 0x42}},
        {"attrs ignored for a given format", 16, 1, {40}, 0, 0, 16, 0, {0x00, 0x02, 0x41, 0x42}},
        {"9 is fix", 9, 0, {}, 0, 0, 1, 0, {0x41, 0x42, 0, 0}},
        {"17 is fix", 17, 0, {}, 0, 0, 1, 0, {0x41, 0x42, 0, 0}},
        {"24 is variable", 24, 0, {}, 0, 0, 0, 0, {0x00, 0x04, 0x41, 0x42}},
        {"208 is undefined", 208, 0, {}, 0, 0, 2, 0, {}},
        {"300 is stream", 300, 0, {}, 0, 0, 3, 0, bytes("AB\n")},
        {"259 takes LF", 259, 0, {}, 0x02000D0A, 0, 3, 0x02000D0A, bytes("AB\n")},
        {"257 is fix", 257, 0, {}, 0, 0, 1, 0, {0x41, 0x42, 0, 0}},
        {"negative", -16, 0, {}, 0, 0, 16, 0, {0x00, 0x02, 0x41, 0x42}},
        {"stream CR LF", 3, 0, {}, 0x02000D0A, 0, 3, 0x02000D0A, bytes("AB\r\n")},
        {"stream one byte", 3, 0, {}, 0x0100007C, 0, 3, 0x0100007C, bytes("AB|")},
        {"delimiter length 3", 3, 0, {}, 0x0300000A, 35, 3, 0x0300000A, {}},
    };
    // A new TempDir per case keeps one case's output from showing up in the next one's file.
    for (const auto &c : cases) {
        TempDir dir;
        OpenArgs a = writer(dir.file("out"), c.recformat, 4, c.delim);
        a.attrlen = c.attrlen;
        std::copy(c.attributes.begin(), c.attributes.end(), a.attributes);
        // Nonzero organisation, uio_parm2 and accessmode go in so the checks below prove that a
        // successful write open clears each of them to 0.
        a.organisation = 5;
        a.uio_parm2 = 9;
        a.accessmode = 3;
        FioControl *h = nullptr;
        // ASSERT stops the loop on a wrong rc, since the later checks assume the open went the
        // expected way.
        ASSERT_EQ(a.open(&h), c.want_rc) << c.name;
        if (c.want_rc != 0) {
            EXPECT_EQ(h, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(a.recformat, c.want_recformat) << c.name;
        // write_format is given the case's own inputs, not the written-back fields, so it must
        // predict the open's format without opening anything.
        EXPECT_EQ(zark::fio::write_format(c.recformat, c.attrlen, c.attributes.data()), c.want_recformat)
            << c.name << ": the format told before the open";
        EXPECT_EQ(a.delim, c.want_delim) << c.name;
        EXPECT_EQ(a.organisation, 0);
        EXPECT_EQ(a.uio_parm2, 0);
        EXPECT_EQ(a.accessmode, 0);
        // A write open stamps both sysid bytes; the read open test below checks only the first.
        EXPECT_EQ(a.sysid[0], 0x12);
        EXPECT_EQ(a.sysid[1], 0x04);
        EXPECT_EQ(a.namelen, static_cast<int32_t>(a.filename.size()));
        // An eaf file must start with an eaf header, which AB is not, so that put answers 35; for
        // the others 0 or 4 is accepted, and the pad test below shows a 2-byte fix record in a
        // record of 4 answering 4.
        const int32_t rc = put(&h, kAB);
        if (c.want_recformat == FIO_RECFM_EAF)
            EXPECT_EQ(rc, 35) << c.name;
        else
            EXPECT_TRUE(rc == 0 || rc == 4) << c.name << " rc " << rc;
        // asn1: 41 42 is the first piece of an element of 68 bytes, cut to
        // a record size of 2; the file ends inside it, and the piece, held
        // back for the rest of the element, is not written.
        EXPECT_EQ(close(&h), c.recformat == FIO_RECFM_ASN1 ? 50 : 0) << c.name;
        // Close empties the caller's slot, so a handle is never used after its close.
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(read_file(a.filename), c.want_file) << c.name;
    }
}

// The format a caller is told before a write open is the one the open
// takes, for any format argument and attributes.
TEST(Open, WriteFormatToldBeforeTheOpenIsTheOpensOwn)
{
    // A fixed seed, so a failing round repeats with the same format and attributes.
    std::mt19937 rng(5150);
    // Negative formats, plain ones and codes from the table above are mixed, so sign handling and
    // the attribute path are both drawn.
    const int32_t formats[] = {FIO_UNSPECIFIED, -1, -3, -216, 0, 1, 2, 3, 9, 40, 208, 216, 224, 259, 300};
    const uint8_t firsts[] = {0, 1, 2, 3, 4, 5, 6, 9, 16, 32, 40, 96, 208, 216, 224, 255};
    const uint8_t bytes_of[] = {0, 2, 'N', 'B', '0', 'a', 'd', 0x0A, 0x0D, 0x7C};
    for (int round = 0; round < 400; ++round) {
        const int32_t recformat = formats[rng() % std::size(formats)];
        const auto attrlen = static_cast<int32_t>(rng() % 7);
        // Only the first attribute byte comes from the format-like pool; the other seven are
        // filler bytes, of which attrlen (0 to 6) says how many count.
        uint8_t attributes[8] = {firsts[rng() % std::size(firsts)]};
        for (int i = 1; i < 8; ++i) attributes[i] = bytes_of[rng() % std::size(bytes_of)];
        TempDir dir;
        OpenArgs a = writer(dir.file("out"), recformat, 4);
        a.attrlen = attrlen;
        std::copy(std::begin(attributes), std::end(attributes), a.attributes);
        FioControl *h = nullptr;
        // A refused open has no format to compare, so only successful opens are checked.
        if (a.open(&h) != 0) continue;
        EXPECT_EQ(zark::fio::write_format(recformat, attrlen, attributes), a.recformat)
            << "round " << round << ": format " << recformat << ", attributes " << attrlen << " from "
            << int(attributes[0]);
        close(&h);
    }
}

// Cases run in order on the same file name; each open is judged by its rc and the sizes written
// back, also when it is refused.
TEST(Open, WriteSizesPadAndFixWithoutSize)
{
    TempDir dir;
    struct Case {
        int32_t recformat, recsize, blksize;
        int32_t rc, want_recsize, want_blksize;
    } cases[] = {
        {1, 40000, 0, 35, 0, 0},
        {1, 0, 0, 35, 0, 0},
        {1, FIO_UNSPECIFIED, 0, 35, 0, 0},
        {1, -7, -900, 0, 7, 900},
        {0, FIO_UNSPECIFIED, FIO_UNSPECIFIED, 0, 0, 0},
        {0, 32768, 5, 0, 32768, 5},
    };
    // Traced: fix with -7 and -900 opens and writes back 7 and 900, so a write open takes a
    // negative size by its magnitude; fix with 40000, 0 or unspecified is refused with 35 and
    // recsize then reads 0; variable keeps 32768 and 5 and turns unspecified into 0.
    for (const auto &c : cases) {
        OpenArgs a = writer(dir.file("o"), c.recformat, c.recsize);
        a.blksize = c.blksize;
        FioControl *h = nullptr;
        EXPECT_EQ(a.open(&h), c.rc);
        EXPECT_EQ(a.recsize, c.want_recsize);
        if (c.rc == 0) {
            EXPECT_EQ(a.blksize, c.want_blksize);
            close(&h);
        } else {
            EXPECT_EQ(h, nullptr);
        }
    }
    // The default pad flag becomes 1 and pads fix records with its byte.
    OpenArgs a = writer(dir.file("p"), 1, 4);
    // Pad byte '.', flag 0xFF; the checks below show that flag becomes 1.
    a.pad = {'.', 0xFF};
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0);
    EXPECT_EQ(a.pad.flag, 1);
    // AB fills two of the four bytes, so two '.' pad bytes complete the record and put answers 4.
    EXPECT_EQ(put(&h, kAB), 4);
    close(&h);
    EXPECT_EQ(read_file(a.filename), bytes("AB.."));
    // asn1_blk attributes give the pad character to a default flag.
    OpenArgs b = writer(dir.file("q"), FIO_UNSPECIFIED);
    b.attrlen = 3;
    // Attribute format 216 with 0x40 as its second byte; attrlen 3 lets both count.
    b.attributes[0] = 216;
    b.attributes[1] = 0x40;
    // The pad byte given is 0, so a pad_char of 0x40 after the open can only come from the
    // attributes.
    b.pad = {0, 0xFF};
    b.blksize = 100;  // asn1_blk needs a block size
    ASSERT_EQ(b.open(&h), 0);
    EXPECT_EQ(b.recformat, 216);
    EXPECT_EQ(b.pad.pad_char, 0x40);
    EXPECT_EQ(b.pad.flag, 1);
    close(&h);
}

// Read opens answer 31 for a missing file, 33 for organisation 1 and 32 for openmode 3, each
// leaving the handle null.
TEST(Open, ReadOpenCodesAndWriteBacks)
{
    TempDir dir;
    write_file(dir.file("f"), bytes("ABCDEFGH"));
    FioControl *h = nullptr;

    OpenArgs missing = reader(dir.file("nope"), 0);
    EXPECT_EQ(missing.open(&h), 31);
    EXPECT_EQ(h, nullptr);

    OpenArgs org = reader(dir.file("f"), 0);
    org.organisation = 1;
    EXPECT_EQ(org.open(&h), 33);
    EXPECT_EQ(h, nullptr);

    OpenArgs mode = reader(dir.file("f"), 0);
    mode.openmode = 3;
    EXPECT_EQ(mode.open(&h), 32);
    EXPECT_EQ(h, nullptr);

    struct SizeCase {
        int32_t format, recsize, rc, want;
    } sizes[] = {{2, 0, 0, 512}, {2, -1, 35, -1}, {1, 0, 35, 0}, {1, -3, 35, -3}, {1, 3, 0, 3}};
    for (const auto &c : sizes) {
        OpenArgs a = reader(dir.file("f"), c.format, c.recsize);
        // Nonzero blksize and accessmode, so a successful read open is seen to clear both to 0.
        a.blksize = 4096;
        a.accessmode = 2;
        EXPECT_EQ(a.open(&h), c.rc) << c.format << "/" << c.recsize;
        EXPECT_EQ(a.recsize, c.want);
        if (c.rc == 0) {
            EXPECT_EQ(a.blksize, 0);
            EXPECT_EQ(a.accessmode, 0);
            EXPECT_EQ(a.sysid[0], 0x12);
            close(&h);
        } else {
            EXPECT_EQ(h, nullptr);
        }
    }

    // A delimiter whose length byte is 3 is refused with 35 on a read open too.
    OpenArgs badlen = reader(dir.file("f"), 3, 0, 0x0300000A);
    EXPECT_EQ(badlen.open(&h), 35);
    EXPECT_EQ(h, nullptr);
}

// A read open writes back the format byte followed by its delimiter or pad byte, and trims attrlen
// to what it wrote.
TEST(Open, ReadOpenReturnsAttributes)
{
    TempDir dir;
    write_file(dir.file("f"), bytes("AB\r\n"));
    struct Case {
        int32_t format;
        DelimiterCode delim;
        uint8_t pad;
        int32_t attrlen;
        int32_t want_attrlen;
        Bytes want;
    } cases[] = {
        {3, 0x02000D0A, 0, 3, 3, {3, 0x0D, 0x0A}},
        {3, 0x0100000A, 0, 8, 3, {3, 0x0A, 0}},
        {3, 0x02000D0A, 0, 2, 1, {3}},
        {3, 0, 0, 3, 1, {3}},
        {0, 0x02000D0A, 0, 3, 1, {0}},
        {216, 0, 0x40, 3, 3, {216, 0x40, 0}},
    };
    // Traced: with CR LF and room for 3 bytes, 3 is written back; room for 8 still gives 3, with a
    // zero after LF; with room for 2 only the format byte fits, so attrlen becomes 1; format 0
    // writes only its byte whatever the delimiter.
    for (const auto &c : cases) {
        OpenArgs a = reader(dir.file("f"), c.format, 0, c.delim);
        a.pad = {c.pad, 0};
        a.attrlen = c.attrlen;
        // 216 needs a block size and keeps it, while every other format here writes back 0.
        a.blksize = 100;
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        EXPECT_EQ(a.attrlen, c.want_attrlen) << c.format;
        EXPECT_EQ(Bytes(a.attributes, a.attributes + c.want.size()), c.want) << c.format;
        EXPECT_EQ(a.blksize, c.format == 216 ? 100 : 0);
        close(&h);
    }
}

// Four 3-byte fix records; each step moves, then reads one record, and that read advances the
// position the next move starts from.
TEST(Position, ReadHandleOfFixFile)
{
    TempDir dir;
    write_file(dir.file("f"), bytes("AAABBBCCCDDD"));
    OpenArgs a = reader(dir.file("f"), 1, 3);
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0);
    struct Step {
        int32_t pos;
        int32_t rc;
        const char *next;   // record read after the move, or null for rc 2
    } steps[] = {
        {FIO_POS_END, 0, nullptr},
        {FIO_POS_FIRST, 0, "AAA"},
        {2, 0, "DDD"},        // after AAA, two forward
        {-3, 0, "BBB"},       // after DDD, three back
        {-5, 2, "CCC"},       // before the start: 2, position unchanged
    };
    for (const auto &s : steps) {
        // rc starts at 99, so a call that never writes rc fails the check.
        int32_t rc = 99, pos = s.pos;
        fiopos(&h, &rc, &pos);
        EXPECT_EQ(rc, s.rc) << s.pos;
        Got g = get(&h);
        if (s.next == nullptr) {
            EXPECT_EQ(g.rc, 2);
        } else {
            EXPECT_EQ(g.rc, 0);
            EXPECT_EQ(g.data, bytes(s.next)) << s.pos;
        }
    }
    close(&h);
}

// A relative move on a variable read handle answers -1.
TEST(Position, RelativeMoveOnNonFixAndWriteHandles)
{
    TempDir dir;
    write_file(dir.file("v"), {0x00, 0x03, 0x41});
    OpenArgs a = reader(dir.file("v"), 0);
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0);
    int32_t rc = 0, pos = 1;
    fiopos(&h, &rc, &pos);
    EXPECT_EQ(rc, -1);
    close(&h);

    // Gap records on output: pad bytes for fix, empty records otherwise.
    struct Case {
        int32_t format, recsize;
        int32_t pos;
        int32_t rc;
        Bytes file;
    } cases[] = {
        {1, 10, 3, 0, Bytes(30, '*')},
        {0, 0, 2, 0, {0x00, 0x02, 0x00, 0x02}},
        {3, 0, 2, 0, bytes("\n\n")},
        {1, 10, 0, 0, {}},
        {1, 10, -4, 0, {}},
        {1, 10, FIO_POS_FIRST, -1, {}},
        {0, 0, FIO_POS_END, -1, {}},
    };
    for (const auto &c : cases) {
        OpenArgs w = writer(dir.file("w"), c.format, c.recsize);
        w.pad = {'*', 1};
        ASSERT_EQ(w.open(&h), 0);
        rc = 99;
        pos = c.pos;
        fiopos(&h, &rc, &pos);
        EXPECT_EQ(rc, c.rc) << c.format << " " << c.pos;
        close(&h);
        EXPECT_EQ(read_file(w.filename), c.file) << c.format << " " << c.pos;
    }
}

// For lines (3) and eaf (18), a move to the first record after one get must give that record
// again, so buffered input is dropped by the move.
TEST(Position, ResetsTheReadAhead)
{
    TempDir dir;
    for (int32_t format : {3, 18}) {
        // Each eaf record is "0008" plus four bytes: the four-digit length counts itself, giving
        // two records of 8.
        const Bytes file = format == 3 ? bytes("one\ntwo\n") : bytes("0008A1230008E456");
        write_file(dir.file("f"), file);
        OpenArgs a = reader(dir.file("f"), format, 0, format == 3 ? 0x0100000A : 0);
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        const Got first = get(&h);
        ASSERT_EQ(first.rc, 0);
        int32_t rc = 0, pos = FIO_POS_FIRST;
        fiopos(&h, &rc, &pos);
        ASSERT_EQ(rc, 0);
        // eaf: the group state is forgotten too, so the A record starts afresh.
        Got again = get(&h);
        EXPECT_EQ(again.rc, 0) << format;
        EXPECT_EQ(again.data, first.data) << format;
        close(&h);
    }
}

// A relative move whose byte distance does not fit 32 bits.
TEST(Position, SixtyFourBitOffsets)
{
    TempDir dir;
    const std::string path = dir.file("big");
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // 3,000,000,000 is above 2,147,483,647, the largest int32_t, so the offset needs 64 bits.
    const off_t at = 3'000'000'000LL;
    const bool sparse = ::pwrite(fd, "MARK", 4, at) == 4;
    ::close(fd);
    if (!sparse) GTEST_SKIP() << "no room for a sparse file";
    // Record size 1,000,000 and a move of 3000 records: 3000 × 1,000,000 = 3,000,000,000 bytes,
    // exactly where MARK was written.
    OpenArgs a = reader(path, 1, 1'000'000);
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0);
    int32_t rc = 0, pos = 3000;
    fiopos(&h, &rc, &pos);
    ASSERT_EQ(rc, 0);
    Got g = get(&h, 4);
    EXPECT_EQ(g.rc, 1);
    EXPECT_EQ(g.data, bytes("MARK"));
    close(&h);
    ::unlink(path.c_str());
}

// Update on fix records of 4 opened with openmode 2; each update writes the record at the current
// position and moves past it.
TEST(Update, RewritesFixRecordsInPlace)
{
    TempDir dir;
    write_file(dir.file("u"), bytes("AAAABBBBCCCC"));
    OpenArgs a = reader(dir.file("u"), 1, 4);
    a.openmode = 2;
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0);
    // First record rewritten after positioning to it.
    int32_t rc = 0, pos = FIO_POS_FIRST, len = 4;
    fiopos(&h, &rc, &pos);
    // After the move to the first record this rewrites AAAA; the get that follows then reads BBBB,
    // not the new bytes.
    fioupd(&h, &rc, &len, "xxxx");
    EXPECT_EQ(rc, 0);
    // After a get, the update writes the record that follows it.
    Got g = get(&h);
    EXPECT_EQ(g.data, bytes("BBBB"));
    fioupd(&h, &rc, &len, "yyyy");
    EXPECT_EQ(rc, 0);
    len = 3;
    // A length other than the record size is refused with 35 and writes nothing, so CCCC's slot
    // keeps yyyy.
    fioupd(&h, &rc, &len, "zzz");
    EXPECT_EQ(rc, 35);
    close(&h);
    EXPECT_EQ(read_file(a.filename), bytes("xxxxBBBByyyy"));

    OpenArgs v = reader(dir.file("u"), 0);
    v.openmode = 2;
    ASSERT_EQ(v.open(&h), 0);
    len = 4;
    fioupd(&h, &rc, &len, "wwww");
    // A variable file answers 34 to an update.
    EXPECT_EQ(rc, 34);
    close(&h);
}

TEST(Handle, EmptyOrForeignSlotsAnswerMinusOne)
{
    FioControl *empty = nullptr;
    // Zeroed memory of a FioControl's size and alignment: a pointer to it is not null, yet no open
    // made it.
    alignas(FioControl) uint8_t fake[sizeof(FioControl)] = {};
    FioControl *foreign = reinterpret_cast<FioControl *>(fake);
    for (FioControl **slot : {&empty, &foreign}) {
        int32_t rc = 0, len = 1, size = 1, pos = 1;
        uint8_t b[1] = {0};
        fioget(slot, &rc, &len, b, &size);
        EXPECT_EQ(rc, -1);
        rc = 0;
        fioput(slot, &rc, &len, b);
        EXPECT_EQ(rc, -1);
        rc = 0;
        fiopos(slot, &rc, &pos);
        EXPECT_EQ(rc, -1);
        rc = 0;
        fioupd(slot, &rc, &len, b);
        EXPECT_EQ(rc, -1);
        rc = 0;
        fiocls(slot, &rc);
        EXPECT_EQ(rc, -1);
    }
    // None of the refused calls, close included, rewrites a slot it did not accept.
    EXPECT_EQ(foreign, reinterpret_cast<FioControl *>(fake));
}

// Code 77 opens for reading and only fails at the first get, with 34; format 256 opens for reading
// but has no writer, so put answers 34.
TEST(Handle, FormatsWithoutReaderOrWriterAnswer34)
{
    TempDir dir;
    write_file(dir.file("f"), bytes("ABCDEFGH"));
    FioControl *h = nullptr;
    // A read open takes any code; one without reader answers at the first get.
    OpenArgs a = reader(dir.file("f"), 77);
    ASSERT_EQ(a.open(&h), 0);
    EXPECT_EQ(get(&h).rc, 34);
    EXPECT_EQ(close(&h), 0);
    // The recognised framings have no writer.
    OpenArgs d = reader(dir.file("f"), 256);
    ASSERT_EQ(d.open(&h), 0);
    EXPECT_EQ(put(&h, kAB), 34);
    EXPECT_EQ(close(&h), 0);
}

TEST(SystemErrors, ReadAndWriteFailuresCarryErrno)
{
    // Reading a directory fails in the read call itself.
    TempDir dir;
    // Opening a directory succeeds for 0, 1 and 3, whose first get then fails with EISDIR; 256
    // already fails at the open, leaving the handle null.
    for (int32_t format : {0, 1, 3, 256}) {
        OpenArgs a = reader(dir.path(), format, 4, format == 3 ? 0x0100000A : 0);
        FioControl *h = nullptr;
        const int32_t rc = a.open(&h);
        if (format == 256) {
            EXPECT_EQ(rc, zk_rc_system(EISDIR));
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_EQ(rc, 0) << format;
        EXPECT_EQ(get(&h).rc, zk_rc_system(EISDIR)) << format;
        close(&h);
    }
    // A full device: the buffered records fail at the latest at the close.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    OpenArgs w = writer("/dev/full", 0);
    FioControl *h = nullptr;
    ASSERT_EQ(w.open(&h), 0);
    int32_t first_error = 0;
    // At most 40000 puts of 100 bytes (4,000,000 bytes), stopping at the first nonzero rc.
    for (int i = 0; i < 40000 && first_error == 0; ++i) first_error = put(&h, Bytes(100, 'x'));
    const int32_t close_rc = close(&h);
    EXPECT_EQ(h, nullptr);
    // Records may still be buffered when puts stop failing, so ENOSPC from either a put or the
    // close passes.
    EXPECT_TRUE(first_error == zk_rc_system(ENOSPC) || close_rc == zk_rc_system(ENOSPC))
        << first_error << " " << close_rc;
}
