// Record framings: the bytes each format writes, what each reader makes of
// given file bytes (including damaged and cut files), and random
// write-then-read round trips.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include <unistd.h>

#include "fio_test_util.h"

using namespace fiotest;

namespace {

const Bytes kABC = {0x41, 0x42, 0x43};

Bytes write_records(OpenArgs args, const std::vector<Bytes> &records,
                    std::vector<int32_t> *codes = nullptr)
{
    FioControl *h = nullptr;
    EXPECT_EQ(args.open(&h), 0);
    for (const auto &r : records) {
        const int32_t rc = put(&h, r);
        if (codes != nullptr) codes->push_back(rc);
    }
    EXPECT_EQ(close(&h), 0);
    return read_file(args.filename);
}

// One expected fioget answer, and the cause it tells (FIO_FAULT_*; -1:
// none for a record delivered whole or the end of the file, some for a
// refusal, 50 or 51).
struct Want {
    int32_t rc;
    Bytes data;
    int fault = -1;
};

struct ReadCase {
    const char *name;
    int32_t format;
    int32_t recsize;
    DelimiterCode delim;
    Bytes file;
    int32_t bufsize;
    std::vector<Want> want;
};

void check_reads(const ReadCase &c)
{
    TempDir dir;
    const std::string path = dir.file("in");
    write_file(path, c.file);
    OpenArgs a = reader(path, c.format, c.recsize, c.delim);
    FioControl *h = nullptr;
    ASSERT_EQ(a.open(&h), 0) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
        Got g = get(&h, c.bufsize);
        EXPECT_EQ(g.rc, c.want[i].rc) << c.name << " call " << i;
        if (c.want[i].rc != 2) {
            EXPECT_EQ(g.data, c.want[i].data) << c.name << " call " << i;
        }
        if (c.want[i].fault >= 0) {
            EXPECT_EQ(h->fault, c.want[i].fault) << c.name << " call " << i;
        } else if (g.rc == 50 || g.rc == 51) {
            EXPECT_NE(h->fault, FIO_FAULT_NONE) << c.name << " call " << i;
        } else if (g.rc == 0 || g.rc == 2) {
            EXPECT_EQ(h->fault, FIO_FAULT_NONE) << c.name << " call " << i;
        }
    }
    EXPECT_EQ(close(&h), 0);
}

}  // namespace

TEST(Framing, PrefixBytesOfEachFormat)
{
    struct Case {
        int32_t format;
        uint8_t pad;
        Bytes expect;
    } cases[] = {
        {0, 0, {0x00, 0x05, 0x41, 0x42, 0x43}},
        {16, 0, {0x00, 0x03, 0x41, 0x42, 0x43}},
        {56, 0, {0x05, 0x00, 0x41, 0x42, 0x43}},
        {32, 0, {0x00, 0x07, 0x00, 0x00, 0x41, 0x42, 0x43}},
        {32, 0x40, {0x00, 0x07, 0x40, 0x40, 0x41, 0x42, 0x43}},
        {40, 0, {0x30, 0x30, 0x30, 0x37, 0x41, 0x42, 0x43}},
        {48, 0, {0xF0, 0xF0, 0xF0, 0xF7, 0x41, 0x42, 0x43}},
        {2, 0, {0x41, 0x42, 0x43}},
    };
    for (const auto &c : cases) {
        TempDir dir;
        OpenArgs a = writer(dir.file("out"), c.format);
        a.pad = {c.pad, 1};
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        Bytes caller = kABC;
        int32_t len = 3, rc = -9;
        fioput(&h, &rc, &len, caller.data());
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(len, 3);
        EXPECT_EQ(caller, kABC) << "format " << c.format << ": the caller's record is left as it was";
        EXPECT_EQ(close(&h), 0);
        EXPECT_EQ(read_file(a.filename), c.expect) << "format " << c.format;
    }
}

// var_2b_in, var_4b_in and eaf records carry their own length: one that
// does not is refused (35) with nothing written, as the reader would not
// take it back, the empty record among them (it would leave no trace);
// an eaf group left open is refused at the close (50).
TEST(Framing, RecordsThatDoNotHoldTheirOwnLengthAreRefused)
{
    struct Case {
        const char *name;
        int32_t format;
        std::vector<Bytes> records;
        std::vector<int32_t> codes;
        int32_t close_rc;
        Bytes file;
    };
    const Bytes in2{0x00, 0x05, 0x41, 0x42, 0x43};
    const Bytes in4{0x00, 0x07, 0x20, 0x20, 0x41, 0x42, 0x43};
    const Bytes a4 = bytes("0008A123"), e4 = bytes("0009E1234"), a6 = bytes("000010A123"), e6 = bytes("000009E12");
    const Case cases[] = {
        {"var_2b_in holds its length", 64, {in2}, {0}, 0, in2},
        {"var_2b_in empty", 64, {in2, {}, in2}, {0, 35, 0}, 0, concat({in2, in2})},
        {"var_4b_in empty", 72, {{}, in4}, {35, 0}, 0, in4},
        {"eaf empty", 18, {a4, {}, e4}, {0, 35, 0}, 0, concat({a4, e4})},
        {"var_2b_in text", 64, {kABC, in2}, {35, 0}, 0, in2},
        {"var_2b_in length one short", 64, {{0x00, 0x04, 0x41, 0x42, 0x43}}, {35}, 0, {}},
        {"var_2b_in one byte", 64, {{0x00}}, {35}, 0, {}},
        {"var_4b_in holds its length", 72, {in4}, {0}, 0, in4},
        {"var_4b_in counts only its data", 72, {{0x00, 0x03, 0x20, 0x20, 0x41, 0x42, 0x43}}, {35}, 0, {}},
        {"var_4b_in shorter than its head", 72, {{0x00, 0x03, 0x41}}, {35}, 0, {}},
        {"eaf groups of 4 and 6 digits", 18, {a4, e4, a6, e6}, {0, 0, 0, 0}, 0, concat({a4, e4, a6, e6})},
        {"eaf text", 18, {bytes("hello world")}, {35}, 0, {}},
        {"eaf length not its own", 18, {bytes("0010A123")}, {35}, 0, {}},
        {"eaf group begins without A", 18, {bytes("0008B123")}, {35}, 0, {}},
        {"eaf 6 digits inside a group of 4", 18, {a4, e6, e4}, {0, 35, 0}, 0, concat({a4, e4})},
        {"eaf shorter than its header", 18, {bytes("0006A")}, {35}, 0, {}},
        {"eaf group left open", 18, {a4, bytes("0008B123")}, {0, 0}, 50, concat({a4, bytes("0008B123")})},
    };
    for (const Case &c : cases) {
        TempDir dir;
        OpenArgs a = writer(dir.file("out"), c.format);
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0) << c.name;
        std::vector<int32_t> codes;
        for (const Bytes &r : c.records) codes.push_back(put(&h, r));
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_EQ(close(&h), c.close_rc) << c.name;
        EXPECT_EQ(read_file(a.filename), c.file) << c.name;
    }
}

// A text output writes only what its reader gives back as the same record.
// Without a delimiter given (stream text, LF) that is a line reader: no
// zero byte, no LF, no CR at the end (dropped in front of the LF), at most
// 32766 bytes (a read of 32768 bytes less the LF and the NUL). With a
// delimiter given, the delimited reader: no delimiter inside (nor, for one
// byte twice, at the end), at most 32768 bytes (32767 for one byte twice:
// the reader holds the first of the pair as data), and no empty record behind
// the delimiter 1A (it would read as the end-of-file mark). A record
// refused is answered 35 with nothing written.
TEST(Framing, TextOutputsWriteOnlyWhatTheirReaderGivesBack)
{
    const Bytes line(32766, 'x'), over_line(32767, 'x'), longest(32768, 'y'), over(32769, 'y');
    struct Case {
        const char *name;
        DelimiterCode delim;
        Bytes record;
        int32_t rc;
    };
    const Case cases[] = {
        {"stream: text", 0, bytes("text"), 0},
        {"stream: empty", 0, {}, 0},
        {"stream: zero byte", 0, {'a', 0x00, 'b'}, 35},
        {"stream: line end", 0, bytes("two\nlines"), 35},
        {"stream: CR LF inside", 0, bytes("a\r\nb"), 35},
        {"stream: CR at the end", 0, bytes("abc\r"), 35},
        {"stream: CR inside", 0, bytes("a\rb"), 0},
        {"stream: 1A", 0, {0x1A}, 0},
        {"stream: 32766 bytes", 0, line, 0},
        {"stream: 32767 bytes", 0, over_line, 35},
        {"LF: zero byte", 0x0100000A, {'a', 0x00, 'b'}, 0},
        {"LF: CR at the end", 0x0100000A, bytes("abc\r"), 0},
        {"LF: line end", 0x0100000A, bytes("a\nb"), 35},
        {"LF: 32768 bytes", 0x0100000A, longest, 0},
        {"LF: 32769 bytes", 0x0100000A, over, 35},
        {"CR LF: the pair", 0x02000D0A, bytes("a\r\nb"), 35},
        {"CR LF: CR at the end", 0x02000D0A, bytes("a\r"), 0},
        {"CR LF: LF alone", 0x02000D0A, bytes("a\nb\n"), 0},
        {"CR LF: LF CR", 0x02000D0A, bytes("\n\r"), 0},
        {"LF LF: one LF", 0x02000A0A, bytes("a\nb"), 0},
        {"LF LF: LF at the end", 0x02000A0A, bytes("ab\n"), 35},
        {"LF LF: the pair", 0x02000A0A, bytes("a\n\nb"), 35},
        {"LF LF: 32767 bytes", 0x02000A0A, Bytes(32767, 'y'), 0},
        {"LF LF: 32768 bytes", 0x02000A0A, longest, 35},
        {"CR LF: 32768 bytes", 0x02000D0A, longest, 0},
        {"1A: empty", 0x0100001A, {}, 35},
        {"1A: 1A", 0x0100001A, {0x1A}, 35},
        {"1A: text", 0x0100001A, bytes("a"), 0},
        {"CR 1A: empty", 0x02000D1A, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        OpenArgs w = writer(dir.file("out"), 3, 0, c.delim);
        FioControl *h = nullptr;
        ASSERT_EQ(w.open(&h), 0);
        const Bytes before = bytes("before");
        ASSERT_EQ(put(&h, before), 0);
        EXPECT_EQ(put(&h, c.record), c.rc);
        EXPECT_EQ(close(&h), 0);
        const Bytes end = c.delim == 0 ? Bytes{'\n'}
                          : (c.delim >> 24) == 1 ? Bytes{static_cast<uint8_t>(c.delim)}
                                                 : Bytes{static_cast<uint8_t>(c.delim >> 8), static_cast<uint8_t>(c.delim)};
        const Bytes want = c.rc == 0 ? concat({before, end, c.record, end}) : concat({before, end});
        EXPECT_TRUE(read_file(w.filename) == want);
        // What is written reads back, record for record.
        OpenArgs r = reader(w.filename, 3, 0, c.delim);
        ASSERT_EQ(r.open(&h), 0);
        EXPECT_EQ(get(&h, 32768).data, before);
        if (c.rc == 0) {
            const Got g = get(&h, 32768);
            EXPECT_EQ(g.rc, 0);
            EXPECT_TRUE(g.data == c.record);
        }
        EXPECT_EQ(get(&h, 32768).rc, 2);
        close(&h);
    }
}

TEST(Framing, FixPaddingAndCutting)
{
    TempDir dir;
    OpenArgs a = writer(dir.file("fix"), 1, 5);
    a.pad = {0x2A, 1};
    std::vector<int32_t> codes;
    const Bytes file = write_records(a, {kABC, bytes("ABCDEFG"), bytes("VWXYZ")}, &codes);
    EXPECT_EQ(codes, (std::vector<int32_t>{4, 1, 0}));
    EXPECT_EQ(file, bytes("ABC**ABCDEVWXYZ"));
}

TEST(Framing, RecordsTooLongForTheirPrefixAreRefused)
{
    struct Case {
        int32_t format;
        int32_t longest;
    } cases[] = {{0, 65533}, {56, 65533}, {16, 65535}, {32, 65531}, {40, 9995}, {48, 9995}};
    for (const auto &c : cases) {
        TempDir dir;
        OpenArgs a = writer(dir.file("out"), c.format);
        std::vector<int32_t> codes;
        write_records(a,
                      {Bytes(static_cast<std::size_t>(c.longest), 0x55),
                       Bytes(static_cast<std::size_t>(c.longest) + 1, 0x66)},
                      &codes);
        EXPECT_EQ(codes, (std::vector<int32_t>{0, 35})) << c.format;
        // Only the longest record that fits is on the file, and it reads back.
        FioControl *h = nullptr;
        OpenArgs r = reader(a.filename, c.format);
        ASSERT_EQ(r.open(&h), 0);
        Got g = get(&h);
        EXPECT_EQ(g.rc, 0);
        EXPECT_EQ(g.data.size(), static_cast<std::size_t>(c.longest));
        EXPECT_EQ(get(&h).rc, 2);
        close(&h);
    }
}

TEST(Framing, ReadCases)
{
    const Bytes abcde = bytes("ABCDE");
    const std::vector<ReadCase> cases = {
        // Length-prefixed formats.
        {"variable bufsize 2", 0, 0, 0,
         concat({{0x00, 0x07}, abcde, {0x00, 0x03, 0x5A}}), 2,
         {{1, bytes("AB")}, {0, bytes("Z")}, {2, {}}}},
        {"variable ends with 1A", 0, 0, 0, {0x00, 0x03, 0x5A, 0x1A}, 100,
         {{0, bytes("Z")}, {2, {}}, {2, {}}}},
        {"variable cut by eof", 0, 0, 0, {0x00, 0x05, 0x41}, 100, {{1, bytes("A"), FIO_FAULT_CUT_SHORT}, {2, {}}}},
        {"variable body 1A is data", 0, 0, 0, {0x00, 0x05, 0x1A}, 100,
         {{1, {0x1A}, FIO_FAULT_CUT_SHORT}, {2, {}}}},
        {"variable prefix then eof", 0, 0, 0, {0x00, 0x03, 0x5A, 0x00, 0x05}, 100,
         {{0, bytes("Z")}, {1, {}, FIO_FAULT_CUT_SHORT}, {2, {}}}},
        {"variable half a prefix", 0, 0, 0, {0x00, 0x03, 0x5A, 0x00}, 100,
         {{0, bytes("Z")}, {1, {}, FIO_FAULT_CUT_SHORT}, {2, {}}}},
        {"variable empty record", 0, 0, 0, {0x00, 0x02, 0x00, 0x03, 0x5A}, 100,
         {{0, {}}, {0, bytes("Z")}, {2, {}}}},
        {"variable prefix below 2", 0, 0, 0, {0x00, 0x01, 0x5A}, 100, {{50, {}, FIO_FAULT_BELOW_FIELD}}},
        {"variable prefix 0", 0, 0, 0, {0x00, 0x00, 0x5A}, 100, {{50, {}, FIO_FAULT_BELOW_FIELD}}},
        {"var_intel prefix below 2", 56, 0, 0, {0x01, 0x00, 0x5A}, 100, {{50, {}, FIO_FAULT_BELOW_FIELD}}},
        {"var_4b prefix below 4", 32, 0, 0, {0x00, 0x03, 0x00, 0x00, 0x5A}, 100, {{50, {}, FIO_FAULT_BELOW_FIELD}}},
        {"var_4b ignores bytes 2,3", 32, 0, 0, {0x00, 0x05, 0x12, 0x34, 0x5A}, 100,
         {{0, bytes("Z")}, {2, {}}}},
        {"var2b_data", 16, 0, 0, {0x00, 0x00, 0x00, 0x01, 0x5A}, 100,
         {{0, {}}, {0, bytes("Z")}, {2, {}}}},
        {"var_intel", 56, 0, 0, {0x05, 0x00, 0x41, 0x42, 0x43}, 100, {{0, kABC}, {2, {}}}},
        {"var_ascii", 40, 0, 0, concat({bytes("0007"), kABC}), 100, {{0, kABC}, {2, {}}}},
        {"var_ebcdic", 48, 0, 0, concat({{0xF0, 0xF0, 0xF0, 0xF7}, kABC}), 100,
         {{0, kABC}, {2, {}}}},
        // The zone bits of the digits are not looked at; a low nibble above
        // 9 is no digit.
        {"var_ascii zone 0", 40, 0, 0, concat({{0x00, 0x00, 0x00, 0x07}, kABC}), 100, {{0, kABC}, {2, {}}}},
        {"var_ebcdic mixed zones", 48, 0, 0, concat({{0x30, 0xF0, 0xC0, 0x17}, kABC}), 100,
         {{0, kABC}, {2, {}}}},
        {"var_ascii non-digit", 40, 0, 0, concat({bytes("00:7"), kABC}), 100, {{50, {}, FIO_FAULT_NOT_DIGIT}}},
        {"var_ebcdic non-digit", 48, 0, 0, concat({{0xF0, 0xF0, 0xFA, 0xF7}, kABC}), 100,
         {{50, {}, FIO_FAULT_NOT_DIGIT}}},
        {"var_ascii below 4", 40, 0, 0, concat({bytes("0003"), kABC}), 100, {{50, {}, FIO_FAULT_BELOW_FIELD}}},
        {"var_ascii cut by eof", 40, 0, 0, concat({bytes("0009"), kABC}), 100, {{1, kABC, FIO_FAULT_CUT_SHORT}, {2, {}}}},
        // Formats whose records carry their own header.
        {"var_2b_in", 64, 0, 0, {0x00, 0x05, 0x41, 0x42, 0x43, 0x00, 0x02}, 100,
         {{0, {0x00, 0x05, 0x41, 0x42, 0x43}}, {0, {0x00, 0x02}}, {2, {}}}},
        {"var_2b_in bufsize 1", 64, 0, 0, {0x00, 0x05, 0x41, 0x42, 0x43, 0x00, 0x03, 0x5A}, 1,
         {{1, {0x00}}, {1, {0x00}}, {2, {}}}},
        {"var_2b_in bufsize 3", 64, 0, 0, {0x00, 0x05, 0x41, 0x42, 0x43, 0x00, 0x03, 0x5A}, 3,
         {{1, {0x00, 0x05, 0x41}}, {0, {0x00, 0x03, 0x5A}}, {2, {}}}},
        {"var_2b_in header below 2", 64, 0, 0, {0x00, 0x01, 0x41}, 100, {{50, {}, FIO_FAULT_BELOW_FIELD}}},
        {"var_4b_in header below 4", 72, 0, 0, {0x00, 0x03, 0x00, 0x00}, 100, {{50, {}, FIO_FAULT_BELOW_FIELD}}},
        {"var_4b_in header cut", 72, 0, 0, {0x00, 0x09, 0x00}, 100, {{1, {}, FIO_FAULT_CUT_SHORT}, {2, {}}}},
        {"var_4b_in", 72, 0, 0, {0x00, 0x06, 0x00, 0x00, 0x41, 0x42}, 100,
         {{0, {0x00, 0x06, 0x00, 0x00, 0x41, 0x42}}, {2, {}}}},
        {"var_4b_in cut", 72, 0, 0, {0x00, 0x09, 0x00, 0x00, 0x41, 0x42}, 100,
         {{1, {0x00, 0x09, 0x00, 0x00, 0x41, 0x42}, FIO_FAULT_CUT_SHORT}, {2, {}}}},
        // fix
        {"fix", 1, 3, 0, bytes("ABCDEFG"), 100,
         {{0, bytes("ABC")}, {0, bytes("DEF")}, {1, bytes("G"), FIO_FAULT_CUT_SHORT}, {2, {}}}},
        {"fix bufsize 2", 1, 3, 0, bytes("ABCDEF"), 2,
         {{1, bytes("AB"), FIO_FAULT_NONE}, {1, bytes("DE"), FIO_FAULT_NONE}, {2, {}}}},
        {"fix bufsize 2, the last cut short", 1, 3, 0, bytes("ABCDEFG"), 2,
         {{1, bytes("AB"), FIO_FAULT_NONE}, {1, bytes("DE"), FIO_FAULT_NONE}, {1, bytes("G"), FIO_FAULT_CUT_SHORT}, {2, {}}}},
        {"fix bufsize 0", 1, 3, 0, bytes("ABCDEF"), 0, {{1, {}}, {1, {}}, {2, {}}}},
        {"fix last 1A", 1, 3, 0, concat({bytes("ABC"), {0x1A}}), 100,
         {{0, bytes("ABC")}, {2, {}}}},
        // undefined: a short last block is a record; a block of 1A is data.
        {"undefined", 2, 4, 0, bytes("ABCDEFG"), 100,
         {{0, bytes("ABCD")}, {0, bytes("EFG")}, {2, {}}}},
        {"undefined last 1A", 2, 4, 0, concat({bytes("ABCD"), {0x1A}}), 100,
         {{0, bytes("ABCD")}, {0, {0x1A}}, {2, {}}}},
        {"undefined pieces", 2, 4, 0, bytes("ABCDEFG"), 3,
         {{0, bytes("ABC")}, {0, bytes("DEF")}, {0, bytes("G")}, {2, {}}}},
        {"undefined bufsize 0", 2, 4, 0, bytes("ABCDEFG"), 0, {{1, {}}, {1, {}}, {2, {}}}},
        // eaf
        {"eaf group", 18, 0, 0, bytes("0010A123450008B1230009E1234"), 100,
         {{0, bytes("0010A12345")}, {0, bytes("0008B123")}, {0, bytes("0009E1234")}, {2, {}}}},
        {"eaf six digits", 18, 0, 0, bytes("000009A12000007E"), 100,
         {{0, bytes("000009A12")}, {0, bytes("000007E")}, {2, {}}}},
        {"eaf ebcdic letters", 18, 0, 0,
         {0xF0, 0xF0, 0xF0, 0xF7, 0xC1, 0x31, 0x32, 0xF0, 0xF0, 0xF0, 0xF7, 0xC5, 0x33, 0x34},
         100,
         {{0, {0xF0, 0xF0, 0xF0, 0xF7, 0xC1, 0x31, 0x32}},
          {0, {0xF0, 0xF0, 0xF0, 0xF7, 0xC5, 0x33, 0x34}},
          {2, {}}}},
        {"eaf no A", 18, 0, 0, bytes("0010B12345"), 100, {{50, {}, FIO_FAULT_NO_GROUP}}},
        {"eaf eof inside group", 18, 0, 0, bytes("0010A123450008B123"), 100,
         {{0, bytes("0010A12345")}, {0, bytes("0008B123")}, {50, {}, FIO_FAULT_GROUP_OPEN}}},
        {"eaf length not digits", 18, 0, 0, bytes("00x0A12345"), 100, {{50, {}, FIO_FAULT_NOT_DIGIT}}},
        {"eaf length below 7", 18, 0, 0, bytes("0006A12345"), 100, {{50, {}, FIO_FAULT_BELOW_FIELD}}},
        {"eaf header cut", 18, 0, 0, bytes("0010A"), 100, {{1, {}, FIO_FAULT_CUT_SHORT}, {2, {}}}},
        {"eaf body cut", 18, 0, 0, bytes("0010A12"), 100,
         {{1, bytes("0010A12"), FIO_FAULT_CUT_SHORT}, {50, {}, FIO_FAULT_GROUP_OPEN}}},
        {"eaf bufsize 5", 18, 0, 0, bytes("0010A123450009E1234"), 5,
         {{1, bytes("0010A"), FIO_FAULT_NONE}, {1, bytes("0009E"), FIO_FAULT_NONE}, {2, {}}}},
        // delimited text
        {"delimited LF", 3, 0, 0x0100000A, {0x41, 0x42, 0x0A, 0x43, 0x44}, 100,
         {{0, bytes("AB")}, {105, bytes("CD")}, {2, {}}}},
        {"delimited empty records", 3, 0, 0x0100000A, bytes("\n\nA\n"), 100,
         {{0, {}}, {0, {}}, {0, bytes("A")}, {2, {}}}},
        {"delimited CR LF", 3, 0, 0x02000D0A, bytes("A\rB\r\nC\n\r\n"), 100,
         {{0, bytes("A\rB")}, {0, bytes("C\n")}, {2, {}}}},
        {"delimited truncated", 3, 0, 0x0100000A, bytes("ABCDE\nXY\n"), 3,
         {{1, bytes("ABC")}, {0, bytes("XY")}, {2, {}}}},
        // A 0x1A is the end-of-file mark only as the last byte of the file
        // where a line begins; anywhere else it is data.
        {"delimited ends with 1A inside a line", 3, 0, 0x0100000A,
         concat({Bytes(512, 'x'), {0x1A}}), 600, {{105, concat({Bytes(512, 'x'), {0x1A}})}, {2, {}}}},
        {"delimited 1A after the last LF, alone in a read", 3, 0, 0x0100000A,
         concat({Bytes(511, 'x'), {0x0A, 0x1A}}), 600, {{0, Bytes(511, 'x')}, {2, {}}, {2, {}}}},
        {"delimited 1A after the last LF, in the same read", 3, 0, 0x0100000A,
         concat({Bytes(510, 'x'), {0x0A, 0x1A}}), 600, {{0, Bytes(510, 'x')}, {2, {}}, {2, {}}}},
        {"delimited 1A after the last CR LF", 3, 0, 0x02000D0A,
         concat({Bytes(510, 'x'), {0x0D, 0x0A, 0x1A}}), 600, {{0, Bytes(510, 'x')}, {2, {}}}},
        {"delimited 1A alone", 3, 0, 0x0100000A, {0x1A}, 600, {{2, {}}}},
        {"delimited 1A behind an empty line", 3, 0, 0x0100000A, {0x0A, 0x1A}, 600, {{0, {}}, {2, {}}}},
        {"delimited 1A not last", 3, 0, 0x0100000A, {0x41, 0x0A, 0x1A, 0x0A}, 600,
         {{0, bytes("A")}, {0, {0x1A}}, {2, {}}}},
        {"delimited two 1A", 3, 0, 0x0100000A, {0x41, 0x0A, 0x1A, 0x1A}, 600,
         {{0, bytes("A")}, {105, {0x1A, 0x1A}}, {2, {}}}},
        {"delimited 1A behind a cut line", 3, 0, 0x0100000A, concat({Bytes(512, 'x'), {0x1A}}), 4,
         {{1, bytes("xxxx")}, {105, {0x1A}}, {2, {}}}},
        // stream text from a file
        {"stream NUL line", 3, 0, 0, {0x41, 0x00, 0x42, 0x0A, 0x43, 0x0A, 0x44, 0x0A}, 100,
         {{98, bytes("A")}, {0, bytes("C")}, {0, bytes("D")}, {2, {}}}},
        // A line refused is answered at once, its rest skipped by the next
        // call: whether it is the last line does not matter.
        {"stream NUL only line", 3, 0, 0, {0x41, 0x00, 0x42, 0x0A}, 100,
         {{98, bytes("A")}, {2, {}}}},
        {"stream empty line and CR LF", 3, 0, 0, bytes("\nab\r\nc"), 100,
         {{0, {}}, {0, bytes("ab")}, {105, bytes("c")}, {2, {}}}},
        {"stream long line", 3, 0, 0, bytes("abcdef\nxy\n"), 4,
         {{98, bytes("abc")}, {0, bytes("xy")}, {2, {}}}},
        {"stream NUL in long line", 3, 0, 0, bytes(std::string("a\0cdefg\nxy\n", 11)), 4,
         {{98, bytes("a")}, {0, bytes("xy")}, {2, {}}}},
        // A line that fills the buffer (bufsize - 1 bytes): its CR LF, the
        // LF behind the buffer, ends a line that fits; its line end right
        // behind it is taken, anything else is the rest of the line.
        {"stream CR LF across the buffer's end", 3, 0, 0, bytes("abc\r\nxy\n"), 5,
         {{0, bytes("abc")}, {0, bytes("xy")}, {2, {}}}},
        {"stream LF behind a full buffer", 3, 0, 0, bytes("abcd\nxy\n"), 5,
         {{98, bytes("abcd")}, {0, bytes("xy")}, {2, {}}}},
        {"stream CR LF behind a full buffer", 3, 0, 0, bytes("abcd\r\nxy\n"), 5,
         {{98, bytes("abcd")}, {0, bytes("xy")}, {2, {}}}},
        {"stream CR and more behind a full buffer", 3, 0, 0, bytes("abcd\rz\r\nxy\n"), 5,
         {{98, bytes("abcd")}, {0, bytes("xy")}, {2, {}}}},
        {"stream full buffer ending the file", 3, 0, 0, bytes("abcd"), 5, {{105, bytes("abcd")}, {2, {}}}},
        {"stream full buffer, a lone CR ending the file", 3, 0, 0, bytes("abcd\r"), 5,
         {{98, bytes("abcd")}, {2, {}}}},
        {"stream CR of the line and CR LF behind a full buffer", 3, 0, 0, bytes("abc\r\r\nxy\n"), 5,
         {{98, bytes("abc\r")}, {0, bytes("xy")}, {2, {}}}},
    };
    for (const auto &c : cases) check_reads(c);
}

// The CR of a CR LF pair is the 512th byte of one read and the LF the
// first byte of the next.
TEST(Framing, DelimitedPairSplitAcrossReads)
{
    for (int32_t bufsize : {2000, 511}) {
        TempDir dir;
        Bytes first(511, 'a');
        Bytes file = concat({first, bytes("\r\nBC\r\n")});
        ASSERT_EQ(file[511], '\r');
        write_file(dir.file("in"), file);
        OpenArgs a = reader(dir.file("in"), 3, 0, 0x02000D0A);
        FioControl *h = nullptr;
        ASSERT_EQ(a.open(&h), 0);
        Got g = get(&h, bufsize);
        EXPECT_EQ(g.rc, 0);
        EXPECT_EQ(g.data, first);
        g = get(&h, bufsize);
        EXPECT_EQ(g.rc, 0);
        EXPECT_EQ(g.data, bytes("BC"));
        EXPECT_EQ(get(&h, bufsize).rc, 2);
        close(&h);
    }
}

// A CR LF-delimited file whose last byte is a lone CR, alone, behind a
// record, and as the last or first byte of one 512-byte read: the last
// record keeps the CR and answers 105, and the next call 2. A reader that
// holds the CR back for an LF that never comes loops for ever, so the
// reads run in a child process that a watchdog ends: such a fault fails
// the test instead of hanging it.
TEST(Framing, DelimitedFileEndingInALoneCr)
{
    struct Case {
        const char *name;
        std::vector<Bytes> records; // delivered with 0
        Bytes last;                 // then this one with 105
    };
    const Case cases[] = {
        {"alone", {}, bytes("\r")},
        {"behind a record", {bytes("AB")}, bytes("CD\r")},
        {"behind an empty record", {{}}, bytes("\r")},
        {"last byte of a read", {}, concat({Bytes(511, 'x'), bytes("\r")})},
        {"first byte of a read", {}, concat({Bytes(512, 'x'), bytes("\r")})},
        {"alone behind a pair ending a read", {Bytes(509, 'x')}, bytes("\r")},
        {"two CRs", {bytes("AB")}, bytes("\r\r")},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string path = dir.file("in");
        Bytes file;
        for (const Bytes &r : c.records) file = concat({file, r, bytes("\r\n")});
        file = concat({file, c.last});
        write_file(path, file);
        const auto reads = [&]() -> int {
            alarm(60);
            OpenArgs a = reader(path, 3, 0, 0x02000D0A);
            FioControl *h = nullptr;
            if (a.open(&h) != 0) return 1;
            for (const Bytes &r : c.records) {
                const Got g = get(&h, 2000);
                if (g.rc != 0 || g.data != r) return 2;
            }
            const Got g = get(&h, 2000);
            if (g.rc != 105 || g.data != c.last) return 3;
            if (get(&h, 2000).rc != 2 || get(&h, 2000).rc != 2) return 4;
            return close(&h) == 0 ? 0 : 5;
        };
        EXPECT_EXIT(std::_Exit(reads()), testing::ExitedWithCode(0), "") << c.name;
    }
}

// A stream line refused (a zero byte, or longer than the buffer) is
// answered at once, never read to its end: from /dev/zero, whose one line
// never ends, and from a pipe whose writer holds its line open. The reads
// run in a child process that a watchdog ends, so a reader that waits for
// the end of the line fails the test instead of hanging it.
TEST(Framing, ARefusedStreamLineIsNotReadToItsEnd)
{
    const auto reads = []() -> int {
        alarm(60);
        FioControl *h = nullptr;
        OpenArgs zero = reader("/dev/zero", 3);
        if (zero.open(&h) != 0) return 1;
        Got g = get(&h, 100);
        if (g.rc != 98 || !g.data.empty()) return 2;
        close(&h);
        int fds[2];
        if (::pipe(fds) != 0) return 3;
        const Bytes line(5000, 'a');
        if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
        OpenArgs piped = reader("/dev/fd/" + std::to_string(fds[0]), 3);
        if (piped.open(&h) != 0) return 5;
        g = get(&h, 100);
        if (g.rc != 98 || g.data != Bytes(99, 'a')) return 6;
        close(&h);
        return 0;
    };
    EXPECT_EXIT(std::_Exit(reads()), testing::ExitedWithCode(0), "");
}

// Random delimited texts whose lines hold 0x1A and CR bytes, of sizes
// around the 512-byte reads, with every kind of ending: what each read
// delivers follows from the bytes of the file alone. A 0x1A is the
// end-of-file mark only when it is the file's last byte and stands where a
// line begins (first in the file, or right behind a delimiter).
TEST(Framing, DelimitedTextEndsTheSameWhereverTheReadsFall)
{
    struct Delimiter {
        DelimiterCode code;
        Bytes bytes;
    };
    const Delimiter delimiters[] = {{0x0100000A, {0x0A}}, {0x02000D0A, {0x0D, 0x0A}}};
    std::mt19937 rng(1714);
    for (const Delimiter &d : delimiters) {
        const std::vector<Bytes> endings = {{}, d.bytes, concat({d.bytes, {0x1A}}), {0x1A},
                                            concat({d.bytes, {0x1A, 0x1A}}), concat({{0x1A}, d.bytes}),
                                            {0x0D}, concat({d.bytes, {0x0D}})};
        for (int round = 0; round < 400; ++round) {
            Bytes file;
            const int lines = static_cast<int>(rng() % 4);
            for (int i = 0; i < lines; ++i) {
                // Lengths that put line ends near the 512-byte boundaries.
                const std::size_t near = (508 + rng() % 6 + 512 - file.size() % 512) % 512;
                const std::size_t len = rng() % 2 == 0 ? rng() % 1100 : near;
                for (std::size_t k = 0; k < len; ++k) {
                    const uint32_t r = rng() % 40;
                    file.push_back(r == 0 ? 0x1A : r == 1 ? 0x0D : static_cast<uint8_t>('a' + r % 26));
                }
                file = concat({file, d.bytes});
            }
            file = concat({file, endings[rng() % endings.size()]});

            // What the file holds: the lines, the mark dropped.
            Bytes body = file;
            const bool at_line_start =
                body.size() == 1 ||
                (body.size() > d.bytes.size() &&
                 std::equal(d.bytes.begin(), d.bytes.end(), body.end() - 1 - static_cast<long>(d.bytes.size())));
            if (!body.empty() && body.back() == 0x1A && at_line_start) body.pop_back();
            std::vector<Bytes> want;
            std::size_t from = 0;
            for (;;) {
                const auto it = std::search(body.begin() + static_cast<long>(from), body.end(), d.bytes.begin(),
                                            d.bytes.end());
                if (it == body.end()) break;
                want.emplace_back(body.begin() + static_cast<long>(from), it);
                from = static_cast<std::size_t>(it - body.begin()) + d.bytes.size();
            }
            const bool unended = from < body.size();
            if (unended) want.emplace_back(body.begin() + static_cast<long>(from), body.end());

            TempDir dir;
            write_file(dir.file("in"), file);
            OpenArgs a = reader(dir.file("in"), 3, 0, d.code);
            FioControl *h = nullptr;
            ASSERT_EQ(a.open(&h), 0);
            for (std::size_t i = 0; i < want.size(); ++i) {
                const Got g = get(&h, 4000);
                const int32_t rc = unended && i + 1 == want.size() ? 105 : 0;
                ASSERT_EQ(g.rc, rc) << "round " << round << " record " << i << " of " << file.size() << " bytes";
                ASSERT_EQ(g.data, want[i]) << "round " << round << " record " << i;
            }
            EXPECT_EQ(get(&h, 4000).rc, 2) << "round " << round << ", " << file.size() << " bytes";
            EXPECT_EQ(close(&h), 0);
        }
    }
}

namespace {

struct RoundTrip {
    const char *name;
    int32_t format;
    int32_t recsize;
    DelimiterCode delim;
    int32_t longest;
};

// A random record of the format's shape.
Bytes random_record(std::mt19937 &rng, const RoundTrip &t, int32_t len)
{
    Bytes r(static_cast<std::size_t>(len));
    for (auto &b : r) b = static_cast<uint8_t>(rng());
    if (t.delim != 0) {
        // No delimiter byte inside a delimited record.
        for (auto &b : r) {
            if (b == 0x0A || b == 0x0D) b = 'x';
        }
    }
    if (t.format == 64 || t.format == 72) {
        r[0] = static_cast<uint8_t>(len >> 8);
        r[1] = static_cast<uint8_t>(len);
    }
    return r;
}

}  // namespace

TEST(Framing, RandomRoundTrips)
{
    const RoundTrip trips[] = {
        {"variable", 0, 0, 0, 65533},    {"var2b_data", 16, 0, 0, 65535},
        {"var_4b", 32, 0, 0, 65531},     {"var_ascii", 40, 0, 0, 9995},
        {"var_ebcdic", 48, 0, 0, 9995},  {"var_intel", 56, 0, 0, 65533},
        {"var_2b_in", 64, 0, 0, 65535},  {"var_4b_in", 72, 0, 0, 65535},
        {"fix", 1, 777, 0, 777},         {"undefined", 2, 1000, 0, 1000},
        {"stream LF", 3, 0, 0x0100000A, 3000},
        {"stream CR LF", 3, 0, 0x02000D0A, 3000},
    };
    std::mt19937 rng(20240611);
    for (const auto &t : trips) {
        for (int round = 0; round < 3; ++round) {
            TempDir dir;
            const int32_t min_len = (t.format == 64) ? 2 : (t.format == 72) ? 4 : 0;
            std::vector<Bytes> records;
            const int n = 1 + static_cast<int>(rng() % 60);
            for (int i = 0; i < n; ++i) {
                int32_t len;
                if (t.format == 1 || t.format == 2) {
                    len = t.recsize;
                } else if (i == 0) {
                    len = min_len;
                } else if (i == 1) {
                    len = t.longest;
                } else {
                    len = min_len + static_cast<int32_t>(rng() % 700);
                }
                records.push_back(random_record(rng, t, len));
            }
            if (t.format == 2) records.push_back(random_record(rng, t, 1 + rng() % 999));
            OpenArgs w = writer(dir.file("f"), t.format, t.recsize, t.delim);
            write_records(w, records);

            // Read back, sometimes with a buffer shorter than some records.
            OpenArgs r = reader(dir.file("f"), t.format, t.recsize, t.delim);
            FioControl *h = nullptr;
            ASSERT_EQ(r.open(&h), 0) << t.name;
            const bool cuts = t.format != 3 && t.format != 2 && round == 2;
            const int32_t bufsize = cuts ? 300 : 70000;
            for (std::size_t i = 0; i < records.size(); ++i) {
                Got g = get(&h, bufsize);
                const Bytes &want = records[i];
                if (static_cast<int32_t>(want.size()) > bufsize) {
                    EXPECT_EQ(g.rc, 1) << t.name << " record " << i;
                    EXPECT_EQ(g.data, Bytes(want.begin(), want.begin() + bufsize)) << t.name;
                } else {
                    EXPECT_EQ(g.rc, 0) << t.name << " record " << i;
                    EXPECT_EQ(g.data, want) << t.name << " record " << i;
                }
            }
            EXPECT_EQ(get(&h, bufsize).rc, 2) << t.name;
            EXPECT_EQ(close(&h), 0);
        }
    }
}

TEST(Framing, EafRoundTrip)
{
    // Groups of A, B..., E records with 4- and 6-digit headers.
    std::mt19937 rng(7);
    TempDir dir;
    std::vector<Bytes> records;
    for (int group = 0; group < 20; ++group) {
        const int digits = (group % 2) ? 6 : 4;
        const int count = 2 + static_cast<int>(rng() % 4);
        for (int i = 0; i < count; ++i) {
            const char letter = i == 0 ? 'A' : (i == count - 1 ? 'E' : 'B');
            const int total = 7 + static_cast<int>(rng() % 300);
            char head[8];
            std::snprintf(head, sizeof head, digits == 4 ? "%04d" : "%06d", total);
            Bytes r(head, head + digits);
            r.push_back(static_cast<uint8_t>(letter));
            while (r.size() < static_cast<std::size_t>(total)) r.push_back(static_cast<uint8_t>(rng()));
            records.push_back(r);
        }
    }
    write_records(writer(dir.file("eaf"), 18), records);
    OpenArgs r = reader(dir.file("eaf"), 18);
    FioControl *h = nullptr;
    ASSERT_EQ(r.open(&h), 0);
    for (const auto &want : records) {
        Got g = get(&h);
        ASSERT_EQ(g.rc, 0);
        ASSERT_EQ(g.data, want);
    }
    EXPECT_EQ(get(&h).rc, 2);
    close(&h);
}
