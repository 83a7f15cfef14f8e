// A program that links its own user I/O module and utility exits, as a
// user program does, and runs zarkup in this process (under the sanitizers
// a read past a buffer stops the test): what the module and the exits hand
// back never makes a run read what it was not given, write a record no
// decompression reads back, lose its ZARKFILE, or end with a code that has
// no words.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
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

// The module's files, in memory: the records usrput was handed, by name.
// A file opened for reading under a name the module holds gives its
// records back, one a read; any other read follows g_get.
std::map<std::string, std::vector<Bytes>> g_files;

// One open file of the module, behind the cell.
struct ModuleFile {
    std::string name;
    int32_t openmode = 0;
    std::size_t next = 0;
};

// usrget of a file the module holds: the answer to its read-th record (0:
// the record as it was put).
using ReadAnswer = std::function<int32_t(int read)>;
ReadAnswer g_read_answer;

// usrput: the answer to the put-th record of a file (0: it is kept).
using PutScript = std::function<int32_t(int put)>;
PutScript g_put;
int g_puts = 0;

// What rc held at each usrcls of a file written (USR_CLOSE_KEEP or
// USR_CLOSE_DISCARD), and the file's name; a file closed with
// USR_CLOSE_DISCARD is dropped.
std::vector<int32_t> g_closes;
std::vector<std::string> g_closed;

// usropn's and usrcls's answer for a file, by its name (0: the open or
// close as it comes; a refused open keeps nothing).
using CallScript = std::function<int32_t(const std::string &name)>;
CallScript g_open_answer;
CallScript g_close_answer;

// The format the module hands back at the open of a ZARKFILE (recformat
// 256 and above): kAsGiven writes nothing back; the default is what a
// module that keeps the ZARKFILE's records as they come does.
constexpr int32_t kAsGiven = -999;
constexpr int32_t kFormatLessPrefix = -998;  // recformat - 256
int32_t g_zarkfile_format = kFormatLessPrefix;
// The recformat the last open of a ZARKFILE handed the module.
int32_t g_zarkfile_given = 0;
// The delimiter (recdelim=) the last open of a ZARKFILE handed the module.
DelimiterCode g_zarkfile_delim = 0;

using ExitScript = std::function<void(int32_t function, int32_t &answer, uint8_t *&record, int32_t &length)>;
ExitScript g_k10;
ExitScript g_d10;
ExitScript g_k20;
ExitScript g_d20;
// The work area of the exit called last.
uint8_t *g_work = nullptr;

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

void usropn(void **slot, int32_t *rc, int32_t *openmode, char *filename, int32_t * /*organisation*/,
            int32_t *recformat, int32_t * /*recsize*/, int32_t * /*blksize*/, void * /*uio_parm3*/,
            int32_t * /*accessmode*/, DelimiterCode *delim, PadSpec * /*pad*/, void * /*uio_parm4*/,
            int32_t * /*uio_parm2*/, void * /*uio_parm1*/, int32_t * /*namelen*/, char * /*filename_again*/)
{
    g_reads = 0;
    g_puts = 0;
    if (const int32_t answer = g_open_answer ? g_open_answer(filename) : 0; answer != 0) {
        *rc = answer;
        return;
    }
    *slot = new ModuleFile{filename, *openmode};
    if (*openmode == ZK_OPEN_WRITE) g_files[filename].clear();
    if (*recformat >= 256) g_zarkfile_given = *recformat;
    if (*recformat >= 256) g_zarkfile_delim = *delim;
    if (*recformat >= 256 && g_zarkfile_format != kAsGiven)
        *recformat = g_zarkfile_format == kFormatLessPrefix ? *recformat - 256 : g_zarkfile_format;
    *rc = 0;
}

void usrget(void **slot, int32_t *rc, int32_t *reclen, void *buffer, int32_t *bufsize)
{
    auto *f = static_cast<ModuleFile *>(*slot);
    if (const auto it = g_files.find(f->name); it != g_files.end() && f->openmode == ZK_OPEN_READ) {
        if (f->next >= it->second.size()) {
            *rc = 2;
            return;
        }
        const Bytes &r = it->second[f->next++];
        *reclen = std::min<int32_t>(*bufsize, static_cast<int32_t>(r.size()));
        std::memcpy(buffer, r.data(), static_cast<std::size_t>(*reclen));
        *rc = *reclen < static_cast<int32_t>(r.size()) ? 1 : 0;
        if (const int32_t answer = g_read_answer ? g_read_answer(static_cast<int>(f->next)) : 0; answer != 0) *rc = answer;
        return;
    }
    *reclen = 0;
    g_get(*rc, *reclen, static_cast<uint8_t *>(buffer), *bufsize, ++g_reads);
}

void usrput(void **slot, int32_t *rc, int32_t *reclen, void *record)
{
    auto *f = static_cast<ModuleFile *>(*slot);
    *rc = g_put ? g_put(++g_puts) : 0;
    if (*rc == 0) {
        const auto *p = static_cast<const uint8_t *>(record);
        g_files[f->name].emplace_back(p, p + *reclen);
    }
}

void usrpos(void ** /*slot*/, int32_t *rc, int32_t * /*position*/) { *rc = 0; }

void usrcls(void **slot, int32_t *rc)
{
    auto *f = static_cast<ModuleFile *>(*slot);
    if (f->openmode == ZK_OPEN_WRITE) {
        g_closes.push_back(*rc);
        g_closed.push_back(f->name);
        if (*rc == USR_CLOSE_DISCARD) g_files.erase(f->name);
    }
    *rc = g_close_answer ? g_close_answer(f->name) : 0;
    delete f;
    *slot = nullptr;
}

void exk10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    *answer = 0;
    g_work = work;
    if (g_k10) g_k10(*function, *answer, *record, *length);
}

void exd10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    *answer = 0;
    g_work = work;
    if (g_d10) g_d10(*function, *answer, *record, *length);
}

void exk20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    *answer = 0;
    g_work = work;
    if (g_k20) g_k20(*function, *answer, *record, *length);
}

void exd20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    *answer = 0;
    g_work = work;
    if (g_d20) g_d20(*function, *answer, *record, *length);
}

}  // extern "C"

namespace {

using ztest::Outcome;
using ztest::zarkup_run;

bool mentions(const Outcome &r, const std::string &what) { return r.err.find(what) != std::string::npos; }

// Text of n lines.
std::string text_lines(int n)
{
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + " of the input, some words\n";
    return text;
}

class Linked : public ::testing::Test {
protected:
    ~Linked() override
    {
        g_get = nullptr;
        g_put = nullptr;
        g_read_answer = nullptr;
        g_open_answer = nullptr;
        g_close_answer = nullptr;
        g_k10 = nullptr;
        g_d10 = nullptr;
        g_k20 = nullptr;
        g_d20 = nullptr;
        g_files.clear();
        g_closes.clear();
        g_closed.clear();
        g_zarkfile_format = kFormatLessPrefix;
    }

    std::string path(const std::string &n) const { return dir_.path() + "/" + n; }

    // The files the module-answer tables run on: in (3000 lines), written
    // through the module into zm with 512-byte records (whose physical
    // records it gives back), module-input (a name the module opens as an
    // input), and z4, a ZARKFILE of four lines to restore.
    std::vector<Bytes> lay_module_files()
    {
        fiotest::write_file(path("in"), fiotest::bytes(text_lines(3000)));
        fiotest::write_file(path("module-input"), fiotest::bytes("not read\n"));
        const std::string zf = path("zm");
        EXPECT_EQ(
            zarkup_run("compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf + ",show=error,recsize=512").rc, 0);
        fiotest::write_file(path("four"), fiotest::bytes("one\ntwo\nthree\nfour\n"));
        EXPECT_EQ(zarkup_run("compress,zarkin=" + path("four") + ",zarkfile=" + path("z4") + ",show=error").rc, 0);
        return g_files[zf];
    }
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
// length, whatever its answer (a record, a cut one, an empty record of a
// relative file, a padded one, a text line with a zero byte or too long,
// the end inside a record, an error): a bad answer of the module (43 of
// the input), nothing of it read, translated or written, no ZARKFILE left.
// With cut a text line (98) is taken at the length given, and translate
// rewrites it in place.
TEST_F(Linked, AReadLengthOutsideTheBufferIs43WhateverTheAnswer)
{
    for (const int32_t code : {0, 1, 3, 4, 98, 105, 50}) {
        for (const int32_t bad : {ZK_RECBUF_BYTES + 1, 60000, 200000, -1, -32768}) {
            for (const char *more : {"", ",cut,translate=a/e"}) {
                g_get = [code, bad](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t bufsize, int read) {
                    if (read == 2) {
                        std::memset(buffer, 'x', static_cast<std::size_t>(bufsize));
                        reclen = bad;
                        rc = code;
                        return;
                    }
                    lines(3)(rc, reclen, buffer, bufsize, read);
                };
                const Outcome r = from_module(more);
                const std::string c = std::to_string(code) + " " + std::to_string(bad) + more;
                EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xE0000000u | ZK_RC_EXIT) << c;
                EXPECT_TRUE(mentions(r, kModuleAnswer)) << c << r.err;
                EXPECT_TRUE(mentions(r, "Input file ........... " + path("module-input"))) << c << r.err;
                EXPECT_FALSE(mentions(r, "does not fit the block buffer")) << c << r.err;
                EXPECT_FALSE(exists("z")) << c;
            }
        }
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

// ---- the module carrying the ZARKFILE or an output ---------------------------

// The module carrying the ZARKFILE (user_io) answering 1 to a physical
// record, which it does not keep: the ZARKFILE is not whole, an error of
// the run (11 of the ZARKFILE, never the warning 1), whether the record is
// the first, one in the middle or the last (written by the close); nothing
// more is handed to the module, it is closed with USR_CLOSE_DISCARD and
// keeps nothing under the name, and no file of that name is made.
TEST_F(Linked, AZarkfileRecordTheModuleDidNotWriteWholeIsAnError)
{
    const std::string text = text_lines(20000);
    fiotest::write_file(path("in"), fiotest::bytes(text));
    const std::string zf = path("zm");
    for (const char *mode : {"adc", "cx8", "aes,password=pw"}) {
        const std::string params =
            "compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf + ",show=error,recsize=2048,mode=" + mode;
        g_put = nullptr;
        g_closes.clear();
        ASSERT_EQ(zarkup_run(params).rc, 0) << mode;
        const int records = static_cast<int>(g_files[zf].size());
        ASSERT_GT(records, 5) << mode;
        EXPECT_EQ(g_closes, std::vector<int32_t>{USR_CLOSE_KEEP}) << mode;
        for (const int refused : {1, 4, records}) {
            const std::string c = std::string(mode) + " " + std::to_string(refused);
            g_closes.clear();
            int handed = 0;
            g_put = [&](int put) {
                handed = put;
                return put == refused ? 1 : 0;
            };
            const Outcome r = zarkup_run(params);
            EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xF0000000u | 11) << c << r.err;
            EXPECT_TRUE(mentions(r, ">>> ZARKFILE damaged: element or record not valid")) << c << r.err;
            EXPECT_FALSE(mentions(r, "was cut")) << c << r.err;
            EXPECT_EQ(handed, refused) << c;
            EXPECT_EQ(g_closes, std::vector<int32_t>{USR_CLOSE_DISCARD}) << c;
            EXPECT_EQ(g_files.count(zf), 0u) << c;
            EXPECT_FALSE(exists("zm")) << c;
        }
    }
}

// A module carrying the ZARKFILE that answers a physical record with what
// only a read answers (2 the end of the input, 3, 98, 105): the record was
// not written, as with 1: 11 of the ZARKFILE, the module told to keep
// nothing; never an end of the input or a warning with the ZARKFILE kept.
TEST_F(Linked, AZarkfileRecordAnsweredWithAReadAnswerIsAnError)
{
    fiotest::write_file(path("in"), fiotest::bytes(text_lines(3000)));
    const std::string zf = path("zm");
    for (const int32_t answer : {2, 3, 98, 105}) {
        for (const int refused : {1, 3}) {
            const std::string c = std::to_string(answer) + " " + std::to_string(refused);
            g_closes.clear();
            g_put = [=](int put) { return put == refused ? answer : 0; };
            const Outcome r = zarkup_run("compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf +
                                         ",show=error,recsize=2048");
            EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xF0000000u | 11) << c << r.err;
            EXPECT_TRUE(mentions(r, ">>> ZARKFILE damaged: element or record not valid")) << c << r.err;
            EXPECT_EQ(g_closes, std::vector<int32_t>{USR_CLOSE_DISCARD}) << c;
            EXPECT_EQ(g_files.count(zf), 0u) << c;
        }
    }
}

// An output through the module (outuser_io) whose record the module
// answers 1: without cut the run stops naming the record (212) and the
// module is told to keep nothing; with cut the record counts as cut (the
// warning 1) and the output is kept.
TEST_F(Linked, AnOutputRecordTheModuleCutEndsTheOutputUnlessCutIsGiven)
{
    fiotest::write_file(path("in"), fiotest::bytes("one\ntwo\nthree\n"));
    ASSERT_EQ(compress().rc, 0);
    const std::string out = path("mo");
    g_put = [](int put) { return put == 2 ? 1 : 0; };
    const std::string params = "decompress,zarkfile=" + path("z") + ",outuser_io,zarkout=" + out + ",show=error";
    const Outcome r = zarkup_run(params);
    EXPECT_EQ(r.rc, ZK_RC_OUTPUT_CUT) << r.err;
    EXPECT_TRUE(mentions(r, ">>> Record 2 does not fit the output format: cut cuts it\n")) << r.err;
    EXPECT_EQ(g_closes, std::vector<int32_t>{USR_CLOSE_DISCARD});
    EXPECT_EQ(g_files.count(out), 0u);
    g_closes.clear();
    EXPECT_EQ(zarkup_run(params + ",cut").rc, ZK_RC_TRUNCATED);
    EXPECT_EQ(g_closes, std::vector<int32_t>{USR_CLOSE_KEEP});
    EXPECT_EQ(g_files[out], (std::vector<Bytes>{fiotest::bytes("one"), fiotest::bytes("three")}));
}

// Every answer a user I/O module may give to a read or a put, of every file
// it carries: the input (inuser_io, its second read), the ZARKFILE
// (user_io, its third physical record, written or read), an output
// (outuser_io, its second record). An answer a call of that kind gives for
// that file is taken as it is (an error of the file worded with its
// name, the end of the input, a record padded, the input ending inside a
// record); any other (the end of the input or a text line to a put, a
// padded record or an open's answer to a read, a text line or a relative
// file's empty record from a ZARKFILE that has none) is an error of that
// file, never 0 nor a warning: the ZARKFILE damaged (11), a wrong answer
// of the module (43) of the input or the output. Each failure names the
// file it concerns, no other (a ZARKFILE's put answered 50 or 51 is the
// ZARKFILE's failure, not the input's). Every file written whose
// part of the run failed is closed with USR_CLOSE_DISCARD, any other with
// USR_CLOSE_KEEP.
TEST_F(Linked, EveryModuleAnswerIsTakenAsThatFilesAnswer)
{
    const std::string zf = path("zm");
    const std::string mo = path("mo");
    const std::vector<Bytes> physical = lay_module_files();
    ASSERT_GT(physical.size(), 4u);

    // The final message: its words, and for those that end with ": " the
    // name of the file concerned behind them.
    constexpr const char *kNotPossible = "Not possible (-1): no memory, a handle not valid, or the call refused";
    constexpr const char *kDamaged = "ZARKFILE damaged: element or record not valid";
    constexpr const char *kWrong = "A user exit, the user I/O module or the key-management exit answered wrongly";
    constexpr const char *kFormat = "Record format cannot be read or written";
    constexpr const char *kSize = "Record size, record length or delimiter not valid for the record format";
    constexpr const char *kStructure = "File structure error (record order, length or element)";
    constexpr const char *kLine = "Line end or length field not valid";
    constexpr const char *kIo = "Input/output error: ";
    constexpr uint32_t kIn = 0xE0000000u, kOut = 0xA0000000u, kZf = 0xF0000000u;
    constexpr uint32_t kEio = 0x0F000005u;
    struct Cell {
        uint32_t rc;
        const char *words;  // null: no final message
    };
    enum { Input, ZarkfilePut, ZarkfileGet, Output };
    struct Row {
        int32_t answer;
        Cell cell[4];
    };
    const Row rows[] = {
        {-1, {{0xFFFFFFFFu, kNotPossible}, {0xFFFFFFFFu, kNotPossible}, {0xFFFFFFFFu, kNotPossible},
              {0xFFFFFFFFu, kNotPossible}}},
        {1, {{kIn | 211, "Input record 2 ends early (cut short or not in its format): nothing written"},
             {kZf | 11, kDamaged}, {11, kDamaged},
             {212, "Record 2 does not fit the output format: cut cuts it"}}},
        {2, {{0, nullptr}, {kZf | 11, kDamaged}, {11, kDamaged}, {kOut | 43, kWrong}}},
        {3, {{kIn | 43, kWrong}, {kZf | 11, kDamaged}, {11, kDamaged}, {kOut | 43, kWrong}}},
        {4, {{kIn | 43, kWrong}, {0, nullptr}, {11, kDamaged}, {0, nullptr}}},
        {10, {{kIn | 43, kWrong}, {kZf | 11, kDamaged}, {11, kDamaged}, {kOut | 43, kWrong}}},
        {31, {{kIn | 43, kWrong}, {kZf | 11, kDamaged}, {11, kDamaged}, {kOut | 43, kWrong}}},
        {32, {{kIn | 43, kWrong}, {kZf | 11, kDamaged}, {11, kDamaged}, {kOut | 43, kWrong}}},
        {33, {{kIn | 43, kWrong}, {kZf | 11, kDamaged}, {11, kDamaged}, {kOut | 43, kWrong}}},
        {34, {{kIn | 34, kFormat}, {kZf | 34, kFormat}, {kZf | 34, kFormat}, {kOut | 34, kFormat}}},
        {35, {{kIn | 35, kSize}, {kZf | 35, kSize}, {kZf | 35, kSize}, {kOut | 35, kSize}}},
        {50, {{kIn | 50, kStructure}, {kZf | 50, kStructure}, {50, kStructure}, {kOut | 50, kStructure}}},
        {51, {{kIn | 51, kLine}, {kZf | 51, kLine}, {51, kLine}, {kOut | 51, kLine}}},
        {98, {{kIn | 98, "Line 2 holds a zero byte or is too long (binary: inrecformat=undefined)"},
              {kZf | 11, kDamaged}, {11, kDamaged}, {kOut | 43, kWrong}}},
        {99, {{kIn | 43, kWrong}, {kZf | 11, kDamaged}, {11, kDamaged},
              {kOut | 99, "Writing text to standard output failed"}}},
        {105, {{105, "Input file ends inside a record: "}, {kZf | 11, kDamaged}, {11, kDamaged},
               {kOut | 43, kWrong}}},
        {static_cast<int32_t>(kEio), {{kIn | kEio, kIo}, {kZf | kEio, kIo}, {kZf | kEio, kIo}, {kOut | kEio, kIo}}},
        {999, {{kIn | 43, kWrong}, {kZf | 11, kDamaged}, {11, kDamaged}, {kOut | 43, kWrong}}},
    };
    const char *const names[] = {"input", "ZARKFILE put", "ZARKFILE get", "output"};
    for (const Row &row : rows) {
        for (int file = Input; file <= Output; ++file) {
            const std::string c = std::string(names[file]) + " " + std::to_string(row.answer);
            const int32_t a = row.answer;
            g_files.clear();
            g_closes.clear();
            g_get = nullptr;
            g_put = nullptr;
            g_read_answer = nullptr;
            Outcome r;
            std::string concerned;  // the file named in the final message
            switch (file) {
            case Input:
                concerned = "module-input";
                g_get = [a](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t bufsize, int read) {
                    lines(3)(rc, reclen, buffer, bufsize, read);
                    if (read == 2) rc = a;
                };
                r = zarkup_run("compress,inuser_io,zarkin=" + path("module-input") + ",user_io,zarkfile=" + zf +
                               ",show=error");
                break;
            case ZarkfilePut:
                concerned = "zm";
                g_put = [a](int put) { return put == 3 ? a : 0; };
                r = zarkup_run("compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf +
                               ",show=error,recsize=512");
                break;
            case ZarkfileGet:
                concerned = "zm";
                g_files[zf] = physical;
                // The list expansion finds the name, which goes to the module.
                fiotest::write_file(zf, fiotest::bytes("not read\n"));
                g_read_answer = [a](int read) { return read == 3 ? a : 0; };
                r = zarkup_run("decompress,user_io,zarkfile=" + zf + ",outuser_io,zarkout=" + mo + ",show=error");
                std::filesystem::remove(zf);
                break;
            default:
                concerned = "mo";
                g_put = [a](int put) { return put == 2 ? a : 0; };
                r = zarkup_run("decompress,zarkfile=" + path("z4") + ",outuser_io,zarkout=" + mo + ",show=error");
                break;
            }
            const Cell &want = row.cell[file];
            EXPECT_EQ(static_cast<uint32_t>(r.rc), want.rc) << c << r.err;
            const std::size_t at = r.err.find(">>> ");
            if (want.words == nullptr) {
                EXPECT_EQ(at, std::string::npos) << c << r.err;
            } else if (at == std::string::npos) {
                ADD_FAILURE() << c << " no final message " << r.err;
            } else {
                const std::string line = r.err.substr(at + 4, r.err.find('\n', at) - at - 4);
                const std::string words = want.words;
                EXPECT_TRUE(line.starts_with(words)) << c << " " << line;
                if (words.ends_with(": ")) EXPECT_TRUE(line.ends_with("/" + concerned)) << c << " " << line;
                else EXPECT_EQ(line, words) << c;
                // The file concerned is named (behind the words or on its
                // display line above them), no other file of the run; -1,
                // which carries no file class, too.
                EXPECT_TRUE(mentions(r, "/" + concerned + "\n")) << c << r.err;
                for (const char *other : {"in", "module-input", "zm", "mo", "z4"}) {
                    if (other == concerned) continue;
                    std::string named = "/";
                    named.append(other).push_back('\n');
                    EXPECT_FALSE(mentions(r, named)) << c << " " << other << r.err;
                }
            }
            // The file written: the ZARKFILE compressing, the output
            // decompressing; kept only when the run succeeded or warned.
            const bool kept = want.rc == 0 || want.rc == 105;
            EXPECT_EQ(g_closes, std::vector<int32_t>{kept ? USR_CLOSE_KEEP : USR_CLOSE_DISCARD}) << c;
            EXPECT_EQ(g_files.count(file < ZarkfileGet ? zf : mo), kept ? 1u : 0u) << c;
        }
    }
}

// A system error code of the module (0x0F000000 + n) is the system's error
// only with the number of one (1 to 133, but 41 and 58): the run ends with
// that number as its status, in the system's words, naming the file. Any
// other number (0, which would end the run with 0, one that would give a
// warning's or a signal's status) is a wrong answer of the module (43),
// but a ZARKFILE's record read or put, which was then not handed back or
// over whole (11). Every call of every file the module carries: the open,
// a read or a put, the close (a position call only comes for the gaps of a
// relative file: the file layer's tests try it); a fixed sample of the
// numbers, with a seeded one up to 0xFFFFFF (the file layer's tests try
// them all up to 300).
TEST_F(Linked, ASystemErrorCodeOfTheModuleIsTheSystemsOnlyWithItsNumber)
{
    const std::string zf = path("zm");
    const std::string mo = path("mo");
    const std::vector<Bytes> physical = lay_module_files();
    ASSERT_GT(physical.size(), 4u);

    std::vector<uint32_t> numbers = {0, 1, 5, 28, 41, 58, 132, 133, 134, 141, 255, 256, 300, 0xFFFFFF};
    std::mt19937 rng(48);
    for (int i = 0; i < 3; ++i) numbers.push_back(std::uniform_int_distribution<uint32_t>(301, 0xFFFFFE)(rng));
    enum File { Input, ZarkfilePut, ZarkfileGet, Output };
    enum Call { Open, Record, Close };
    const char *const files[] = {"input", "ZARKFILE put", "ZARKFILE get", "output"};
    const char *const calls[] = {"open", "record", "close"};
    for (const uint32_t n : numbers) {
        const bool system = n >= 1 && n <= 133 && n != 41 && n != 58;
        const auto code = static_cast<int32_t>(0x0F000000u + n);
        for (int file = Input; file <= Output; ++file) {
            for (int call = Open; call <= Close; ++call) {
                const std::string c = std::string(files[file]) + " " + calls[call] + " " + std::to_string(n);
                g_files.clear();
                g_get = nullptr;
                g_put = nullptr;
                g_read_answer = nullptr;
                const std::string concerned = file == Input ? "module-input" : file == Output ? "mo" : "zm";
                const std::string name = path(concerned);
                g_open_answer = [&](const std::string &f) { return call == Open && f == name ? code : 0; };
                g_close_answer = [&](const std::string &f) { return call == Close && f == name ? code : 0; };
                Outcome r;
                switch (file) {
                case Input:
                    g_get = [&](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t bufsize, int read) {
                        lines(3)(rc, reclen, buffer, bufsize, read);
                        if (call == Record && read == 2) rc = code;
                    };
                    r = zarkup_run("compress,inuser_io,zarkin=" + name + ",zarkfile=" + path("z") + ",show=error");
                    break;
                case ZarkfilePut:
                    g_put = [&](int put) { return call == Record && put == 3 ? code : 0; };
                    r = zarkup_run("compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf +
                                   ",show=error,recsize=512");
                    break;
                case ZarkfileGet:
                    g_files[zf] = physical;
                    // The list expansion finds the name, which goes to the module.
                    fiotest::write_file(zf, fiotest::bytes("not read\n"));
                    g_read_answer = [&](int read) { return call == Record && read == 3 ? code : 0; };
                    r = zarkup_run("decompress,user_io,zarkfile=" + zf + ",zarkout=" + path("out") + ",show=error");
                    std::filesystem::remove(zf);
                    break;
                default:
                    g_put = [&](int put) { return call == Record && put == 2 ? code : 0; };
                    r = zarkup_run("decompress,zarkfile=" + path("z4") + ",outuser_io,zarkout=" + mo + ",show=error");
                    break;
                }
                const bool record = call == Record && (file == ZarkfilePut || file == ZarkfileGet);
                const int status = system ? static_cast<int>(n) : record ? 11 : 43;
                EXPECT_EQ(ztest::exit_status(r.rc), status) << c << r.err;
                const std::size_t at = r.err.find(">>> ");
                if (at == std::string::npos) {
                    ADD_FAILURE() << c << " no final message " << r.err;
                    continue;
                }
                const std::string line = r.err.substr(at + 4, r.err.find('\n', at) - at - 4);
                if (system) {
                    EXPECT_EQ(line.substr(0, line.find(": ")), std::strerror(static_cast<int>(n))) << c;
                    EXPECT_TRUE(line.ends_with("/" + concerned)) << c << " " << line;
                } else {
                    EXPECT_EQ(">>> " + line, record ? ">>> ZARKFILE damaged: element or record not valid"
                                                    : std::string(kModuleAnswer)) << c;
                    EXPECT_TRUE(mentions(r, "/" + concerned + "\n")) << c << r.err;
                }
            }
        }
    }
}

// -1 carries no file class, so the run learns whose it is from the call
// that answered it: the module's -1 to the open, a record (read or put) or
// the close of the input, the ZARKFILE read or written, or the output
// ends the run with -1, and the display line before the final message
// names that file, no other, whichever per-file step made the call (the
// ZARKFILE's put comes from the input's record loop, the output's from the
// ZARKFILE's). A ZARKFILE written whose part failed is not kept.
TEST_F(Linked, MinusOneOfTheModuleNamesTheFileWhoseCallAnswered)
{
    const std::string zf = path("zm");
    const std::string mo = path("mo");
    const std::vector<Bytes> physical = lay_module_files();
    ASSERT_GT(physical.size(), 4u);

    enum File { Input, ZarkfilePut, ZarkfileGet, Output };
    enum Call { Open, Record, Close };
    const char *const files[] = {"input", "ZARKFILE put", "ZARKFILE get", "output"};
    const char *const calls[] = {"open", "record", "close"};
    for (int file = Input; file <= Output; ++file) {
        for (int call = Open; call <= Close; ++call) {
            const std::string c = std::string(files[file]) + " " + calls[call];
            g_files.clear();
            g_closes.clear();
            g_get = nullptr;
            g_put = nullptr;
            g_read_answer = nullptr;
            std::filesystem::remove(path("z"));
            std::filesystem::remove(path("out"));
            const std::string concerned = file == Input ? "module-input" : file == Output ? "mo" : "zm";
            const std::string name = path(concerned);
            // The display lines of the files (129, 130, 131).
            constexpr const char *kLines[] = {"\n  Input file ........... ", "\n  ZARKFILE ............. ",
                                              "\n  Output file .......... "};
            const char *const line = kLines[file == Input ? 0 : file == Output ? 2 : 1];
            g_open_answer = [&](const std::string &f) { return call == Open && f == name ? -1 : 0; };
            g_close_answer = [&](const std::string &f) { return call == Close && f == name ? -1 : 0; };
            Outcome r;
            switch (file) {
            case Input:
                fiotest::write_file(name, fiotest::bytes("not read\n"));
                g_get = [&](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t bufsize, int read) {
                    lines(3)(rc, reclen, buffer, bufsize, read);
                    if (call == Record && read == 2) rc = -1;
                };
                r = zarkup_run("compress,inuser_io,zarkin=" + name + ",zarkfile=" + path("z") + ",show=error");
                break;
            case ZarkfilePut:
                g_put = [&](int put) { return call == Record && put == 3 ? -1 : 0; };
                r = zarkup_run("compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf + ",show=error,recsize=512");
                break;
            case ZarkfileGet:
                g_files[zf] = physical;
                // The list expansion finds the name, which goes to the module.
                fiotest::write_file(zf, fiotest::bytes("not read\n"));
                g_read_answer = [&](int read) { return call == Record && read == 3 ? -1 : 0; };
                r = zarkup_run("decompress,user_io,zarkfile=" + zf + ",zarkout=" + path("out") + ",show=error");
                std::filesystem::remove(zf);
                break;
            default:
                g_put = [&](int put) { return call == Record && put == 2 ? -1 : 0; };
                r = zarkup_run("decompress,zarkfile=" + path("z4") + ",outuser_io,zarkout=" + mo + ",show=error");
                break;
            }
            EXPECT_EQ(r.rc, -1) << c << r.err;
            const std::string err = "\n" + r.err;
            const std::size_t at = err.find("\n>>> Not possible (-1): no memory, a handle not valid");
            // The last display line of a file before the final message is
            // the concerned file's, and no other file has one.
            std::size_t last = std::string::npos;
            for (const char *l : kLines) {
                const std::size_t found = err.rfind(l, at);
                if (found != std::string::npos && (last == std::string::npos || found > last)) last = found;
                EXPECT_EQ(err.find(l) == std::string::npos, l != line) << c << r.err;
            }
            if (at == std::string::npos || last == std::string::npos) {
                ADD_FAILURE() << c << " no final message or no file named " << r.err;
                continue;
            }
            EXPECT_EQ(err.substr(last, err.find('\n', last + 1) - last), line + name) << c << r.err;
            EXPECT_FALSE(exists("z")) << c;
            if (file == ZarkfilePut && call != Close) {
                EXPECT_EQ(g_files.count(zf), 0u) << c;
            }
        }
    }
}

// An output of a member rule through the module is closed only once what
// follows its member confirms it: a -1 that close answers then ends the
// run, and the display line before the final message names that output
// (the one being written by then is another member's).
TEST_F(Linked, MinusOneOfAHeldOutputsCloseNamesThatOutput)
{
    fiotest::write_file(path("ma.txt"), fiotest::bytes(text_lines(20)));
    fiotest::write_file(path("mb.txt"), fiotest::bytes(text_lines(30)));
    ASSERT_EQ(zarkup_run("compress,zarkin=(" + path("ma.txt") + "," + path("mb.txt") + "),zarkfile=" + path("m.zrk") +
                         ",show=error")
                  .rc,
              0);
    std::filesystem::create_directory(path("o"));
    const std::string held = path("o") + "/ma.txt";
    g_close_answer = [&](const std::string &f) { return f == held ? -1 : 0; };
    const Outcome r =
        zarkup_run("decompress,zarkfile=" + path("m.zrk") + ",zarkout=[],outpath=" + path("o") + ",outuser_io,show=error");
    EXPECT_EQ(r.rc, -1) << r.err;
    const std::string err = "\n" + r.err;
    const std::size_t at = err.find("\n>>> Not possible (-1)");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t line = err.rfind("\n  Output file .......... ", at);
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_EQ(err.substr(line, err.find('\n', line + 1) - line), "\n  Output file .......... " + held) << r.err;
    EXPECT_EQ(err.find("\n  Output file"), line) << r.err;
}

// A module carrying the ZARKFILE that answers a read with the end of its
// input (2) has ended it, as a file's end: nothing behind it is read,
// whatever the module would still deliver. The run restores what a file
// cut there gives (the README's limits: without sections the records
// before it, with them 97 of a member cut short), never the records
// behind the end as though one physical record were missing (which, of a
// cx8 file, restores all but that record's lines with exit status 0).
TEST_F(Linked, NothingIsReadFromTheZarkfileBehindTheEndItsModuleAnswered)
{
    const std::string text = text_lines(3000);
    fiotest::write_file(path("in"), fiotest::bytes(text));
    const std::string zf = path("zm");
    for (const char *mode : {"cx8", "adc", "aes,password=pw"}) {
        ASSERT_EQ(zarkup_run("compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf +
                             ",show=error,maxrecords=100,mode=" + mode).rc,
                  0) << mode;
        const std::vector<Bytes> physical = g_files[zf];
        ASSERT_GT(physical.size(), 5u) << mode;
        const std::string password = std::strstr(mode, "password") != nullptr ? ",password=pw" : "";
        const std::string params = "decompress,user_io,zarkfile=" + zf + ",zarkout=" + path("out") + ",show=error" +
                                   password;
        // The ZARKFILE cut behind its second physical record.
        g_files[zf] = std::vector<Bytes>(physical.begin(), physical.begin() + 2);
        fiotest::write_file(zf, fiotest::bytes("not read\n"));
        const Outcome cut = zarkup_run(params);
        const std::string cut_out = exists("out") ? read("out") : "(none)";
        std::filesystem::remove(path("out"));
        // The whole ZARKFILE, its third read answered 2.
        g_files[zf] = physical;
        int last = 0;
        g_read_answer = [&last](int read) {
            last = read;
            return read == 3 ? 2 : 0;
        };
        const Outcome ended = zarkup_run(params);
        g_read_answer = nullptr;
        std::filesystem::remove(zf);
        EXPECT_EQ(last, 3) << mode;
        EXPECT_EQ(ended.rc, cut.rc) << mode << ended.err;
        const std::string ended_out = exists("out") ? read("out") : "(none)";
        EXPECT_TRUE(ended_out == cut_out) << mode << " " << ended_out.size() << " bytes, not " << cut_out.size();
        EXPECT_LT(cut_out.size(), text.size()) << mode;
        std::filesystem::remove(path("out"));
    }
}

// What a module carrying the ZARKFILE hands back at the open. A write open
// gives it the ZARKFILE's format + 256; it writes back the format of the
// physical records it keeps, 0 (variable) or 1 (fix), for cx7 3 (stream)
// or 1: any other stops the run with 34 of the ZARKFILE, before a record
// is handed to it. A read open gives it 256; each read hands back one
// physical record whole, as written, and the ZARKFILE reads back.
TEST_F(Linked, AModuleCarryingTheZarkfileHandsBackItsFormatAtTheOpen)
{
    const std::string text = text_lines(3000);
    fiotest::write_file(path("in"), fiotest::bytes(text));
    const std::string zf = path("zm");
    struct Case {
        const char *more;
        int32_t format;  // handed back
        int32_t given;   // handed to the module
        bool taken;
    };
    const Case cases[] = {
        {"", kFormatLessPrefix, 256, true},
        {",recformat=fix", kFormatLessPrefix, 257, true},
        {"", 0, 256, true},
        {"", 1, 256, true},
        {"", kAsGiven, 256, false},
        {"", 2, 256, false},
        {"", 3, 256, false},
        {",cx8", 1, 256, true},
        {",cx8", 3, 256, false},
        {",cx7,recformat=stream,recsize=4095", kFormatLessPrefix, 259, true},
        {",cx7,recformat=stream,recsize=4095", 1, 259, true},
        {",cx7,recformat=stream,recsize=4095", 0, 259, false},
        {",cx7,recformat=stream,recsize=4095", kAsGiven, 259, false},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.more) + " " + std::to_string(c.format);
        g_files.clear();
        g_zarkfile_format = c.format;
        const Outcome w =
            zarkup_run("compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf + ",show=error" + c.more);
        EXPECT_EQ(g_zarkfile_given, c.given) << what;
        if (!c.taken) {
            EXPECT_EQ(static_cast<uint32_t>(w.rc), 0xF0000000u | 34) << what << w.err;
            EXPECT_TRUE(mentions(w, ">>> Record format cannot be read or written")) << what << w.err;
            EXPECT_TRUE(g_files[zf].empty()) << what;
            continue;
        }
        ASSERT_EQ(w.rc, 0) << what << w.err;
        ASSERT_FALSE(g_files[zf].empty()) << what;
        // The list expansion finds the name, which goes to the module.
        fiotest::write_file(zf, fiotest::bytes("not read\n"));
        g_zarkfile_given = 0;
        const Outcome r =
            zarkup_run("decompress,user_io,zarkfile=" + zf + ",zarkout=" + path("out") + ",show=error");
        ASSERT_EQ(r.rc, 0) << what << r.err;
        EXPECT_EQ(g_zarkfile_given, 256) << what;
        EXPECT_EQ(read("out"), text) << what;
    }
}

// recdelim= is handed to the module that carries the ZARKFILE, at the
// write and the read open, as given (a ZARKFILE the program writes to a
// file ends its printable records with LF whatever it says).
TEST_F(Linked, TheZarkfileDelimiterGoesToTheModuleCarryingTheZarkfile)
{
    const std::string text = text_lines(300);
    fiotest::write_file(path("in"), fiotest::bytes(text));
    const std::string zf = path("zm");
    for (const auto &[given, code] : {std::pair<const char *, DelimiterCode>{"3b", 0x0100003Bu}, {"0d0a", 0x02000D0Au}}) {
        SCOPED_TRACE(given);
        g_zarkfile_delim = 0;
        const Outcome w = zarkup_run("compress,zarkin=" + path("in") + ",user_io,zarkfile=" + zf +
                                     ",cx7,recformat=stream,recsize=200,show=error,recdelim=" + given);
        ASSERT_EQ(w.rc, 0) << w.err;
        EXPECT_EQ(g_zarkfile_delim, code);
        g_zarkfile_delim = 0;
        fiotest::write_file(zf, fiotest::bytes("not read\n"));
        const Outcome r = zarkup_run("decompress,user_io,zarkfile=" + zf + ",zarkout=" + path("out") +
                                     ",show=error,recdelim=" + given);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(g_zarkfile_delim, code);
        EXPECT_EQ(read("out"), text);
    }
}

// Records read through the module have no record format of their own: the
// member is stored as variable records, and comes back in the framing the
// records had only through the module (outuser_io) or with outrecformat=
// given; restored into a file without either, each record has the 2-byte
// length of variable in front of it.
TEST_F(Linked, AMemberReadThroughTheModuleIsStoredAsVariableRecords)
{
    // Two BER elements, a record each.
    const std::vector<Bytes> ber = {{0x30, 0x03, 0x02, 0x01, 0x05}, {0x04, 0x02, 0x41, 0x42}};
    g_get = [&ber](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t, int read) {
        rc = read > 2 ? 2 : 0;
        if (read > 2) return;
        const Bytes &r = ber[static_cast<std::size_t>(read - 1)];
        reclen = static_cast<int32_t>(r.size());
        std::memcpy(buffer, r.data(), r.size());
    };
    for (const char *given : {"", ",inrecformat=asn1", ",inrecformat=stream", ",inrecformat=fix,inrecsize=5"}) {
        ASSERT_EQ(from_module(given).rc, 0) << given;
        ASSERT_EQ(decompress().rc, 0) << given;
        EXPECT_EQ(read("out"), std::string("\x00\x07\x30\x03\x02\x01\x05\x00\x06\x04\x02\x41\x42", 13)) << given;
        ASSERT_EQ(decompress(",outrecformat=asn1").rc, 0) << given;
        EXPECT_EQ(read("out"), std::string("\x30\x03\x02\x01\x05\x04\x02\x41\x42", 9)) << given;
        const std::string out = path("mo");
        ASSERT_EQ(zarkup_run("decompress,zarkfile=" + path("z") + ",outuser_io,zarkout=" + out + ",show=error").rc, 0);
        EXPECT_EQ(g_files[out], ber) << given;
    }
}

// Seeded runs over the configurations a module may carry: random records
// (empty ones, binary bytes with line ends and zero bytes, up to the
// longest each method takes) read through the module, the ZARKFILE of each
// method, physical format and record size through the module, the records
// restored through the module: the same records come back. The same run
// with one physical record answered 1 ends with 11 of the ZARKFILE, and
// the module keeps nothing under the name.
TEST_F(Linked, SeededRunsThroughTheModuleGiveTheRecordsBack)
{
    struct Method {
        const char *params;
        int32_t longest;  // the longest record the method takes
        bool printable;
    };
    const Method methods[] = {
        {"adc", ZK_RECBUF_BYTES, false},           {"cx8", 32764, false},
        {"vr8", 32764, false},                     {"cx7", 32764, true},
        {"aes,password=pw", ZK_RECBUF_BYTES, false}, {"zarkenc,password=pw", ZK_RECBUF_BYTES, false},
        {"adc,ndc", ZK_RECBUF_BYTES, false},
    };
    fiotest::write_file(path("module-input"), fiotest::bytes("not read\n"));
    const std::string zf = path("zm");
    const std::string out = path("mo");
    for (uint32_t seed = 1; seed <= 42; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
        const Method &m = methods[seed % std::size(methods)];
        const bool fix = pick(0, 1) == 1;
        const int32_t recsize = m.printable ? pick(80, 4095) : pick(80, 32760);
        std::vector<Bytes> records(static_cast<std::size_t>(pick(0, 300)));
        for (Bytes &r : records) {
            const int32_t kind = pick(0, 9);
            const int32_t len = kind == 0 ? 0 : kind == 9 ? pick(1, m.longest) : pick(1, 200);
            r.resize(static_cast<std::size_t>(len));
            for (uint8_t &b : r) b = static_cast<uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : "ab\n\r 0"[pick(0, 5)]);
        }
        g_get = [&records](int32_t &rc, int32_t &reclen, uint8_t *buffer, int32_t, int read) {
            rc = read > static_cast<int>(records.size()) ? 2 : 0;
            if (rc != 0) return;
            const Bytes &r = records[static_cast<std::size_t>(read - 1)];
            reclen = static_cast<int32_t>(r.size());
            if (!r.empty()) std::memcpy(buffer, r.data(), r.size());
        };
        const std::string config = std::string(",mode=") + m.params + ",recformat=" +
                                   (fix ? "fix" : m.printable ? "stream" : "variable") +
                                   ",recsize=" + std::to_string(recsize);
        const std::string c = "seed " + std::to_string(seed) + config + " records " + std::to_string(records.size());
        const std::string write = "compress,inuser_io,zarkin=" + path("module-input") + ",user_io,zarkfile=" + zf +
                                  ",show=error" + config;
        g_put = nullptr;
        const Outcome w = zarkup_run(write);
        ASSERT_EQ(w.rc, 0) << c << w.err;
        const int physical = static_cast<int>(g_files[zf].size());
        fiotest::write_file(zf, fiotest::bytes("not read\n"));
        const std::string password = std::strstr(m.params, "password") != nullptr ? ",password=pw" : "";
        const Outcome r = zarkup_run("decompress,user_io,zarkfile=" + zf + ",outuser_io,zarkout=" + out +
                                     ",show=error" + password);
        ASSERT_EQ(r.rc, 0) << c << r.err;
        EXPECT_TRUE(g_files[out] == records) << c;
        // One physical record not written whole.
        const int refused = pick(1, physical);
        g_closes.clear();
        g_put = [refused](int put) { return put == refused ? 1 : 0; };
        const Outcome f = zarkup_run(write);
        EXPECT_EQ(static_cast<uint32_t>(f.rc), 0xF0000000u | 11) << c << " refused " << refused << f.err;
        EXPECT_EQ(g_files.count(zf), 0u) << c;
        EXPECT_EQ(g_closes, std::vector<int32_t>{USR_CLOSE_DISCARD}) << c;
    }
}

// ---- zarkup from an exit ------------------------------------------------------

// A zarkup called while one runs (here from exk10) is refused at once with
// 188; the outer run goes on and its ZARKFILE is whole.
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

// exk10 hands over big (length bytes of it) once: in place of record 2
// ("two", answer 0) or before it (answer 8), or at the close.
void hand_over_once(std::vector<uint8_t> &big, int32_t length, int32_t answer, bool at_close)
{
    g_k10 = [&big, length, answer, at_close, given = false](int32_t function, int32_t &answered, uint8_t *&record,
                                                              int32_t &len) mutable {
        const bool here = at_close ? function == ZK_EXIT_CLOSE
                                   : function == ZK_EXIT_RECORD && len == 3 && record[0] == 't' && record[1] == 'w';
        if (!here || given) return;
        given = true;
        record = big.data();
        len = length;
        answered = answer;
    };
}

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
        hand_over_once(big, c.length, c.answer, c.at_close);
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

// A record exk10 hands over that a decompression reads but cx8, cx7 or vr8
// does not take (32765 bytes or more): 15, the final message naming the
// record as the exit handed it and the method (it named neither).
TEST_F(Linked, RecordsFromExk10TooLongForTheMethodNameTheMethod)
{
    fiotest::write_file(path("in"), fiotest::bytes("one\ntwo\nthree\n"));
    static std::vector<uint8_t> big;
    struct Case {
        const char *method;
        int32_t length;
        int32_t answer;  // 0 replaces record 2, 8 inserts before it
        bool at_close;
        const char *said;
    };
    const Case cases[] = {
        {"cx8", 32765, 0, false, ">>> Record 2 from exk10 is too long for cx8 (32765 bytes or more)\n"},
        {"vr8", ZK_RECBUF_BYTES, 8, false, ">>> Record 2 from exk10 is too long for vr8 (32765 bytes or more)\n"},
        {"cx7", 32766, 8, true, ">>> Record from exk10 is too long for cx7 (32765 bytes or more)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        big.assign(static_cast<std::size_t>(c.length), 'b');
        hand_over_once(big, c.length, c.answer, c.at_close);
        const Outcome r = compress(std::string(",exk10=exk10,maxbuffer=64,mode=") + c.method);
        EXPECT_EQ(r.rc, ZRK_RC_RECORD_LIMIT) << r.err;
        EXPECT_TRUE(mentions(r, c.said)) << r.err;
        EXPECT_FALSE(exists("z"));
    }
}

// A record an exit hands over that begins in a buffer of the run (the
// record it was shown, or its work area) and runs past that buffer's end:
// an answer outside the protocol (43), whichever exit and call, with
// nothing read past the buffer (the sanitizers would stop the test) and
// no ZARKFILE or output left.
TEST_F(Linked, AnExitRecordRunningPastABufferOfTheRunIs43)
{
    fiotest::write_file(path("in"), fiotest::bytes("one\ntwo\nthree\n"));
    ASSERT_EQ(compress().rc, 0);
    enum Where { Shown, ShownMoved, Work };
    struct Case {
        ExitScript *exit;
        const char *name;
        int32_t function;
        int at;  // the call of that function
        int32_t answer;
        Where where;
        int32_t length;
    };
    const Case cases[] = {
        {&g_k10, "exk10", ZK_EXIT_RECORD, 1, 0, ShownMoved, 3000},
        {&g_k10, "exk10", ZK_EXIT_RECORD, 2, 8, Work, ZK_EXIT_WORK_BYTES + 1},
        {&g_k10, "exk10", ZK_EXIT_CLOSE, 1, 8, Work, 2000},
        {&g_d10, "exd10", ZK_EXIT_RECORD, 1, 0, Shown, ZK_RECBUF_BYTES + 1},
        {&g_d10, "exd10", ZK_EXIT_RECORD, 2, 8, ShownMoved, 5000},
        {&g_d10, "exd10", ZK_EXIT_RECORD, 1, 0, Work, 2000},
        {&g_d10, "exd10", ZK_EXIT_CLOSE, 1, 8, Work, 2000},
        {&g_k20, "exk20", ZK_EXIT_OPEN, 1, 8, Shown, 60000},
        {&g_k20, "exk20", ZK_EXIT_RECORD, 1, 8, Shown, 60000},
        {&g_k20, "exk20", ZK_EXIT_RECORD, 1, 8, Work, 2000},
        {&g_k20, "exk20", ZK_EXIT_CLOSE, 1, 8, Shown, 60000},
        {&g_d20, "exd20", ZK_EXIT_RECORD, 2, 8, ShownMoved, 32770},
        {&g_d20, "exd20", ZK_EXIT_RECORD, 2, 8, Work, 2000},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.name) + " " + std::to_string(c.function) + " " +
                                 std::to_string(c.where) + " " + std::to_string(c.length);
        int calls = 0;
        *c.exit = [&](int32_t function, int32_t &answer, uint8_t *&record, int32_t &length) {
            if (function != c.function || ++calls != c.at) return;
            if (c.where == Work) record = g_work;
            if (c.where == ShownMoved) record += 30000;
            length = c.length;
            answer = c.answer;
        };
        const bool compressing = c.name[2] == 'k';
        const std::string named = std::string(",") + c.name + "=" + c.name;
        const Outcome r = compressing
                              ? zarkup_run("compress,zarkin=" + path("in") + ",zarkfile=" + path("z2") +
                                           ",show=error" + named)
                              : decompress(named);
        *c.exit = nullptr;
        EXPECT_EQ(r.rc & 0x00FFFFFF, ZK_RC_EXIT) << what << r.err;
        EXPECT_TRUE(mentions(r, kModuleAnswer)) << what << r.err;
        EXPECT_FALSE(exists(compressing ? "z2" : "out")) << what;
    }
}

// exk10 answering 8 with the record it was shown left in the cells (a copy
// inserted in front of it), with translate: both records are translated
// once; the record read is shown again as it was read.
TEST_F(Linked, ARecordExk10InsertsFromTheRecordBufferIsTranslatedOnce)
{
    fiotest::write_file(path("in"), fiotest::bytes("abc\n"));
    std::vector<std::string> shown;
    g_k10 = [&](int32_t function, int32_t &answer, uint8_t *&record, int32_t &length) {
        if (function != ZK_EXIT_RECORD) return;
        shown.emplace_back(record, record + length);
        answer = shown.size() == 1 ? 8 : 0;
    };
    ASSERT_EQ(compress(",exk10=exk10,translate=a/e").rc, 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"abc", "abc"}));
    g_k10 = nullptr;
    ASSERT_EQ(decompress(",outrecformat=variable").rc, 0);
    // a, b, c in EBCDIC, twice.
    const std::string rec = std::string("\x00\x05\x81\x82\x83", 5);
    EXPECT_EQ(read("out"), rec + rec);
}

// exd10 adding at the close a record longer than an asn1_blk block: the
// run stops with 212 naming the exit, and no output file is left.
TEST_F(Linked, ARecordExd10AddsAtTheCloseLongerThanAnAsn1BlockIsRefused)
{
    // Two BER elements: the records before the exit's are written.
    fiotest::write_file(path("in"), {0x04, 0x03, 'o', 'n', 'e', 0x04, 0x03, 't', 'w', 'o'});
    ASSERT_EQ(compress(",inrecformat=asn1").rc, 0);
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

// ---- members confirmed by what follows them -------------------------------------

// A ZARKFILE of three members, ma.txt, mb.txt and mc.txt, one physical
// record damaged (its record checksum differs: 14): the header of mb.txt,
// the header of mc.txt, the block of mb.txt or the block of mc.txt; with
// adc and with aes (sections: each member ends with its trailer). A member
// restored is confirmed by what follows it as it is read: it takes its
// name once the member behind it is read, or passed over, to its end, even
// when the reader fails only behind that member's blocks (and trailer); a
// member whose successor fails is kept aside as NAME.zark-XXXXXXXX, whole
// and named ("Member not confirmed by what follows it, not written", "What
// was read of that member is kept as"), or, written through the module
// (outuser_io), told USR_CLOSE_DISCARD; a member whose own block fails
// leaves nothing; undamaged, every member restored takes its name. For
// every member rule, into files and through the module. A member
// confirmed takes its name as soon as the member behind it has been read:
// before the next member's output is opened (exd10's open call). A block
// of cx8 carries no length: a record that fails where it ends cannot be
// told from more of it, so the member counts as damaged itself (it leaves
// nothing, and the member before it is kept aside).
TEST_F(Linked, EachMemberIsConfirmedByWhatFollowsIt)
{
    const char *const members[] = {"ma.txt", "mb.txt", "mc.txt"};
    ::mkdir(path("src").c_str(), 0755);
    std::vector<std::vector<Bytes>> lines_of(3);
    for (std::size_t m = 0; m < 3; ++m) {
        std::string text;
        for (std::size_t i = 1; i <= 40 + 10 * m; ++i) {
            const std::string line = std::string(members[m]) + " line " + std::to_string(i);
            text += line + "\n";
            lines_of[m].push_back(fiotest::bytes(line));
        }
        fiotest::write_file(path("src/") + members[m], fiotest::bytes(text));
    }
    enum Place { NextHeader, HeaderAfterNext, NextBlock, BlockAfterNext, Nowhere };
    const char *const places[] = {"the header of mb.txt", "the header of mc.txt", "the block of mb.txt",
                                  "the block of mc.txt", "nothing damaged"};
    // What each rule keeps of ma, mb and mc, by place: C confirmed (under
    // its name; the module told to keep it), A kept aside (the module told
    // to discard it), - nothing.
    struct Rule {
        const char *rule;
        const char *kept[5];
    };
    using Rules = std::vector<Rule>;
    const Rules whole_blocks = {
        {"[]", {"A--", "CA-", "A--", "CA-", "CCC"}},
        {"[m?.txt]", {"A--", "CA-", "A--", "CA-", "CCC"}},
        {"[*]", {"A--", "CA-", "A--", "CA-", "CCC"}},
        {"[ma.txt]", {"A--", "C--", "A--", "C--", "C--"}},
        {"[mb.txt]", {"---", "-A-", "---", "-A-", "-C-"}},
    };
    const Rules open_blocks = {
        {"[]", {"---", "A--", "A--", "CA-", "CCC"}},
        {"[m?.txt]", {"---", "A--", "A--", "CA-", "CCC"}},
        {"[*]", {"---", "A--", "A--", "CA-", "CCC"}},
        {"[ma.txt]", {"---", "A--", "A--", "C--", "C--"}},
        {"[mb.txt]", {"---", "---", "---", "-A-", "-C-"}},
    };
    const std::vector<std::pair<std::string, const Rules *>> methods = {
        {",mode=adc", &whole_blocks}, {",mode=aes,password=pw", &whole_blocks}, {",mode=cx8", &open_blocks}};
    int run = 0;
    for (const auto &[method, rules] : methods) {
        const std::string zf = path("g" + std::to_string(run));
        ASSERT_EQ(zarkup_run("compress,zarkin=(" + path("src/ma.txt") + "," + path("src/mb.txt") + "," +
                             path("src/mc.txt") + "),zarkfile=" + zf + ",show=error" + method)
                      .rc,
                  0);
        const Bytes good = fiotest::read_file(zf);
        const std::vector<Bytes> physical = e2e::zarkfile_records(good);
        // The physical record of each member's header (its stored name);
        // the record of its block follows it.
        std::size_t header[3] = {};
        for (std::size_t m = 0; m < 3; ++m) {
            const std::string name = std::string("/") + members[m];
            const auto it = std::find_if(physical.begin(), physical.end(), [&](const Bytes &r) {
                return std::search(r.begin(), r.end(), name.begin(), name.end()) != r.end();
            });
            ASSERT_TRUE(it != physical.end()) << name;
            header[m] = static_cast<std::size_t>(it - physical.begin());
        }
        for (const int place : {NextHeader, HeaderAfterNext, NextBlock, BlockAfterNext, Nowhere}) {
            Bytes bad = good;
            if (place != Nowhere) {
                const std::size_t damaged = header[place % 2 == 0 ? 1 : 2] + (place >= NextBlock ? 1 : 0);
                std::size_t at = 0;
                for (std::size_t k = 0; k < damaged; ++k) at += physical[k].size();
                bad[at + physical[damaged].size() / 2] ^= 0x10;
            }
            const std::string bad_zf = zf + "-bad" + std::to_string(place);
            fiotest::write_file(bad_zf, bad);
            for (const Rule &r : *rules) {
                for (const bool module : {false, true}) {
                    const std::string c = method + ", " + places[place] + ", " + r.rule +
                                          (module ? ", through the module" : ", files");
                    const std::string out = "out" + std::to_string(++run);
                    ::mkdir(path(out).c_str(), 0755);
                    g_files.clear();
                    g_closes.clear();
                    g_closed.clear();
                    const auto name_of = [&](std::size_t m) { return path(out) + "/" + members[m]; };
                    const auto close_of = [&](std::size_t m) {
                        const auto it = std::find(g_closed.begin(), g_closed.end(), name_of(m));
                        return it == g_closed.end() ? -1 : g_closes[static_cast<std::size_t>(it - g_closed.begin())];
                    };
                    // What ma.txt and mb.txt are when mc.txt's output is opened.
                    std::string at_mc_open;
                    g_d10 = [&](int32_t function, int32_t &, uint8_t *&, int32_t &) {
                        if (function != ZK_EXIT_OPEN || reinterpret_cast<const char *>(g_work) != name_of(2)) return;
                        for (std::size_t m = 0; m < 2; ++m) {
                            const bool named = module ? close_of(m) == USR_CLOSE_KEEP
                                                      : std::filesystem::exists(name_of(m));
                            at_mc_open += named ? 'C' : '-';
                        }
                    };
                    const bool stored = std::string(r.rule) == "[*]";
                    Outcome o;
                    {
                        // [*] writes into the working directory.
                        const e2e::InDirectory in(stored ? path(out) : dir_.path());
                        o = zarkup_run("decompress,zarkfile=" + bad_zf + ",zarkout=" + r.rule +
                                       (stored ? "" : ",outpath=" + path(out)) + (module ? ",outuser_io" : "") +
                                       ",exd10=exd10,show=error" + method);
                    }
                    g_d10 = nullptr;
                    SCOPED_TRACE(c);
                    if (place == Nowhere) {
                        EXPECT_EQ(o.rc, 0) << o.err;
                    } else {
                        EXPECT_EQ(o.rc & 0xFF, 14) << o.err;
                        EXPECT_TRUE(mentions(o, ">>> ZARKFILE damaged: record checksum differs\n")) << o.err;
                    }
                    const std::string want = r.kept[place];
                    std::vector<std::string> want_files;
                    for (std::size_t m = 0; m < 3; ++m) {
                        const std::string name = name_of(m);
                        const char kept = want[m];
                        SCOPED_TRACE(std::string(members[m]) + " " + kept);
                        EXPECT_EQ(mentions(o, "Member not confirmed by what follows it, not written: " + name + "\n"),
                                  kept == 'A')
                            << o.err;
                        if (module) {
                            EXPECT_EQ(g_files.count(name), kept == 'C' ? 1u : 0u);
                            if (kept == 'C') {
                                EXPECT_TRUE(g_files[name] == lines_of[m]);
                            }
                            if (kept != '-') {
                                EXPECT_EQ(std::count(g_closed.begin(), g_closed.end(), name), 1);
                                EXPECT_EQ(close_of(m), kept == 'C' ? USR_CLOSE_KEEP : USR_CLOSE_DISCARD);
                            }
                            continue;
                        }
                        const Bytes whole = fiotest::read_file(path("src/") + members[m]);
                        if (kept == 'C') {
                            want_files.emplace_back(members[m]);
                            EXPECT_TRUE(fiotest::read_file(name) == whole);
                        } else if (kept == 'A') {
                            const std::string head = "What was read of that member is kept as ";
                            const std::size_t from = o.err.find(head + name + ".zark-");
                            if (from == std::string::npos) {
                                ADD_FAILURE() << "not kept aside: " << o.err;
                                continue;
                            }
                            const std::size_t start = from + head.size();
                            const std::string kept_as = o.err.substr(start, o.err.find('\n', start) - start);
                            EXPECT_EQ(kept_as.size(), name.size() + 6 + 8) << kept_as;
                            EXPECT_TRUE(fiotest::read_file(kept_as) == whole) << kept_as;
                            want_files.push_back(std::filesystem::path(kept_as).filename());
                        }
                    }
                    if (!module) {
                        std::vector<std::string> files;
                        for (const auto &e : std::filesystem::directory_iterator(path(out)))
                            files.push_back(e.path().filename());
                        std::sort(files.begin(), files.end());
                        std::sort(want_files.begin(), want_files.end());
                        EXPECT_EQ(files, want_files);
                    }
                    // When mc.txt's output opens, ma.txt has its name and
                    // mb.txt is held.
                    EXPECT_EQ(at_mc_open, want == "CA-" && place == BlockAfterNext ? "C-"
                                          : want == "CCC"                             ? "C-"
                                                                                      : "");
                }
            }
        }
    }
}

}  // namespace
