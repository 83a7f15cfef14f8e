// The record loops and the utility-level exits, run through zarkup in
// this process: this program links its own exk10 and exd10, scripted per
// test. Also the run driver's own behaviour: parameter file and command
// priority, messages, the log file, the final code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dtaus_forms.h"
#include "dtaus_records.h"
#include "zark_e2e.h"
#include "zark_install.h"
#include "zarkup.h"
#include "zrk_test_util.h"

namespace {

using fiotest::Bytes;

// ---- the exits of this program ------------------------------------

using ExitScript = std::function<void(int32_t function, int32_t &answer, uint8_t *&record, int32_t &length,
                                      uint8_t *work)>;
ExitScript g_k10;
ExitScript g_d10;

void keep(int32_t, int32_t &answer, uint8_t *&, int32_t &, uint8_t *) { answer = 0; }

}  // namespace

extern "C" void exk10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    (g_k10 ? g_k10 : ExitScript(keep))(*function, *answer, *record, *length, work);
}

extern "C" void exd10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    (g_d10 ? g_d10 : ExitScript(keep))(*function, *answer, *record, *length, work);
}

namespace {

using ztest::Outcome;
using ztest::zarkup_run;

std::string lines(const std::vector<std::string> &l)
{
    std::string s;
    for (const auto &x : l) s += x + "\n";
    return s;
}

class Loops : public ztest::ZarkupFiles {
protected:
    ~Loops() override
    {
        g_k10 = nullptr;
        g_d10 = nullptr;
    }

    void write(const std::string &n, const std::string &text) const
    {
        fiotest::write_file(path(n), fiotest::bytes(text));
    }
    std::string read(const std::string &n) const
    {
        const Bytes b = fiotest::read_file(path(n));
        return std::string(b.begin(), b.end());
    }
};

TEST_F(Loops, CompressionExitInsertsDropsAndKeepsInOrder)
{
    write("in", lines({"A", "B", "C"}));
    std::vector<std::string> opened;
    int inserted = 0;
    static uint8_t x1[] = "X1";
    static uint8_t x2[] = "X2";
    g_k10 = [&](int32_t f, int32_t &answer, uint8_t *&rec, int32_t &len, uint8_t *work) {
        answer = 0;
        if (f == ZK_EXIT_OPEN) {
            opened.emplace_back(reinterpret_cast<const char *>(work));
            EXPECT_EQ(len, 0);
            return;
        }
        if (f != ZK_EXIT_RECORD) return;
        const std::string r(reinterpret_cast<const char *>(rec), static_cast<std::size_t>(len));
        if (r == "B" && inserted < 2) {
            rec = inserted == 0 ? x1 : x2;
            len = 2;
            ++inserted;
            answer = 8;
        } else if (r == "C") {
            answer = 4;
        }
    };
    ASSERT_EQ(compress(",exk10=exk10").rc, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].find(dir_.path()), 0u);
    g_k10 = nullptr;
    ASSERT_EQ(decompress().rc, 0);
    EXPECT_EQ(read("out"), lines({"A", "X1", "X2", "B"}));

    // Every record dropped: the file keeps only its headers.
    g_k10 = [](int32_t f, int32_t &answer, uint8_t *&, int32_t &, uint8_t *) { answer = f == ZK_EXIT_RECORD ? 4 : 0; };
    ASSERT_EQ(compress(",exk10=exk10").rc, 0);
    ASSERT_EQ(decompress().rc, 0);
    EXPECT_EQ(read("out"), "");
}

TEST_F(Loops, CompressionExitFailures)
{
    write("in", lines({"A", "B"}));
    g_k10 = [](int32_t f, int32_t &answer, uint8_t *&, int32_t &, uint8_t *) { answer = f == ZK_EXIT_OPEN ? 4 : 0; };
    EXPECT_EQ(compress(",exk10=exk10").rc, ZK_RC_EXIT);
    g_k10 = [](int32_t f, int32_t &answer, uint8_t *&, int32_t &, uint8_t *) { answer = f == ZK_EXIT_RECORD ? 12 : 0; };
    EXPECT_EQ(compress(",exk10=exk10").rc, ZK_RC_EXIT);
    g_k10 = [](int32_t f, int32_t &answer, uint8_t *&, int32_t &len, uint8_t *) {
        answer = 0;
        if (f == ZK_EXIT_RECORD) len = -1;
    };
    EXPECT_EQ(compress(",exk10=exk10").rc, ZK_RC_EXIT);
    g_k10 = [](int32_t f, int32_t &answer, uint8_t *&rec, int32_t &len, uint8_t *) {
        answer = 0;
        if (f == ZK_EXIT_RECORD) {
            rec = nullptr;
            len = 3;
        }
    };
    EXPECT_EQ(compress(",exk10=exk10").rc, ZK_RC_EXIT);
    // The failed ZARKFILE is not left behind.
    EXPECT_FALSE(std::filesystem::exists(path("z")));
}

// A record the exit adds at the close that does not fit the block buffer:
// the final message names where it came from (it has no number in the
// input file).
TEST_F(Loops, ARecordTheExitAddsAtTheCloseIsNamedWhenItDoesNotFit)
{
    write("in", lines({"A", "B"}));
    static uint8_t big[5000];
    std::memset(big, 'x', sizeof big);
    bool added = false;
    g_k10 = [&added](int32_t f, int32_t &answer, uint8_t *&rec, int32_t &len, uint8_t *) {
        answer = 0;
        if (f == ZK_EXIT_CLOSE && !added) {
            rec = big;
            len = static_cast<int32_t>(sizeof big);
            answer = 8;
            added = true;
        }
    };
    const Outcome r = zarkup_run("compress,zarkin=" + path("in") + ",zarkfile=" + path("z") +
                                 ",mode=cx8,maxbuffer=2,exk10=exk10,show=error");
    EXPECT_EQ(r.rc, ZRK_RC_RECORD_LENGTH);
    EXPECT_NE(r.err.find(">>> Record from exk10 does not fit the block buffer"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("z")));
}

TEST_F(Loops, TranslationNeverWritesIntoTheExitsRecord)
{
    write("in", lines({"abc", "def"}));
    static const uint8_t own[] = "OWN";
    static uint8_t own_area[4];
    std::memcpy(own_area, own, sizeof own);
    g_k10 = [&](int32_t f, int32_t &answer, uint8_t *&rec, int32_t &len, uint8_t *) {
        answer = 0;
        if (f == ZK_EXIT_RECORD && len == 3 && std::memcmp(rec, "def", 3) == 0) {
            rec = own_area;
            len = 3;
        }
    };
    ASSERT_EQ(compress(",exk10=exk10,translate=a/e").rc, 0);
    EXPECT_EQ(std::memcmp(own_area, own, sizeof own), 0);
    g_k10 = nullptr;
    ASSERT_EQ(decompress(",translate=e/a").rc, 0);
    EXPECT_EQ(read("out"), lines({"abc", "OWN"}));
    // Without translating back, the records are EBCDIC.
    ASSERT_EQ(decompress().rc, 0);
    EXPECT_EQ(read("out"), "\x81\x82\x83\n\xD6\xE6\xD5\n");
}

TEST_F(Loops, CloseCallsInsertRecordsAtTheEnd)
{
    write("in", lines({"A"}));
    int closing = 0;
    static uint8_t tail[] = "TAIL";
    g_k10 = [&](int32_t f, int32_t &answer, uint8_t *&rec, int32_t &len, uint8_t *) {
        answer = 0;
        if (f == ZK_EXIT_CLOSE && closing++ == 0) {
            rec = tail;
            len = 4;
            answer = 8;
        }
    };
    // Without headers a record may follow the flush.
    ASSERT_EQ(compress(",exk10=exk10,attributes=none").rc, 0);
    EXPECT_EQ(closing, 2);
    g_k10 = nullptr;
    static uint8_t end[] = "END";
    int d_closing = 0;
    g_d10 = [&](int32_t f, int32_t &answer, uint8_t *&rec, int32_t &len, uint8_t *) {
        answer = 0;
        if (f == ZK_EXIT_CLOSE && d_closing++ == 0) {
            rec = end;
            len = 3;
            answer = 8;
        }
    };
    ASSERT_EQ(decompress(",exd10=exd10").rc, 0);
    EXPECT_EQ(read("out"), lines({"A", "TAIL", "END"}));
}

TEST_F(Loops, DecompressionExit)
{
    write("in", lines({"one", "two", "three"}));
    ASSERT_EQ(compress().rc, 0);
    static uint8_t changed[] = "CHANGED";
    g_d10 = [&](int32_t f, int32_t &answer, uint8_t *&rec, int32_t &len, uint8_t *) {
        answer = 0;
        if (f != ZK_EXIT_RECORD) return;
        const std::string r(reinterpret_cast<const char *>(rec), static_cast<std::size_t>(len));
        if (r == "two") {
            rec = changed;
            len = 7;
        } else if (r == "three") {
            answer = 4;
        }
    };
    ASSERT_EQ(decompress(",exd10=exd10").rc, 0);
    EXPECT_EQ(read("out"), lines({"one", "CHANGED"}));
    g_d10 = [](int32_t f, int32_t &answer, uint8_t *&, int32_t &, uint8_t *) { answer = f == ZK_EXIT_RECORD ? 12 : 0; };
    EXPECT_EQ(decompress(",exd10=exd10").rc, ZK_RC_EXIT);
}

// exd10 answering 8 with the record it was handed puts that record, then
// sees it again and keeps it: on every DTAUS output, translating and
// converting ones included, the record is put twice as it was read (no
// writer changes the record it is handed, so the record presented again
// is the one the exit gave).
TEST_F(Loops, DecompressionExitInsertsTheRecordItWasHandedOnEveryDtausOutput)
{
    using namespace dtaus_forms;
    std::mt19937 rng(8);
    const std::vector<Bytes> disk = {dtaus_test::disk_a(rng), dtaus_test::disk_c(rng, 0), dtaus_test::disk_c(rng, 5),
                                     dtaus_test::disk_e(rng)};
    const auto variable = [](const std::vector<Bytes> &recs) {
        std::string s;
        for (const Bytes &r : recs) {
            s += static_cast<char>((r.size() + 2) >> 8);
            s += static_cast<char>(r.size() + 2);
            s.append(r.begin(), r.end());
        }
        return s;
    };
    // A C record of the disk layout (type byte 4) or of the tape layout
    // (type byte 0).
    const auto is_c = [](const std::vector<Bytes> &layout, const uint8_t *rec, int32_t len) {
        const std::size_t at = layout.front().size() == 128 ? 4 : 0;
        return len > 4 && (rec[at] == 0x43 || rec[at] == 0xC3);
    };
    std::vector<std::pair<int, const char *>> codes = {{kD, "dtaus_d"}, {kT, "dtaus_t"}};
    codes.insert(codes.end(), std::begin(kConverting), std::end(kConverting));
    for (const auto &[code, keyword] : codes) {
        SCOPED_TRACE(keyword);
        const std::vector<Bytes> recs = in_form(source_of(code), disk);
        // What the output holds: every C record twice.
        std::vector<Bytes> twice;
        for (const Bytes &r : recs) {
            twice.push_back(r);
            if (is_c(recs, r.data(), static_cast<int32_t>(r.size()))) twice.push_back(r);
        }
        write("in", variable(twice));
        ASSERT_EQ(compress(",inrecformat=variable").rc, 0);
        ASSERT_EQ(decompress(std::string(",outrecformat=") + keyword).rc, 0);
        const std::string want = read("out");
        ASSERT_FALSE(want.empty());

        write("in", variable(recs));
        ASSERT_EQ(compress(",inrecformat=variable").rc, 0);
        bool again = false;
        int inserted = 0;
        g_d10 = [&](int32_t f, int32_t &answer, uint8_t *&rec, int32_t &len, uint8_t *) {
            answer = 0;
            if (f != ZK_EXIT_RECORD) return;
            if (!again && is_c(recs, rec, len)) {
                answer = 8;  // the record as it was handed over
                ++inserted;
            }
            again = answer == 8;
        };
        const Outcome r = decompress(std::string(",exd10=exd10,outrecformat=") + keyword);
        g_d10 = nullptr;
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(inserted, 2);
        EXPECT_EQ(read("out"), want);
    }
}

TEST_F(Loops, SuppressDropsTrailingBlanksOfStreamRecords)
{
    write("in", lines({"a  ", "   ", "b", "  c  "}));
    ASSERT_EQ(compress().rc, 0);
    ASSERT_EQ(decompress(",option=suppress").rc, 0);
    EXPECT_EQ(read("out"), lines({"a", "", "b", "  c"}));
    ASSERT_EQ(decompress(",option=nosuppress").rc, 0);
    EXPECT_EQ(read("out"), lines({"a  ", "   ", "b", "  c  "}));
}

TEST_F(Loops, InputEndingInsideARecordAndEmptyInput)
{
    // Text with a delimiter whose last line has none: that record is still
    // compressed, and the run ends with the warning 105.
    write("in", "first\nlast");
    const Outcome r = zarkup_run("compress,zarkin=" + path("in") + ",zarkfile=" + path("z") + ",inrecdelim=0a");
    EXPECT_EQ(r.rc, ZK_RC_EOF_IN_RECORD);
    EXPECT_NE(r.err.find("\n>>> Input file ends inside a record: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/in\n\n"), std::string::npos) << r.err;
    ASSERT_EQ(decompress().rc, 0);
    EXPECT_EQ(read("out"), lines({"first", "last"}));

    write("in", "");
    ASSERT_EQ(compress().rc, 0);
    ASSERT_EQ(decompress().rc, 0);
    EXPECT_EQ(read("out"), "");
}

TEST_F(Loops, RecordsLongerThanTheRecordBuffer)
{
    // A ZARKFILE written by a program: adc records of 40000 bytes.
    Bytes big(40000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>('a' + i % 26);
    {
        zrktest::Handle h;
        zrktest::OpenArgs a;
        a.mode = ZK_METHOD_ADC;
        a.headers = ZRK_HEADERS_NONE;
        a.recformat = ZK_RECFM_VARIABLE;
        a.recsize = 32760;
        ASSERT_EQ(h.open(path("z"), a), 0);
        ASSERT_EQ(h.put(fiotest::bytes("short")), 0);
        ASSERT_EQ(h.put(big), 0);
        ASSERT_EQ(h.flu().rc, 0);
        ASSERT_EQ(h.cls().rc, 0);
    }
    // Without cut the run stops at the record with an error and says which.
    Outcome r = zarkup_run("decompress,zarkfile=" + path("z") + ",zarkout=" + path("out") + ",outrecformat=undefined");
    EXPECT_EQ(r.rc, ZK_RC_RECORD_TOO_LONG);
    EXPECT_NE(r.err.find(">>> Record 2 is over 32768 bytes"), std::string::npos) << r.err;
    // With cut the record is written cut, and the run warns.
    r = zarkup_run("decompress,zarkfile=" + path("z") + ",zarkout=" + path("out") +
                   ",outrecformat=undefined,show=none,option=cut");
    EXPECT_EQ(r.rc, ZK_RC_TRUNCATED);
    const Bytes out = fiotest::read_file(path("out"));
    ASSERT_EQ(out.size(), 5u + 32768u);
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 32768, out.begin() + 5));
}

// A code of an input file that fails to open carries the input class, in
// the code zarkup returns (the exit status shows only its low bits).
TEST_F(Loops, InputFilesThatFailToOpenGiveTheInputClass)
{
    write("in", lines({"x"}));
    // A fix input without a record size cannot be opened (35).
    Outcome r = zarkup_run("compress,show=none,inrecformat=fix,zarkin=" + path("in") + ",zarkfile=" + path("z"));
    EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xE0000000u | 35u);
    r = zarkup_run("compress,show=none,zarkin=" + path("missing") + ",zarkfile=" + path("z"));
    EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xE0000000u | 31u);
    // A record cut short by the end of the file.
    write("in", std::string("\x00\x10"
                            "ab",
                            4));
    r = zarkup_run("compress,show=none,inrecformat=variable,zarkin=" + path("in") + ",zarkfile=" + path("z"));
    EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xE0000000u | ZK_RC_ENDS_EARLY);
    EXPECT_FALSE(std::filesystem::exists(path("z")));
}

TEST_F(Loops, TheCommandLineWinsOverTheParameterFile)
{
    write("in", lines({"x", "y"}));
    write("par", "mode=vr8 ! a comment\nshow=none\n");
    // show is not allowed in a parameter file.
    EXPECT_EQ(zarkup_run("compress,show=none,parfile=" + path("par")).rc, ZK_RC_NOT_HERE);
    write("par", "mode=vr8 ! a comment\n\nzarkin=" + path("in") + "\n");
    const Outcome r = zarkup_run("compress,show=all,mode=adc,zarkfile=" + path("z") + ",parfile=" + path("par"));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("Method ............... adc"), std::string::npos) << r.err;
    const Outcome v = zarkup_run("compress,show=all,zarkfile=" + path("z") + ",parfile=" + path("par"));
    EXPECT_NE(v.err.find("Method ............... vr8"), std::string::npos) << v.err;
    // A missing parameter file.
    const Outcome m = zarkup_run("compress,show=none,parfile=" + path("missing"));
    EXPECT_EQ(static_cast<uint32_t>(m.rc), 0xCF000000u | ENOENT);
    EXPECT_EQ(m.err, "");
}

TEST_F(Loops, MessagesFollowTheShowLevel)
{
    // A parse error with show none before it: silent, the parser's code.
    Outcome r = zarkup_run("show=none,nosuchkeyword");
    EXPECT_EQ(r.rc, ZK_RC_KEYWORD);
    EXPECT_EQ(r.err, "");
    // With messages on, the final message names the token.
    r = zarkup_run("nosuchkeyword");
    EXPECT_EQ(r.rc, ZK_RC_KEYWORD);
    EXPECT_EQ(r.err, "\n>>> Unknown keyword: nosuchkeyword\n\n");
    // A parameter that does not apply to the direction is ignored with 361.
    write("in", lines({"x"}));
    r = zarkup_run("compress,show=statistics,zarkout=x,zarkin=" + path("in") + ",zarkfile=" + path("z"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("Parameter zarkout does not apply to this direction and is ignored\n"), std::string::npos)
        << r.err;
}

TEST_F(Loops, WithoutADefaultsFileTheRunUsesTheBuiltInDefaults)
{
    ztest::Installation bare(true, false);
    write("in", lines({"p", "q"}));
    const Outcome r = zarkup_run("compress,show=none,zarkin=" + path("in") + ",zarkfile=" + path("z"));
    EXPECT_EQ(r.rc, 0) << r.err;
    ASSERT_EQ(decompress().rc, 0);
    EXPECT_EQ(read("out"), lines({"p", "q"}));
}

TEST_F(Loops, LogFileAndStandardErrorAfterTheRun)
{
    write("in", lines({"x"}));
    Outcome r = zarkup_run("compress,show=all,zarkin=" + path("in") + ",zarkfile=" + path("z") + ",log=" + path("log"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(read("log").find("Compression"), std::string::npos);
    // Standard error is this program's again.
    EXPECT_EQ(ztest::stderr_of([] { std::fputs("after the run\n", stderr); }), "after the run\n");
    // A log file that cannot be opened: standard error stays.
    r = zarkup_run("compress,show=all,zarkin=" + path("in") + ",zarkfile=" + path("z") + ",log=" + path("no/dir/log"));
    EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xDF000000u | ENOENT);
    EXPECT_NE(r.err.find("Can't open log file " + path("no/dir/log") + ": " + std::strerror(ENOENT) + "\n"),
              std::string::npos)
        << r.err;
    // log=none while a log file is stored in the defaults.
    DefaultsRecord d = inst_.defaults();
    zk_name_set(&d.log_name, path("stored.log").c_str(), static_cast<int32_t>(path("stored.log").size()));
    inst_.put_defaults(d);
    r = zarkup_run("compress,show=all,log=none,zarkin=" + path("in") + ",zarkfile=" + path("z"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("Compression"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("stored.log")));
}

TEST(RecFormDelim, DelimiterBytesInTheirOrder)
{
    struct Case {
        int32_t attrlen;
        std::vector<uint8_t> seg;
        uint8_t sysid1;
        int32_t recformat;
        int32_t delim;
        uint8_t pad;
    };
    const int32_t kUnchanged = 0x77;
    const std::vector<Case> cases = {
        {3, {3, 0x0D, 0x0A}, 4, 3, 0x02000D0A, 0},
        {4, {3, 0x0D, 0x0A, 0}, 4, 3, 0x02000D0A, 0},
        {3, {224, 0x0A, 0}, 4, 224, 0x0100000A, 0},
        // Two bytes: the format and one delimiter byte; what lies behind
        // them is not read.
        {2, {3, 0x25, 0x99}, 4, 3, 0x01000025, 0},
        {3, {1, 1, 10}, 0x80, 1, 0x0100000A, 0},
        {3, {216, 0x40, 0}, 4, 216, kUnchanged, 0x40},
        {1, {18, 0x0D, 0x0A}, 4, 18, kUnchanged, 0},
        {5, {3, 0x0D, 0x0A}, 4, kUnchanged, kUnchanged, 0},
        {0, {3, 0x0D, 0x0A}, 4, kUnchanged, kUnchanged, 0},
    };
    for (const Case &c : cases) {
        auto *u = static_cast<UtilityControl *>(std::calloc(1, sizeof(UtilityControl)));
        u->attrlen = c.attrlen;
        u->sysid[1] = c.sysid1;
        u->in_recformat = kUnchanged;
        u->in_delim = kUnchanged;
        std::memcpy(u->seg_header, c.seg.data(), c.seg.size());
        rec_form_delim(&u);
        EXPECT_EQ(u->in_recformat, c.recformat) << c.attrlen << " " << int(c.seg[0]);
        EXPECT_EQ(u->in_delim, c.delim) << c.attrlen << " " << int(c.seg[0]);
        EXPECT_EQ(u->seg_pad[0], c.pad);
        EXPECT_EQ(u->seg_pad[1], c.pad != 0 ? 1 : 0);
        std::free(u);
    }
}

TEST_F(Loops, EachMemberGetsItsOwnSegmentHeader)
{
    // Member 1 from a text file with CR LF (its segment header says so);
    // member 2 from a system whose file headers carry no segment header.
    // With no output format given, each output takes its own member's
    // attributes: member 2 must not take member 1's format and delimiter.
    outputs_take_member_attributes();
    zrktest::OpenArgs a;
    a.recformat = ZK_RECFM_VARIABLE;
    a.recsize = 32760;
    zrktest::Member m1;
    m1.header.name = "a.txt";
    m1.header.recformat = 3;
    m1.segment = {3, 0x0D, 0x0A};
    m1.records = {fiotest::bytes("x"), fiotest::bytes("y")};
    zrktest::Member m2;
    m2.header.name = "b.txt";
    m2.header.recformat = 3;
    m2.header.sysid[0] = 0x00;
    m2.header.sysid[1] = 0x01;
    m2.records = {fiotest::bytes("z")};
    ASSERT_EQ(zrktest::write_file(path("z"), a, {m1, m2}), 0);
    std::filesystem::create_directory(path("out"));
    ASSERT_EQ(zarkup_run("decompress,show=none,zarkout=[],zarkfile=" + path("z") + ",outpath=" + path("out")).rc, 0);
    EXPECT_EQ(read("out/a.txt"), "x\r\ny\r\n");
    // No attributes: the variable format (a 2-byte length counting itself).
    EXPECT_EQ(read("out/b.txt"), std::string("\0\3z", 3));
}

}  // namespace
