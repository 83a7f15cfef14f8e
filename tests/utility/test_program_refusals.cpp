// What the final message of a refused run says, end to end: the file (and
// the value) it concerns and the cause, and nothing that did not happen.
// A read of the ZARKFILE that fails is named in every loop, also while a
// member is passed over (the read fault comes from the preloaded wrapper
// tests/utility/shlib_zkfault.c); names refused with 39 or 96 name the
// name or rule; outpath= naming a file is "Not a directory"; a file with
// sections that lost only its final trailer says so; the defaults command
// says why it refuses a value; a password read as the quoted form says
// how it is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

std::string text_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The final message of a run's standard error (the text after ">>> ").
std::string final_line(const std::string &err)
{
    const std::size_t at = err.rfind(">>> ");
    if (at == std::string::npos) return {};
    const std::size_t from = at + 4;
    return err.substr(from, err.find('\n', from) - from);
}

struct Outcome {
    int status = -1;
    std::string err;
};

// A run in p's directory with the environment env added.
Outcome run_with(const Program &p, std::vector<std::string> args, std::vector<std::string> env, int in = -1)
{
    e2e::Child run(e2e::ChildSpec{std::move(args), p.dir(), in, p.path("zark.out"), p.path("zark.err"),
                                  std::move(env), {}, false});
    Outcome o;
    if (!run.started()) return o;
    const int status = run.wait();
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    o.err = text_of(p.read("zark.err"));
    return o;
}

// The environment that preloads the fault wrapper: reads of the file whose
// path ends in name fail with EIO from its read number at on.
std::vector<std::string> read_fault(const std::string &name, int at)
{
    return e2e::preloaded("zkfault.so", {"ZK_FAULT_READ=" + name, "ZK_FAULT_READ_AT=" + std::to_string(at)});
}

// A ZARKFILE of two members of incompressible text, each over several of
// the reader's 64 KiB reads, so that a read fails inside the first member,
// inside the second or while either is passed over.
TEST(ProgramRefusals, AReadErrorNamesTheZarkfileInEveryLoop)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    for (const char *name : {"a.txt", "b.txt"}) {
        Bytes text;
        const Bytes noise = e2e::binary_bytes(150000, name[0]);
        static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        for (std::size_t i = 0; i < noise.size(); ++i) {
            text.push_back(static_cast<uint8_t>(kDigits[noise[i] % 36]));
            if (i % 60 == 59) text.push_back('\n');
        }
        p.write(name, text);
    }
    ASSERT_EQ(p.run({"compress", "zarkin=(a.txt,b.txt)", "zarkfile=ab.zrk", "show=none"}).status, 0);
    p.mkdir("o");
    const std::string words = "Input/output error: ";
    const std::string want = p.path("ab.zrk");
    for (const std::string out : {"one.txt", "[a.txt]", "[b.txt]", "[*.txt]", "[]"}) {
        // Reads of 64 KiB: the first is the probe's, the second begins the
        // file again (its first header), the third and the fourth lie
        // further on, in a member read or passed over.
        for (const int at : {2, 3, 4}) {
            SCOPED_TRACE(out + " read " + std::to_string(at));
            std::vector<std::string> args{"decompress", "zarkfile=ab.zrk", "zarkout=" + out, "show=error"};
            if (out != "one.txt") args.push_back("outpath=o");
            const Outcome o = run_with(p, args, read_fault("/ab.zrk", at));
            EXPECT_EQ(o.status, EIO) << o.err;
            EXPECT_TRUE(e2e::names_file(final_line(o.err), words, want)) << o.err;
        }
    }
}

// A write to standard output that fails says why, whatever the output's
// format: text lines (99, in the words of that code) and the others (the
// system error, naming standard output) alike; a full device, and a pipe
// whose reader has gone while SIGPIPE is ignored.
TEST(ProgramRefusals, AFailedWriteToStandardOutputSaysWhy)
{
    Program p;
    p.write("in.txt", e2e::text_lines(20000, 40));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int text_status;     // status when text lines fail
        const char *said;    // the final line, less the system's words
    };
    const Case cases[] = {
        {{"decompress", "zarkfile=a.zrk", "show=error"}, 99, "Writing text to standard output failed: "},
        {{"decompress", "zarkfile=a.zrk", "outrecformat=variable", "show=error"}, 0, ""},
        {{"compress", "zarkin=in.txt", "show=error"}, 0, ""},
    };
    struct Error {
        int number;
        bool pipe;  // else /dev/full
    };
    for (const Error e : {Error{ENOSPC, false}, Error{EPIPE, true}}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.args.front() + " " + c.args[c.args.size() - 2] + (e.pipe ? " into a pipe" : " /dev/full"));
            int fds[2] = {-1, -1};
            if (e.pipe) {
                ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
                ::close(fds[0]);
            } else {
                fds[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
                ASSERT_GE(fds[1], 0);
            }
            e2e::ChildDescriptors placed;
            placed.placed = {{1, fds[1]}};
            e2e::Child run(e2e::ChildSpec{c.args, p.dir(), -1, p.path("zark.out"), p.path("zark.err"), {},
                                          {SIGPIPE}, false},
                           placed);
            ::close(fds[1]);
            ASSERT_TRUE(run.started());
            const int status = run.wait();
            const std::string err = text_of(p.read("zark.err"));
            ASSERT_TRUE(WIFEXITED(status)) << status << err;
            const std::string words = std::strerror(e.number);
            if (c.text_status != 0) {
                EXPECT_EQ(WEXITSTATUS(status), c.text_status) << err;
                EXPECT_EQ(final_line(err), c.said + words) << err;
            } else {
                EXPECT_EQ(WEXITSTATUS(status), e.number) << err;
                EXPECT_EQ(final_line(err), words + ": (stdout)") << err;
            }
        }
    }
}

// Each name refused names what it refuses: 96 for a ZARKFILE (to write)
// whose name a reader could not take, 39 for the others, each with the
// name or rule and what is wrong with it; outpath= naming a regular file
// is the system's "Not a directory", naming it.
TEST(ProgramRefusals, RefusedNamesAreNamed)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("t.txt", fiotest::bytes("one\ntwo\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=t.txt", "zarkfile=t.zrk", "show=none"}).status, 0);
    ASSERT_EQ(p.run({"compress", "zarkin=t.txt", "zarkfile=common.zrk", "attributes=common", "show=none"}).status, 0);
    const std::string longest(260, 'n');
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"compress", "zarkin=t.txt", "zarkfile=" + longest + ".zrk"}, 96,
         "File list cannot be expanded: full name over 255 characters: ...nnnnnnnnnnn.zrk"},
        {{"compress", "zarkin=t.txt", "zarkfile=[.txt=" + std::string(250, 'z') + "]"}, 96,
         "File list cannot be expanded: full name over 255 characters: ...zzzzzzzzzzzzzzz"},
        {{"decompress", "zarkfile=t.zrk", "zarkout=" + longest}, 39,
         "Name longer than 255 characters: ...nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {{"compress", "zarkin=t.txt", "zarkfile=[.txt=.zrk"}, 39, "Output rule not valid here: [.txt=.zrk"},
        {{"compress", "zarkin=t.txt", "zarkfile=[*]"}, 39, "Output rule not valid here: [*]"},
        {{"decompress", "zarkfile=common.zrk", "zarkout=[]"}, 39, "No usable stored name for [] in common.zrk"},
        {{"compress", "zarkin=t.txt", "zarkfile=t2.zrk", "log=" + longest}, 39,
         "Name longer than 255 characters: ...nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {{"decompress", "zarkfile=t.zrk", "zarkout=[]", "outpath=t.txt"}, ENOTDIR, "Not a directory: t.txt"},
        {{"decompress", "zarkfile=t.zrk", "zarkout=[]", "outpath=t.txt/x"}, ENOTDIR, "Not a directory: t.txt/x"},
        {{"decompress", "zarkfile=t.zrk", "zarkout=[]", "outpath=none"}, 31, "Not found: none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.push_back("show=error");
        const e2e::Result r = p.run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(final_line(r.err), c.said) << r.err;
    }

    // An input named by a pipe (here standard input's name while it is
    // one): 39 naming it; a named FIFO is a path to a file and is read (the
// run waits for its writer).
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "one\n", 4), 4);
    ::close(fds[1]);
    const Outcome piped = run_with(p, {"compress", "zarkin=/dev/stdin", "zarkfile=p.zrk", "show=error"}, {}, fds[0]);
    ::close(fds[0]);
    EXPECT_EQ(piped.status, 39) << piped.err;
    EXPECT_EQ(final_line(piped.err).rfind("Input is a pipe (give it as stdin): /", 0), 0u) << piped.err;
    EXPECT_FALSE(p.exists("p.zrk"));

    ASSERT_EQ(::mkfifo(p.path("fifo").c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(p.path("fifo").c_str(), O_WRONLY);
        if (fd < 0) return;
        EXPECT_EQ(::write(fd, "one\ntwo\n", 8), 8);
        ::close(fd);
    });
    const e2e::Result fifo = p.run({"compress", "zarkin=fifo", "zarkfile=f.zrk", "show=error"});
    // A run that never opened the FIFO leaves the writer waiting for a
    // reader: one opened here lets it end.
    const int release = ::open(p.path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (release >= 0) ::close(release);
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(p.run({"decompress", "zarkfile=f.zrk", "zarkout=f.txt", "show=error"}).status, 0);
    EXPECT_TRUE(p.read("f.txt") == fiotest::bytes("one\ntwo\n"));
}

// A file with sections (aes) whose final trailer alone is dropped ends
// behind a member's section trailer: the final message says that the
// final trailer is missing, not the section trailer; without the section
// trailer too it says that one.
TEST(ProgramRefusals, AMissingFinalTrailerIsToldApart)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("t.txt", e2e::text_lines(200, 3));
    ASSERT_EQ(p.run({"compress", "zarkin=t.txt", "zarkfile=s.zrk", "mode=aes", "password=secret", "show=none"})
                  .status,
              0);
    const std::vector<Bytes> records = e2e::zarkfile_records(p.read("s.zrk"));
    ASSERT_GE(records.size(), 3u);
    struct Case {
        std::size_t dropped;  // records dropped at the end
        const char *said;
    };
    for (const Case &c : {Case{1, "ZARKFILE ends behind a section trailer: its final trailer is missing"},
                          Case{2, "ZARKFILE ends inside a member (its section trailer is missing)"}}) {
        SCOPED_TRACE(c.dropped);
        Bytes cut;
        for (std::size_t i = 0; i + c.dropped < records.size(); ++i) cut.insert(cut.end(), records[i].begin(), records[i].end());
        p.write("cut.zrk", cut);
        for (const std::string out : {"o.txt", "[]"}) {
            const e2e::Result r = p.run({"decompress", "zarkfile=cut.zrk", "zarkout=" + out, "password=secret",
                                         "show=error"});
            EXPECT_EQ(r.status, 97) << r.err;
            EXPECT_EQ(final_line(r.err), c.said) << r.err;
        }
    }
}

// The defaults command names a value it refuses and why, as a run does;
// the stored defaults stay as they were.
TEST(ProgramRefusals, TheDefaultsCommandSaysWhy)
{
    Program p;
    const Bytes before = fiotest::read_file(p.installation().dir() + "/lib/zark_def.dat");
    struct Case {
        const char *text;
        int status;
        const char *said;
    };
    for (const Case &c : {
             Case{"maxrecords=5000", 82, "Error setting default maxrecords=5000: 1 to 4095 records a block"},
             Case{"mode=cx8,maxrecords=0", 82, "Error setting default maxrecords=0: 1 to 4095 records a block"},
             Case{"recsize=10", 25, "Error setting default recsize=10: a number, 80 to 32760"},
             Case{"inrecsize=40000", 25, "Error setting default inrecsize=40000: a number, at most 32760"},
             Case{"pad_char=zz", 82, "Error setting default pad_char=zz: two hex digits"},
             Case{"inrecdelim=0g", 82, "Error setting default inrecdelim=0g: 2 or 4 hex digits"},
             Case{"ascii_ebcdic=4x:c1", 82, "Error setting default ascii_ebcdic=4x:c1: XX:YY, two hex digits each"},
         }) {
        SCOPED_TRACE(c.text);
        const e2e::Result r = p.run({std::string("-def=") + c.text});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, std::string(c.said) + "\n");
    }
    EXPECT_TRUE(fiotest::read_file(p.installation().dir() + "/lib/zark_def.dat") == before);
}

// A value or keyword refused is named as typed (keyword and value, case and
// abbreviation kept), never with a character the user did not type (the
// parentheses the command-line front puts around a list), in a run, from
// a parameter file and in the defaults command; a run that finds no user
// I/O module prints no message number that is none.
TEST(ProgramRefusals, ValuesAreNamedAsTyped)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("a.txt", fiotest::bytes("one\ntwo\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=a.txt", "zarkfile=a.zrk", "show=none"}).status, 0);
    p.write("pf", fiotest::bytes("inrecdelim=zz\n"));
    p.write("pf2", fiotest::bytes("compress\nShow=all\n"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *said;  // the final message
    };
    const std::vector<std::string> komp = {"compress", "zarkin=a.txt", "zarkfile=c.zrk"};
    const std::vector<std::string> deko = {"decompress", "zarkfile=a.zrk", "zarkout=o.txt"};
    const auto with = [](std::vector<std::string> args, const std::string &more) {
        args.push_back(more);
        return args;
    };
    const Case cases[] = {
        {with(komp, "inrecdelim=zz"), 82, "Value not valid: inrecdelim=zz"},
        {with(deko, "outrecdelim=q"), 82, "Value not valid: outrecdelim=q"},
        {with(komp, "inrecdelim=0d0a0d"), 82, "Value not valid: inrecdelim=0d0a0d"},
        {with(komp, "IRDELIM=0D0A0D"), 82, "Value not valid: IRDELIM=0D0A0D"},
        {with(komp, "recdelim=0d0"), 82, "Value not valid: recdelim=0d0"},
        {with(komp, "pad=zz"), 82, "Value not valid: pad=zz"},
        {with(komp, "maxbuffer=99999999999999999999"), 82, "Value not valid: maxbuffer=99999999999999999999"},
        {with(komp, "show=bogus"), 82, "Value not valid: show=bogus"},
        {with(komp, "inrecformat=bogus"), 82, "Value not valid: inrecformat=bogus"},
        {with(komp, "InRecF=Bogus"), 82, "Value not valid: InRecF=Bogus"},
        {with(komp, "mode=foo"), 82, "Value not valid: mode=foo"},
        {with(deko, "option=cut,suppress"), 82, "Value not valid: option=cut,suppress"},
        {with(deko, "exd10=exk10"), 104, "Given twice or conflicting: exd10=exk10"},
        {with(with(komp, "show=all"), "show=none"), 104, "Given twice or conflicting: show=none"},
        {with(komp, "Bogus=1"), 81, "Unknown keyword: Bogus"},
        {with(komp, "parfile=pf"), 82, "Value not valid: inrecdelim=zz"},
        {{"zarkin=a.txt", "zarkfile=c.zrk", "parfile=pf2"}, 90, "Not valid here: Show=all"},
        {with(deko, "user_io"), 255, "Not possible (-1): no memory, a handle not valid, or the call refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        const e2e::Result r = p.run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(final_line(r.err), c.said) << r.err;
        EXPECT_EQ(r.err.find("Meldung"), std::string::npos) << r.err;
    }

    const Bytes before = fiotest::read_file(p.installation().dir() + "/lib/zark_def.dat");
    struct Dflt {
        const char *text;
        int status;
        const char *said;
    };
    for (const Dflt &d : {
             Dflt{"mode=foo", 82, "Error setting default mode=foo: value not valid"},
             Dflt{"show=bogus", 82, "Error setting default show=bogus: value not valid"},
             Dflt{"inrecformat=bogus", 82, "Error setting default inrecformat=bogus: value not valid"},
             Dflt{"show=all,SHOW=none", 104, "Error setting default SHOW=none: given twice or conflicting"},
             Dflt{"password=secret,Bogus", 81, "Error setting default Bogus: unknown keyword"},
             Dflt{"ird=0g", 82, "Error setting default ird=0g: 2 or 4 hex digits"},
         }) {
        SCOPED_TRACE(d.text);
        const e2e::Result r = p.run({std::string("-def=") + d.text});
        EXPECT_EQ(r.status, d.status) << r.err;
        EXPECT_EQ(r.err, std::string(d.said) + "\n");
    }
    EXPECT_TRUE(fiotest::read_file(p.installation().dir() + "/lib/zark_def.dat") == before);
}

// A password whose second character is an apostrophe is read as the
// quoted form X'hex digits': another prefix is 80, a malformed one 29,
// both saying how it is written; the quoted form and other texts work.
TEST(ProgramRefusals, QuotedPasswords)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("t.txt", fiotest::bytes("one\ntwo\n"));
    struct Case {
        const char *password;
        int status;
    };
    for (const Case &c : {Case{"a'b'", 80}, Case{"a'bc", 29}, Case{"X'4'", 29}, Case{"x'4g'", 29},
                          Case{"X'41'", 0}, Case{"ab'", 0}, Case{"'ab'", 0}}) {
        SCOPED_TRACE(c.password);
        const e2e::Result r = p.run({"compress", "zarkin=t.txt", "zarkfile=pw.zrk", "mode=aes",
                                     std::string("password=") + c.password, "show=error"});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(final_line(r.err), "A password in quotes is written X'hex digits'") << r.err;
        } else {
            const e2e::Result back = p.run({"decompress", "zarkfile=pw.zrk", "zarkout=back.txt",
                                            std::string("password=") + c.password, "show=error"});
            EXPECT_EQ(back.status, 0) << back.err;
            EXPECT_TRUE(p.read("back.txt") == p.read("t.txt"));
        }
    }
}

}  // namespace
