// What a data file, a parameter or a parameter file supplies never makes
// the program hang, use a value other than the one shown, cut a value, or
// end with a code that has no words: runs of the built program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zarkup.h"

namespace {

using e2e::Program;
using fiotest::Bytes;
using fiotest::bytes;

using e2e::mentions;

// A little-endian 32-bit value at offset (the defaults record's ints).
void put32(Bytes &b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

// An installation at /usr/bin, which the data-file lookup tries after
// ZARK_PATH: a data file of the scratch installation that cannot be used
// would then be taken from there.
bool system_installation()
{
    return (::access("/usr/bin/zark", X_OK) == 0 || ::access("/usr/bin/ZARK", X_OK) == 0) &&
           (::access("/usr/lib/zark_msg.dat", F_OK) == 0 || ::access("/usr/lib/zark_def.dat", F_OK) == 0);
}

// The data-file lookup's path of a file in the scratch installation.
std::string looked_up(const Program &p, const std::string &name)
{
    return p.installation().dir() + "/bin/../lib/" + name;
}

// A run of zark that must end: false when it has not ended after 30 s (it
// is then killed). The result's status is the exit status.
bool ends(const Program &p, const std::vector<std::string> &args, e2e::Result &r, bool drop = false)
{
    e2e::ChildSpec spec;
    spec.args = args;
    spec.dir = p.dir();
    spec.out = p.path("run.out");
    spec.err = p.path("run.err");
    spec.drop = drop;
    e2e::Child child(spec);
    if (!child.started()) return false;
    const bool ended = e2e::eventually([&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child.pid();
    });
    if (!ended) child.signal(SIGKILL);
    const int status = child.wait();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes err = p.read("run.err");
    r.err.assign(err.begin(), err.end());
    return ended;
}

}  // namespace

// ---- the defaults file ------------------------------------------------------

// Without zark_def.dat a run says so and uses the built-in defaults (adc,
// 4095 records a block, a 65536-byte buffer); show=none keeps it silent.
TEST(DefaultsFile, AMissingFileIsSaidAndTheBuiltInDefaultsAreUsed)
{
    if (system_installation()) GTEST_SKIP() << "zark is installed under /usr";
    Program p;
    ::unlink(p.installation().lib("zark_def.dat").c_str());
    p.write("in", e2e::text_lines(50, 1));
    auto r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=all"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Can't find defaults file zark_def.dat; the built-in defaults are used\n", 0), 0u)
        << r.err;
    EXPECT_TRUE(mentions(r, "  Method ............... adc\n")) << r.err;
    EXPECT_TRUE(mentions(r, "  Records per block .... 4,095\n")) << r.err;
    EXPECT_TRUE(mentions(r, "  Block buffer ......... 65,536 bytes\n")) << r.err;
    r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=none"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(p.read("out") == p.read("in"));
}

// A stored method (or another field that picks one of a few values) that is
// none of them: the listing refuses the record naming the field (50), a
// run says so and takes the built-in defaults, so what is shown is what is
// used.
TEST(DefaultsFile, ADamagedFieldIsNamedNotShownAsAnotherValue)
{
    if (system_installation()) GTEST_SKIP() << "zark is installed under /usr";
    Program p;
    p.write("in", e2e::text_lines(30, 2));
    const Bytes shipped = p.installation().get("zark_def.dat");
    for (const uint8_t method : {0x04, 0x07, 0x0F}) {
        Bytes damaged = shipped;
        damaged[8] = method;
        p.installation().put("zark_def.dat", damaged);
        e2e::Result r = p.run({"-list"});
        const std::string field = "method holds " + std::to_string(method);
        EXPECT_EQ(r.status, 50) << field;
        EXPECT_EQ(r.err, "Defaults file " + looked_up(p, "zark_def.dat") + " is damaged: " + field + "\n");
        r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=all"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(mentions(r, "is damaged: " + field + "; the built-in defaults are used\n")) << r.err;
        EXPECT_TRUE(mentions(r, "  Method ............... adc\n")) << r.err;
    }
    Bytes damaged = shipped;
    damaged[2360] = 3;  // security
    p.installation().put("zark_def.dat", damaged);
    EXPECT_EQ(p.run({"-list=mode"}).status, 50);
}

// zark_def.dat or zark_msg.dat as a FIFO: never read (the read would wait
// for a writer), named, and no command hangs.
TEST(DataFiles, AFifoInPlaceOfADataFileIsNamedAndNothingHangs)
{
    if (system_installation()) GTEST_SKIP() << "zark is installed under /usr";
    Program p;
    p.write("in", bytes("a\nb\n"));
    const std::string defaults = p.installation().lib("zark_def.dat");
    ::unlink(defaults.c_str());
    ASSERT_EQ(::mkfifo(defaults.c_str(), 0644), 0);
    const std::string said = "Can't open defaults file " + looked_up(p, "zark_def.dat") + ": not a regular file";
    e2e::Result r;
    ASSERT_TRUE(ends(p, {"-list"}, r)) << "-list waits on the FIFO";
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_NOT_REGULAR));
    EXPECT_EQ(r.err, said + "\n");
    ASSERT_TRUE(ends(p, {"-def=show=all"}, r)) << "-def waits on the FIFO";
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_NOT_REGULAR));
    EXPECT_EQ(r.err, said + "\n");
    ASSERT_TRUE(ends(p, {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=error"}, r))
        << "a run waits on the FIFO";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(said + "; the built-in defaults are used\n", 0), 0u) << r.err;

    const std::string messages = p.installation().lib("zark_msg.dat");
    ::unlink(messages.c_str());
    ASSERT_EQ(::mkfifo(messages.c_str(), 0644), 0);
    ASSERT_TRUE(ends(p, {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z")}, r))
        << "a run waits on the message FIFO";
    EXPECT_EQ(r.status, 46);
    EXPECT_TRUE(mentions(r, "zark_msg.dat cannot be read: " + looked_up(p, "zark_msg.dat") + ": not a regular file\n"))
        << r.err;
}

// A data file the user may not read is said to be unreadable, not missing.
TEST(DataFiles, AnUnreadableDataFileIsNamedNotMissing)
{
    if (system_installation()) GTEST_SKIP() << "zark is installed under /usr";
    const bool drop = e2e::can_drop();
    if (::geteuid() == 0 && !drop) GTEST_SKIP() << "no way to run without root rights";
    Program p;
    p.open_to_others();
    p.write("in", bytes("a\nb\n"));
    ::chmod(p.path("in").c_str(), 0644);
    ::chmod(p.installation().lib("zark_msg.dat").c_str(), 0);
    e2e::Result r;
    ASSERT_TRUE(ends(p, {"compress", "zarkin=" + p.path("in"), "zarkfile=/dev/null"}, r, drop));
    EXPECT_EQ(r.status, 46);
    EXPECT_TRUE(mentions(r, "zark_msg.dat cannot be read: " + looked_up(p, "zark_msg.dat") + ": " +
                                std::strerror(EACCES) + "\n"))
        << r.err;
    EXPECT_FALSE(mentions(r, "not found")) << r.err;
    ::chmod(p.installation().lib("zark_msg.dat").c_str(), 0644);

    ::chmod(p.installation().lib("zark_def.dat").c_str(), 0);
    ASSERT_TRUE(ends(p, {"compress", "zarkin=" + p.path("in"), "zarkfile=/dev/null", "show=error"}, r, drop));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Can't open defaults file " + looked_up(p, "zark_def.dat") + ": " + std::strerror(EACCES) +
                              "; the built-in defaults are used\n",
                          0),
              0u)
        << r.err;
    ASSERT_TRUE(ends(p, {"-list"}, r, drop));
    EXPECT_EQ(r.status, EACCES);
    ::chmod(p.installation().lib("zark_def.dat").c_str(), 0644);
}

// Every field of the stored record is checked against its range, sizes
// too: a record that holds a value no keyword gives (a zeroed file, a size
// out of range, a name area without its end) is named with the field, and
// the run takes the built-in defaults (show statistics, 4095 records).
TEST(DefaultsFile, EveryFieldIsCheckedSizesToo)
{
    if (system_installation()) GTEST_SKIP() << "zark is installed under /usr";
    Program p;
    p.write("in", e2e::text_lines(30, 3));
    const Bytes shipped = p.installation().get("zark_def.dat");
    struct Case {
        std::string field;  // what the line says
        void (*edit)(Bytes &);
    };
    const std::vector<Case> cases = {
        {"maxrecords holds 0", [](Bytes &b) { std::fill(b.begin(), b.end(), 0); }},
        {"maxrecords holds 0", [](Bytes &b) { put32(b, 40, 0); }},
        {"maxrecords holds 4096", [](Bytes &b) { put32(b, 40, 4096); }},
        {"maxbuffer holds 0", [](Bytes &b) { put32(b, 44, 0); }},
        {"maxbuffer holds 100000", [](Bytes &b) { put32(b, 44, 100000); }},
        {"fixlen holds 2", [](Bytes &b) { put32(b, 24, 2); }},
        {"option holds 7", [](Bytes &b) { put32(b, 32, 7); }},
        {"zarkfile_blksize holds -1", [](Bytes &b) { put32(b, 56, 0xFFFFFFFFu); }},
        {"zarkfile_recformat holds 18", [](Bytes &b) { put32(b, 60, 18); }},
        {"zarkfile_recsize holds 79", [](Bytes &b) { put32(b, 64, 79); }},
        {"zarkfile_delim holds 50331658", [](Bytes &b) { put32(b, 68, 0x0300000A); }},
        {"in_recformat holds 4", [](Bytes &b) { put32(b, 96, 4); }},
        {"in_recsize holds 32761", [](Bytes &b) { put32(b, 100, 32761); }},
        {"out_recformat holds 256", [](Bytes &b) { put32(b, 132, 256); }},
        {"in_user_io holds 2", [](Bytes &b) { put32(b, 116, 2); }},
        {"log_name has no end behind its 3 bytes",
         [](Bytes &b) {
             b[152] = 3;
             std::fill(b.begin() + 153, b.begin() + 153 + 257, 'x');
         }},
        {"pad_given holds 2", [](Bytes &b) { b[1701] = 2; }},
        {"exk20_name has the length 33", [](Bytes &b) { b[1768] = 33; }},
        {"security holds 1 with method 0", [](Bytes &b) { put32(b, 8, 0); put32(b, 2360, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        Bytes damaged = shipped;
        c.edit(damaged);
        p.installation().put("zark_def.dat", damaged);
        const e2e::Result r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=all"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("Defaults file " + looked_up(p, "zark_def.dat") + " is damaged: " + c.field +
                                  "; the built-in defaults are used\n",
                              0),
                  0u)
            << r.err;
        EXPECT_TRUE(mentions(r, "  Records per block .... 4,095\n")) << r.err;
        EXPECT_TRUE(mentions(r, "  Block buffer ......... 65,536 bytes\n")) << r.err;
    }
}

// A translation table that is a FIFO is not read (the read would wait for
// a writer): 192 of the translation table, naming it, as for the other
// files the run reads.
TEST(DataFiles, ATranslationTableThatIsAFifoIsNotRead)
{
    Program p;
    p.write("in", bytes("a\nb\n"));
    ASSERT_EQ(::mkfifo(p.path("table").c_str(), 0644), 0);
    e2e::Result r;
    ASSERT_TRUE(ends(p, {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "translate=table"}, r))
        << "a run waits on the FIFO";
    EXPECT_EQ(r.status, ZK_RC_NOT_REGULAR & 0xFF);
    EXPECT_TRUE(mentions(r, ">>> Not a regular file: table\n")) << r.err;
    EXPECT_FALSE(p.exists("z"));
}

// A message file that cannot give its texts (empty, shorter than its 401
// records, zeroed, or with records that hold no text) is named once, at
// the start; the run goes on with what it has.
TEST(DataFiles, AMessageFileWithoutItsTextsIsNamedOnce)
{
    if (system_installation()) GTEST_SKIP() << "zark is installed under /usr";
    Program p;
    const Bytes shipped = p.installation().get("zark_msg.dat");
    Bytes holed = shipped;
    std::fill(holed.begin() + 31 * 80, holed.begin() + 32 * 80, 0);
    struct Case {
        const char *what;
        Bytes file;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "the file is empty"},
        {"short", Bytes(shipped.begin(), shipped.begin() + 3000), "shorter than 32080 bytes (401 records of 80)"},
        {"zeroed", Bytes(shipped.size(), 0), "no record holds a text (zero bytes)"},
        {"a record zeroed", holed, "message 31 has no text"},
    };
    const std::string said = "zark_msg.dat cannot give its texts: " + looked_up(p, "zark_msg.dat") + ": ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        p.installation().put("zark_msg.dat", c.file);
        const e2e::Result r = p.run({"compress", "zarkin=" + p.path("missing"), "zarkfile=" + p.path("z")});
        EXPECT_EQ(r.status, 31);
        EXPECT_EQ(r.err.rfind(said + c.why + "\n", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find(said, 1), std::string::npos) << r.err;
        // What the file lacks is not shown as an empty text.
        EXPECT_EQ(r.err.find(">>> \n"), std::string::npos) << r.err;
    }
    p.installation().put("zark_msg.dat", shipped);
    const e2e::Result r = p.run({"compress", "zarkin=" + p.path("missing"), "zarkfile=" + p.path("z")});
    EXPECT_EQ(r.err.find("cannot give its texts"), std::string::npos) << r.err;
}

// ---- parameter files ------------------------------------------------------------

// A parameter file that is no regular file is not read (/dev/zero never
// ends, a FIFO waits): 192 of the parameter file, naming it.
TEST(ParameterFile, OnlyARegularFileIsRead)
{
    Program p;
    p.write("in", bytes("a\n"));
    ASSERT_EQ(::mkfifo(p.path("fifo").c_str(), 0644), 0);
    for (const std::string &name : {std::string("/dev/zero"), p.path("fifo")}) {
        e2e::Result r;
        ASSERT_TRUE(ends(p, {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "parfile=" + name,
                             "show=error"},
                         r))
            << name << " is read without end";
        EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_NOT_REGULAR)) << name;
        EXPECT_TRUE(mentions(r, ">>> Not a regular file: ")) << r.err;
        EXPECT_TRUE(mentions(r, name.substr(name.size() > 20 ? name.size() - 20 : 0) + "\n")) << r.err;
        EXPECT_FALSE(p.exists("z"));
    }
}

// A zero byte in a parameter-file line would cut the value before it
// (password=ab<NUL>cd encrypting with "ab"): the line is refused, 190
// naming the file and the line, and nothing is written.
TEST(ParameterFile, ALineWithAZeroByteIsRefused)
{
    Program p;
    p.write("in", bytes("secret data\n"));
    const char lines[] = "compress\nmode=aes ! a comment\npassword=ab\0cd\n";
    p.write("par", bytes(std::string(lines, sizeof lines - 1)));
    const auto r = p.run({"zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "parfile=" + p.path("par"),
                          "show=error"});
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_PARFILE_NUL));
    // The end of the name stays (the final message keeps 79 characters).
    EXPECT_TRUE(mentions(r, ">>> A parameter-file line holds a zero byte: ...")) << r.err;
    EXPECT_TRUE(mentions(r, "/par line 3\n")) << r.err;
    EXPECT_FALSE(p.exists("z"));
}

// ---- names on the command line ------------------------------------------------

// A list element is a name as written: its blanks are kept, so no other
// file is read or overwritten.
TEST(CommandLine, AListElementKeepsItsBlanks)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("a b.txt", bytes("with blank\n"));
    p.write("ab.txt", bytes("without blank\n"));
    p.write("b.txt", bytes("bee\n"));
    auto r = p.run({"compress", "zarkin=a b.txt,b.txt", "zarkfile=[.txt=.zrk]", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.exists("a b.zrk"));
    EXPECT_FALSE(p.exists("ab.zrk"));
    ASSERT_EQ(p.run({"compress", "zarkin=b.txt", "zarkfile=c.zrk", "show=error"}).status, 0);
    p.write("my.txt", bytes("not to be overwritten\n"));
    r = p.run({"decompress", "zarkfile=a b.zrk,c.zrk", "zarkout=m y.txt,c.out", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("m y.txt") == bytes("with blank\n"));
    EXPECT_TRUE(p.read("my.txt") == bytes("not to be overwritten\n"));
    EXPECT_TRUE(p.read("c.out") == bytes("bee\n"));
}

// A value that is one parenthesised list already (the README's list form)
// is taken as it stands, not wrapped again.
TEST(CommandLine, AParenthesisedListIsTakenAsItStands)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("a.txt", bytes("aaa\n"));
    p.write("b.txt", bytes("bbb\n"));
    const auto r = p.run({"compress", "zarkin=(a.txt,b.txt)", "zarkfile=[.txt=.zrk]", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(p.run({"decompress", "zarkfile=(a.zrk,b.zrk)", "zarkout=(a.out,b.out)", "show=error"}).status, 0);
    EXPECT_TRUE(p.read("a.out") == bytes("aaa\n"));
    EXPECT_TRUE(p.read("b.out") == bytes("bbb\n"));
}

// An input reached through a link whose real path is longer than a
// ZARKFILE stores: 96 naming the input (not 39, an output name).
TEST(CommandLine, AnInputWhoseRealPathIsTooLongIs96)
{
    Program p;
    std::string deep = "d";
    p.mkdir(deep);
    for (int i = 0; i < 3; ++i) {
        deep += "/" + std::string(90, static_cast<char>('e' + i));
        p.mkdir(deep);
    }
    const std::string file = deep + "/file.txt";
    p.write(file, bytes("deep\n"));
    ASSERT_EQ(::symlink(p.path(file).c_str(), p.path("link.txt").c_str()), 0);
    char real[4096];
    ASSERT_NE(::realpath(p.path(file).c_str(), real), nullptr);
    ASSERT_GT(std::strlen(real), 255u);
    const auto r = p.run({"compress", "zarkin=" + p.path("link.txt"), "zarkfile=" + p.path("z"), "show=error"});
    EXPECT_EQ(r.status, 96);
    EXPECT_TRUE(mentions(r, "  Input file ........... " + std::string(real) + "\n")) << r.err;
    EXPECT_TRUE(mentions(r, ">>> File list cannot be expanded: full name over 255 characters: ...")) << r.err;
    EXPECT_FALSE(mentions(r, "Output name")) << r.err;
    EXPECT_FALSE(p.exists("z"));
}

// ---- runs without file headers ----------------------------------------------

// An empty input with header=no makes a ZARKFILE that restores an empty
// file, with every method (it used to end with the record interface's
// refusal 410, "Unknown Error").
TEST(WithoutHeaders, AnEmptyInputRestoresAnEmptyFile)
{
    Program p;
    p.write("empty", Bytes{});
    for (const char *mode : {"cx8", "cx7", "vr8", "adc"}) {
        for (const char *headers : {"header=no", "attributes=none"}) {
            ::unlink(p.path("z").c_str());
            ::unlink(p.path("out").c_str());
            auto r = p.run({"compress", "zarkin=" + p.path("empty"), "zarkfile=" + p.path("z"),
                            std::string("mode=") + mode, headers, "show=error"});
            ASSERT_EQ(r.status, 0) << mode << " " << headers << r.err;
            r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=error"});
            ASSERT_EQ(r.status, 0) << mode << " " << headers << r.err;
            ASSERT_TRUE(p.exists("out")) << mode;
            EXPECT_TRUE(p.read("out").empty()) << mode;
        }
    }
    // An empty input among others.
    p.write("one", bytes("one\n"));
    auto r = p.run({"compress", "zarkin=" + p.path("empty") + "," + p.path("one"), "zarkfile=" + p.path("z"),
                    "header=no", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("out") == bytes("one\n"));
}

// Members with sections need their headers: a password, an encrypting
// mode, a key-management exit or ndc with header=no is refused at the
// merge (193, naming what needs them), before anything is written.
TEST(WithoutHeaders, WhatNeedsHeadersIsRefused)
{
    Program p;
    p.write("in", bytes("data\n"));
    struct Case {
        std::vector<std::string> args;
        const char *named;
    };
    const std::vector<Case> cases = {
        {{"password=secret"}, "password="},
        {{"mode=aes", "password=secret"}, "password="},
        {{"mode=zarkenc", "kmexit=f(lib)"}, "kmexit="},
        {{"kmexit=f(lib)"}, "kmexit="},
        {{"ndc"}, "ndc"},
    };
    for (const Case &c : cases) {
        for (const char *headers : {"header=no", "attributes=none"}) {
            std::vector<std::string> args = {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), headers,
                                             "show=error"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto r = p.run(args);
            EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_NEEDS_HEADERS)) << c.named;
            EXPECT_EQ(r.err, std::string("\n>>> ") + c.named +
                                 " needs file headers: header=no or attributes=none cannot be used\n\n")
                << c.named;
            EXPECT_FALSE(p.exists("z"));
        }
    }
}

// ---- outrecdelim= with asn1_stream ------------------------------------------

// asn1_stream is a text output: a given outrecdelim= ends its records, and
// the run does not say that the delimiter is not used.
TEST(OutputDelimiter, AppliesToAnAsn1StreamOutput)
{
    Program p;
    p.write("in.ber", Bytes{0x04, 0x03, 'a', 'b', 'c', 0x04, 0x02, 'd', 'e'});
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.ber"), "zarkfile=" + p.path("z"), "inrecformat=asn1",
                     "show=error"})
                  .status,
              0);
    const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"),
                          "outrecformat=asn1_stream", "outrecdelim=0d", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("out") == (Bytes{0x04, 0x03, 'a', 'b', 'c', 0x0D, 0x04, 0x02, 'd', 'e', 0x0D}));
    EXPECT_FALSE(mentions(r, "outrecdelim")) << r.err;
}
