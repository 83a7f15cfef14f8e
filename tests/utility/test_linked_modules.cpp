// A program that links its own user I/O module and utility exits, as a
// user program does, and runs zarkup in this process (under the sanitizers
// a read past a buffer stops the test): what the module and the exits hand
// back never makes a run read what it was not given, write a record no
// decompression reads back, lose its ZARKFILE, or end with a code that has
// no words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zark_e2e.h"
#include "usrmod.h"
#include "zark.h"
#include "zark_install.h"
#include "zarkup.h"

namespace {

using fiotest::Bytes;

// ---- the user I/O module and the exits of this program --------------------

// usrget: rc and reclen of one read into buffer (bufsize bytes); reads
// counts the calls of the file.
using GetScript = std::function<void(int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t bufsize, int read)>;
GetScript g_get;
int g_reads = 0;

using ExitScript = std::function<void(int32_t function, int32_t &answer, uint8_t *&record, int32_t &length)>;
ExitScript g_k10;
ExitScript g_d10;

// Lines "record 1" .. "record n", then the end.
GetScript lines(int n)
{
    return [n](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t bufsize, int read) {
        if (read > n) {
            rc = 2;
            return;
        }
        const std::string r = "record " + std::to_string(read);
        reclen = std::min<int32_t>(bufsize, static_cast<int32_t>(r.size()));
        std::memcpy(buffer, r.data(), static_cast<std::size_t>(reclen));
        rc = 0;
    };
}

}  // namespace

extern "C" {

void usropn(void ** /*slot*/, int32_t *rc, int32_t * /*openmode*/, char * /*filename*/, int32_t * /*organisation*/,
            int32_t * /*recformat*/, int32_t * /*recsize*/, int32_t * /*blksize*/, void * /*uio_parm3*/,
            int32_t * /*accessmode*/, DelimiterCode * /*delim*/, PadSpec * /*pad*/, void * /*uio_parm4*/,
            int32_t * /*uio_parm2*/, void * /*uio_parm1*/, int32_t * /*namelen*/, char * /*filename_again*/)
{
    g_reads = 0;
    *rc = 0;
}

void usrget(void ** /*slot*/, int32_t *rc, int32_t *reclen, void *buffer, int32_t *bufsize)
{
    *reclen = 0;
    g_get(*rc, *reclen, static_cast<uint8_t *>(buffer), *bufsize, ++g_reads);
}

void usrput(void ** /*slot*/, int32_t *rc, int32_t * /*reclen*/, void * /*record*/) { *rc = 0; }
void usrpos(void ** /*slot*/, int32_t *rc, int32_t * /*position*/) { *rc = 0; }
void usrcls(void ** /*slot*/, int32_t *rc) { *rc = 0; }

void exk10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t * /*work*/)
{
    *answer = 0;
    if (g_k10) g_k10(*function, *answer, *record, *length);
}

void exd10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t * /*work*/)
{
    *answer = 0;
    if (g_d10) g_d10(*function, *answer, *record, *length);
}

}  // extern "C"

namespace {

using ztest::Outcome;
using ztest::zarkup_run;

bool mentions(const Outcome &r, const std::string &what) { return r.err.find(what) != std::string::npos; }

class Linked : public ::testing::Test {
protected:
    ~Linked() override
    {
        g_get = nullptr;
        g_k10 = nullptr;
        g_d10 = nullptr;
    }

    std::string path(const std::string &n) const { return dir_.path() + "/" + n; }
    bool exists(const std::string &n) const { return std::filesystem::exists(path(n)); }
    std::string read(const std::string &n) const
    {
        const Bytes b = fiotest::read_file(path(n));
        return std::string(b.begin(), b.end());
    }

    // The module's records into z (the name of the input, which the list
    // expansion finds, goes to the module).
    Outcome from_module(const std::string &more = "")
    {
        fiotest::write_file(path("module-input"), fiotest::bytes("not read\n"));
        return zarkup_run("compress,inuser_io,zarkin=" + path("module-input") + ",zarkfile=" + path("z") +
                          ",show=error" + more);
    }
    Outcome compress(const std::string &more = "")
    {
        return zarkup_run("compress,zarkin=" + path("in") + ",zarkfile=" + path("z") + ",show=error" + more);
    }
    Outcome decompress(const std::string &more = "")
    {
        return zarkup_run("decompress,zarkfile=" + path("z") + ",zarkout=" + path("out") + ",show=error" + more);
    }

    ztest::Installation inst_;
    fiotest::TempDir dir_;
};

constexpr const char *kModuleAnswer =
    ">>> A user exit, the user I/O module or the key-management exit answered wrongly";

// ---- the user I/O module -------------------------------------------------------

// A read that says it delivered more than the buffer holds, or a negative
// length: a bad answer of the module (43 of the input), nothing of it
// read or written, no ZARKFILE left.
TEST_F(Linked, AReadLengthOutsideTheBufferIs43)
{
    for (const int32_t bad : {60000, ZK_RECBUF_BYTES + 100, ZK_RECBUF_BYTES + 1, -1, -32768}) {
        g_get = [bad](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t bufsize, int read) {
            if (read == 2) {
                std::memset(buffer, 'x', static_cast<std::size_t>(bufsize));
                reclen = bad;
                rc = 0;
                return;
            }
            lines(3)(rc, reclen, buffer, bufsize, read);
        };
        const Outcome r = from_module();
        EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xE0000000u | ZK_RC_EXIT) << bad;
        EXPECT_TRUE(mentions(r, kModuleAnswer)) << bad << r.err;
        EXPECT_TRUE(mentions(r, "Input file ........... " + path("module-input"))) << bad << r.err;
        EXPECT_FALSE(mentions(r, "does not fit the block buffer")) << r.err;
        EXPECT_FALSE(exists("z")) << bad;
    }
    // The whole buffer is a record.
    g_get = [](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t bufsize, int read) {
        rc = read == 1 ? 0 : 2;
        reclen = read == 1 ? bufsize : 0;
        if (read == 1) std::memset(buffer, 'y', static_cast<std::size_t>(bufsize));
    };
    ASSERT_EQ(from_module().rc, 0);
    // Longer than a text line: written whole as a variable record.
    ASSERT_EQ(decompress(",outrecformat=variable").rc, 0);
    EXPECT_EQ(read("out"), (std::string{'\x80', '\x02'} + std::string(ZK_RECBUF_BYTES, 'y')));
}

// Every answer of the module ends the run with words: one that is no code
// of the file layer is 43; -1 (a code of the layer) has its own words and
// names the input, the file concerned, not the ZARKFILE.
TEST_F(Linked, EveryAnswerOfTheModuleEndsWithWords)
{
    for (const int32_t answer : {999, -7, 7, static_cast<int32_t>(0xA0000001u)}) {
        g_get = [answer](int32_t &rc, int32_t &, uint8_t *, int32_t, int) { rc = answer; };
        const Outcome r = from_module();
        EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xE0000000u | ZK_RC_EXIT) << answer;
        EXPECT_TRUE(mentions(r, kModuleAnswer)) << answer << r.err;
        EXPECT_FALSE(mentions(r, "Unknown")) << answer << r.err;
        EXPECT_FALSE(exists("z"));
    }
    g_get = [](int32_t &rc, int32_t &, uint8_t *, int32_t, int) { rc = -1; };
    const Outcome r = from_module();
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(mentions(r, ">>> Not possible (-1): no memory, a handle not valid, or the call refused")) << r.err;
    EXPECT_TRUE(mentions(r, "Input file ........... " + path("module-input"))) << r.err;
    EXPECT_FALSE(mentions(r, path("z"))) << r.err;
    EXPECT_FALSE(exists("z"));
}

// ---- zarkup from an exit ------------------------------------------------------

// A zarkup called while one runs (here from exk10) is refused at once with
// 388; the outer run goes on and its ZARKFILE is whole.
TEST_F(Linked, ASecondZarkupWhileOneRunsIsRefused)
{
    fiotest::write_file(path("in"), fiotest::bytes("one\ntwo\nthree\n"));
    fiotest::write_file(path("other"), fiotest::bytes("other\n"));
    std::vector<int32_t> inner;
    g_k10 = [&](int32_t function, int32_t &, uint8_t *&, int32_t &) {
        if (function != ZK_EXIT_RECORD) return;
        const std::string params = "compress,zarkin=" + path("other") + ",zarkfile=" + path("inner") + ",show=all";
        UtilityControl *work = nullptr;
        int32_t rc = -99;
        const auto len = static_cast<int32_t>(params.size());
        zarkup(&work, &rc, params.data(), &len);
        EXPECT_EQ(work, nullptr);
        inner.push_back(rc);
    };
    const Outcome r = compress(",exk10=exk10");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(inner, (std::vector<int32_t>{ZK_RC_RUNNING, ZK_RC_RUNNING, ZK_RC_RUNNING}));
    EXPECT_FALSE(exists("inner"));
    g_k10 = nullptr;
    ASSERT_EQ(decompress().rc, 0);
    EXPECT_EQ(read("out"), "one\ntwo\nthree\n");
    // Its words, for a program that asks for them.
    int32_t code = ZK_RC_RUNNING;
    EXPECT_EQ(ztest::stderr_of([&] { put_zkmsg(&code); }),
              "zarkup is running already in this process: one run at a time\n");
    // Once the run has ended, the next one runs.
    EXPECT_EQ(zarkup_run("compress,zarkin=" + path("other") + ",zarkfile=" + path("inner") + ",show=none").rc, 0);
}

// ---- records from exk10 ----------------------------------------------------------

// A record exk10 hands over longer than a decompression reads (its 32768-
// byte record buffer) stops the compression with 16, naming the record and
// the exit, whether it replaces a record, is inserted or comes at the
// close; 32768 bytes are taken and come back.
TEST_F(Linked, RecordsFromExk10ThatNoReaderTakesAreRefused)
{
    fiotest::write_file(path("in"), fiotest::bytes("one\ntwo\nthree\n"));
    static std::vector<uint8_t> big;
    struct Case {
        int32_t length;
        int32_t answer;     // 0 replaces record 2, 8 inserts before it
        bool at_close;
        const char *named;  // the record in the final message
    };
    const Case cases[] = {
        {32769, 0, false, "2 from exk10"},
        {40000, 8, false, "2 from exk10"},
        {65536, 0, false, "2 from exk10"},
        {40000, 8, true, "from exk10"},
    };
    for (const Case &c : cases) {
        big.assign(static_cast<std::size_t>(c.length), 'b');
        bool given = false;
        g_k10 = [&](int32_t function, int32_t &answer, uint8_t *&record, int32_t &length) {
            const bool here = c.at_close ? function == ZK_EXIT_CLOSE
                                         : function == ZK_EXIT_RECORD && length == 3 && record[0] == 't' && record[1] == 'w';
            if (!here || given) return;
            given = true;
            record = big.data();
            length = c.length;
            answer = c.answer;
        };
        const Outcome r = compress(",exk10=exk10");
        EXPECT_EQ(r.rc, ZRK_RC_RECORD_LENGTH) << c.length << r.err;
        EXPECT_TRUE(mentions(r, std::string(">>> Record ") + c.named +
                                     " is over 32768 bytes, more than a decompression reads back"))
            << c.length << r.err;
        EXPECT_FALSE(exists("z")) << c.length;
    }
    for (const bool at_close : {false, true}) {
        big.assign(ZK_RECBUF_BYTES, 'c');
        bool given = false;
        g_k10 = [&](int32_t function, int32_t &answer, uint8_t *&record, int32_t &length) {
            if (given || function != (at_close ? ZK_EXIT_CLOSE : ZK_EXIT_RECORD)) return;
            given = true;
            record = big.data();
            length = ZK_RECBUF_BYTES;
            answer = 8;
        };
        ASSERT_EQ(compress(",exk10=exk10").rc, 0) << at_close;
        g_k10 = nullptr;
        // Longer than a text line: written whole as a variable record.
        ASSERT_EQ(decompress(",outrecformat=variable").rc, 0) << at_close;
        const std::string rec = std::string{'\x80', '\x02'} + std::string(ZK_RECBUF_BYTES, 'c');
        const std::string lines = std::string("\0\5one\0\5two\0\7three", 17);
        EXPECT_EQ(read("out"), at_close ? lines + rec : rec + lines) << at_close;
    }
}

// exd10 adding at the close a record longer than an asn1_blk block: the
// run stops with 102 naming the exit, and no output file is left.
TEST_F(Linked, ARecordExd10AddsAtTheCloseLongerThanAnAsn1BlockIsRefused)
{
    fiotest::write_file(path("in"), fiotest::bytes("one\ntwo\n"));
    ASSERT_EQ(compress().rc, 0);
    static std::vector<uint8_t> big(3000, 'e');
    bool given = false;
    g_d10 = [&](int32_t function, int32_t &answer, uint8_t *&record, int32_t &length) {
        if (function != ZK_EXIT_CLOSE || given) return;
        given = true;
        record = big.data();
        length = static_cast<int32_t>(big.size());
        answer = 8;
    };
    const Outcome r = decompress(",outrecformat=asn1_blk,exd10=exd10");
    EXPECT_EQ(r.rc, ZK_RC_OUTPUT_CUT) << r.err;
    EXPECT_TRUE(mentions(r, ">>> Record from exd10 is longer than an asn1_blk block")) << r.err;
    EXPECT_FALSE(exists("out"));
}

}  // namespace
