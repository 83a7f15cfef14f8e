// What a run of the program zark ends with, end to end: a record that
// cannot be taken whole stops the run with an error status and a message
// that names it (cut takes a record that is merely too long, with the
// warning 1), an empty key is refused before anything is written,
// compressed data never goes to a terminal, the shipped defaults compress,
// cx7 works with them, and the record formats var_ascii (any digit zone)
// and asn1_blk go in and out of the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ber_trees.h"
#include "dtaus_records.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

Bytes repeated(std::size_t n, char c) { return Bytes(n, static_cast<uint8_t>(c)); }

using e2e::mentions;

// Text lines (each ended by LF) as variable records.
Bytes variable_lines(const Bytes &text)
{
    Bytes out;
    auto begin = text.begin();
    for (auto it = text.begin(); it != text.end(); ++it) {
        if (*it != '\n') continue;
        const auto n = static_cast<std::size_t>(it - begin) + 2;
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), begin, it);
        begin = it + 1;
    }
    return out;
}

// ---- text lines longer than the record buffer ----------------------------

// A text line of 40,000 bytes (the reader delivers 32,767 bytes of a line):
// alone in its file, between other lines, and from standard input.
TEST(LongTextLine, StopsTheRunWithoutCutAndIsCutWithCut)
{
    Program p;
    const Bytes line = repeated(40000, 'x');
    const Bytes cut_line = repeated(32767, 'x');
    struct Case {
        const char *name;
        Bytes file;
        Bytes restored_with_cut;
        const char *line_no;  // named in the final message
        bool from_stdin;
    };
    const std::vector<Case> cases = {
        {"alone", fiotest::concat({line, fiotest::bytes("\n")}), fiotest::concat({cut_line, fiotest::bytes("\n")}),
         "Line 1 ", false},
        {"alone, no line end", line, fiotest::concat({cut_line, fiotest::bytes("\n")}), "Line 1 ", false},
        {"between lines", fiotest::concat({fiotest::bytes("a\n"), line, fiotest::bytes("\nb\n")}),
         fiotest::concat({fiotest::bytes("a\n"), cut_line, fiotest::bytes("\nb\n")}), "Line 2 ", false},
        {"standard input", fiotest::concat({fiotest::bytes("a\n"), line, fiotest::bytes("\nb\n")}),
         fiotest::concat({fiotest::bytes("a\n"), cut_line, fiotest::bytes("\nb\n")}), "Line 2 ", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.write("in", c.file);
        const std::string zf = p.path("z");
        std::vector<std::string> args = {"compress", "show=error"};
        if (c.from_stdin) {
            args.push_back("zarkfile=" + zf);
        } else {
            args.push_back("zarkin=" + p.path("in"));
            args.push_back("zarkfile=" + zf);
        }
        const std::string in = c.from_stdin ? p.path("in") : "";
        auto r = p.run(args, in);
        EXPECT_EQ(r.status, 98);
        EXPECT_TRUE(mentions(r, c.line_no)) << r.err;
        EXPECT_TRUE(mentions(r, "inrecformat=undefined")) << r.err;
        EXPECT_FALSE(p.exists("z"));

        args.push_back("cut");
        r = p.run(args, in);
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_TRUE(p.exists("z"));
        // The line cut to 32767 bytes is stored whole: as variable records
        // it comes back as it was stored; as a text line (32766 bytes at
        // most) it is cut again with cut, and refused without.
        ::unlink(p.path("out").c_str());
        r = p.run({"decompress", "zarkfile=" + zf, "zarkout=" + p.path("out.var"), "outrecformat=variable",
                   "show=error"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(p.read("out.var") == variable_lines(c.restored_with_cut));
        r = p.run({"decompress", "zarkfile=" + zf, "zarkout=" + p.path("out"), "show=error"});
        EXPECT_EQ(r.status, 35) << r.err;
        EXPECT_FALSE(p.exists("out"));
        r = p.run({"decompress", "zarkfile=" + zf, "zarkout=" + p.path("out"), "cut", "show=error"});
        EXPECT_EQ(r.status, 1) << r.err;
        Bytes recut = c.restored_with_cut;
        const auto at = std::search(recut.begin(), recut.end(), cut_line.begin(), cut_line.end());
        ASSERT_NE(at, recut.end());
        recut.erase(at);
        EXPECT_TRUE(p.read("out") == recut);
        ::unlink(zf.c_str());
    }
}

// A zero byte in a text line is binary data: the run stops (cut does not
// take it), also when the line is the last one of the file.
TEST(LongTextLine, ZeroByteStopsTheRunAlsoInTheLastLine)
{
    Program p;
    for (const std::string &tail : {std::string("b\0c\n", 4), std::string("b\0c", 3)}) {
        p.write("in", fiotest::concat({fiotest::bytes("a\n"), fiotest::bytes(tail)}));
        for (const char *cut : {"nocut", "cut"}) {
            const auto r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), cut, "show=error"});
            EXPECT_EQ(r.status, 98) << cut;
            EXPECT_TRUE(mentions(r, "Line 2 ")) << r.err;
            EXPECT_FALSE(p.exists("z"));
        }
    }
}

// The last line without line end is used whole and warned with 105, from a
// file and from standard input.
TEST(LongTextLine, LastLineWithoutLineEndIsAWarning)
{
    Program p;
    p.write("in", fiotest::bytes("abc\ndef"));
    for (const bool from_stdin : {false, true}) {
        std::vector<std::string> args = {"compress", "zarkfile=" + p.path("z"), "show=none"};
        if (!from_stdin) args.push_back("zarkin=" + p.path("in"));
        EXPECT_EQ(p.run(args, from_stdin ? p.path("in") : "").status, 105) << from_stdin;
        EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=none"}).status,
                  0);
        EXPECT_TRUE(p.read("out") == fiotest::bytes("abc\ndef\n")) << from_stdin;
    }
}

// ---- records that end early or are too long ------------------------------

Bytes variable_record(const Bytes &data)
{
    const std::size_t len = data.size() + 2;
    return fiotest::concat({{static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)}, data});
}

TEST(InputRecords, EndingEarlyOrTooLongStopTheRunAndNameTheRecord)
{
    Program p;
    const Bytes two = fiotest::concat({variable_record(fiotest::bytes("first")), variable_record(repeated(100, 'r'))});
    struct Case {
        const char *name;
        Bytes file;
        std::vector<std::string> format;
        int status;
        const char *said;
    };
    constexpr int kEndsEarly = ztest::exit_status(ZK_RC_ENDS_EARLY);
    const std::vector<Case> cases = {
        // The second prefix says 102 bytes, the file holds 40 of them.
        {"variable cut short", Bytes(two.begin(), two.begin() + 7 + 2 + 40), {"inrecformat=variable"}, kEndsEarly,
         ">>> Input record 2 (variable) is cut short by the end of the file"},
        // Only the first byte of the second prefix.
        {"variable prefix cut short", Bytes(two.begin(), two.begin() + 7 + 1), {"inrecformat=variable"}, kEndsEarly,
         ">>> Input record 2 (variable) is cut short by the end of the file"},
        {"fix of a wrong size", repeated(250, 'f'), {"inrecformat=fix", "inrecsize=100"}, kEndsEarly,
         ">>> Input record 3 (fix) is cut short by the end of the file"},
        {"variable record over 32768 bytes",
         fiotest::concat({variable_record(fiotest::bytes("a")), variable_record(repeated(40000, 'v'))}),
         {"inrecformat=variable"}, ztest::exit_status(ZK_RC_RECORD_TOO_LONG), "Record 2 is over 32768 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.write("in", c.file);
        std::vector<std::string> args = {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"),
                                         "show=error"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        auto r = p.run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(mentions(r, c.said)) << r.err;
        EXPECT_FALSE(p.exists("z"));
        // cut takes only a record that is too long, never one cut short.
        args.push_back("cut");
        r = p.run(args);
        if (c.status == ztest::exit_status(ZK_RC_RECORD_TOO_LONG)) {
            EXPECT_EQ(r.status, 1) << r.err;
            ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=none"})
                          .status,
                      0);
            EXPECT_TRUE(p.read("out") == fiotest::concat({variable_record(fiotest::bytes("a")),
                                                          variable_record(repeated(32768, 'v'))}));
            ::unlink(p.path("z").c_str());
        } else {
            EXPECT_EQ(r.status, c.status);
            EXPECT_FALSE(p.exists("z"));
        }
    }
}

// A record the output format would cut stops a decompression without cut
// (212; the final message names the record and the record size, a line
// the output file) and is cut with it (1).
TEST(InputRecords, OutputFormatThatWouldCutARecord)
{
    Program p;
    p.write("in", fiotest::bytes("short\n" + std::string(150, 'L') + "\nend\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"}).status, 0);
    auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "outrecformat=fix",
                    "outrecsize=100", "show=error"});
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_OUTPUT_CUT));
    EXPECT_TRUE(mentions(r, ">>> Record 2 (fix, 100 bytes) does not fit the output format: cut cuts it")) << r.err;
    EXPECT_TRUE(mentions(r, "Output file .......... " + p.path("out"))) << r.err;
    r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "outrecformat=fix",
               "outrecsize=100", "cut", "show=error"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(p.read("out").size(), 300u);
}

// ---- empty keys -----------------------------------------------------------

TEST(EmptyKeys, AnEmptyPasswordIsRefusedBeforeAnythingIsWritten)
{
    Program p;
    p.write("in", e2e::text_lines(200, 3));
    for (const std::string mode : {"aes", "zarkenc", "adc"}) {
        const auto r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=" + mode,
                              "password="});
        EXPECT_EQ(r.status, 29) << mode;
        EXPECT_TRUE(mentions(r, "password is empty")) << r.err;
        EXPECT_FALSE(mentions(r, "Unknown Error")) << r.err;
        EXPECT_FALSE(p.exists("z")) << mode;
    }
}

// ---- terminals -------------------------------------------------------------

// A pseudo-terminal whose slave is the program's standard output.
class Terminal {
public:
    Terminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char *name = ::ptsname(master_);
        if (name != nullptr) slave_ = name;
    }
    ~Terminal()
    {
        if (master_ >= 0) ::close(master_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool ok() const { return !slave_.empty(); }

    // Runs the program with the terminal as its standard output (standard
    // input from in or /dev/null); its exit status, what it wrote to the
    // terminal, and its standard error.
    struct Outcome {
        int status = -1;
        std::string shown;
        std::string err;
    };
    Outcome run(const Program &p, const std::vector<std::string> &args, const std::string &in = "") const
    {
        Outcome o;
        const std::string err_path = p.path("terminal.err");
        pid_t pid = 0;
        if (!ztest::spawn_zark(args, in, slave_, O_NOCTTY, err_path, pid)) return o;
        // Read the terminal while the program runs, so that it never waits
        // for room.
        char buf[4096];
        int status = 0;
        for (;;) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) == 1 && (pfd.revents & POLLIN) != 0) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) o.shown.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
        }
        pollfd pfd{master_, POLLIN, 0};
        while (::poll(&pfd, 1, 50) == 1 && (pfd.revents & POLLIN) != 0) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            o.shown.append(buf, static_cast<std::size_t>(n));
        }
        if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
        const Bytes err = p.read("terminal.err");
        o.err.assign(err.begin(), err.end());
        return o;
    }

private:
    int master_ = -1;
    std::string slave_;
};

TEST(Terminal, CompressedDataIsNotWrittenToATerminal)
{
    Program p;
    Terminal t;
    ASSERT_TRUE(t.ok());
    p.write("in", fiotest::bytes("hello terminal\n"));
    auto r = t.run(p, {"compress", "zarkin=" + p.path("in"), "show=error"});
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_TERMINAL));
    EXPECT_NE(r.err.find(">>> Compressed data is not written to a terminal"), std::string::npos) << r.err;
    EXPECT_EQ(r.shown, "");
    // zark without arguments compresses standard input to standard output.
    r = t.run(p, {}, p.path("in"));
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_TERMINAL));
    EXPECT_EQ(r.shown, "");

    // Decompression to a terminal stays allowed.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"}).status, 0);
    r = t.run(p, {"decompress", "zarkfile=" + p.path("z"), "show=none"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.shown.find("hello terminal"), std::string::npos) << r.shown;
    // cx7's framing is printable, but its blocks carry the input's bytes as
    // they are: an escape sequence in the input would reach the terminal.
    p.write("evil", fiotest::bytes("title \033]0;PWNED\007 end\n"));
    r = t.run(p, {"compress", "zarkin=" + p.path("evil"), "mode=cx7", "show=error"});
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_TERMINAL));
    EXPECT_NE(r.err.find(">>> Compressed data is not written to a terminal"), std::string::npos) << r.err;
    EXPECT_EQ(r.shown, "");
}

// ---- the shipped defaults ---------------------------------------------------

TEST(ShippedDefaults, TheFirstCommandCompressesText)
{
    Program p;
    p.write("text", e2e::text_lines(30000, 11));
    const auto r = p.run({"compress", "zarkin=" + p.path("text"), "zarkfile=" + p.path("z")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(p.read("z").size() * 3, p.read("text").size());
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out")}).status, 0);
    EXPECT_TRUE(p.read("out") == p.read("text"));
}

TEST(ShippedDefaults, Cx7WorksOrSaysWhatToGive)
{
    Program p;
    p.write("text", e2e::text_lines(3000, 5));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("text"), "zarkfile=" + p.path("z"), "mode=cx7", "show=error"})
                  .status,
              0);
    // The printable encoding: text lines of at most 4095 bytes.
    const Bytes z = p.read("z");
    for (const uint8_t b : z) EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << int(b);
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=error"}).status, 0);
    EXPECT_TRUE(p.read("out") == p.read("text"));

    // A ZARKFILE format or size given that cx7 cannot write (the other
    // from the stored defaults: variable records of 32760 bytes): what to
    // give, and what it took.
    const struct {
        const char *given;
        const char *took;
    } cases[] = {{"recsize=4095", "variable, 4095"},
                 {"recformat=variable", "variable, 32760"},
                 {"recformat=stream", "stream, 32760"},
                 {"recformat=undefined", "undefined, 32760"}};
    for (const auto &c : cases) {
        const auto r = p.run({"compress", "zarkin=" + p.path("text"), "zarkfile=" + p.path("y"), "mode=cx7",
                              "show=error", c.given});
        EXPECT_EQ(r.status, ZK_RC_CX7_RECORDS) << c.given;
        EXPECT_TRUE(mentions(r, std::string("cx7 needs recformat=stream or fix and recsize 80..4095; took ") + c.took +
                                    "\n"))
            << r.err;
        EXPECT_FALSE(p.exists("y"));
    }
    // A record size above 4095 with cx7 is a record size not valid (25),
    // with either format or none; the container's own 12 is never reached.
    for (const char *format : {"recformat=stream", "recformat=fix", ""}) {
        std::vector<std::string> a = {"compress", "zarkin=" + p.path("text"), "zarkfile=" + p.path("y"), "mode=cx7",
                                      "show=error", "recsize=5000"};
        if (*format != '\0') a.push_back(format);
        const auto r = p.run(a);
        EXPECT_EQ(r.status, ZK_RC_RECSIZE) << format;
        EXPECT_TRUE(mentions(r, "Record size not valid: 5000\n")) << r.err;
        EXPECT_FALSE(p.exists("y"));
    }
}

// recdelim= goes only to a module that carries the ZARKFILE: a printable
// ZARKFILE written to a file ends each record with LF whatever it says,
// byte for byte the file written without it; a decompression reads records
// ended by LF or CR LF, whatever it says, and refuses any other byte
// between them (51).
TEST(ShippedDefaults, Cx7ZarkfileRecordsEndWithLfWhateverRecdelimSays)
{
    Program p;
    p.write("text", e2e::text_lines(500, 6));
    const auto compress = [&p](const std::string &name, const std::string &more) {
        std::vector<std::string> a = {"compress", "zarkin=" + p.path("text"), "zarkfile=" + p.path(name), "mode=cx7",
                                      "recformat=stream", "recsize=200", "show=error"};
        if (!more.empty()) a.push_back(more);
        EXPECT_EQ(p.run(a).status, 0) << more;
        return p.read(name);
    };
    const Bytes plain = compress("z", "");
    ASSERT_GT(std::count(plain.begin(), plain.end(), uint8_t{'\n'}), 2);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), uint8_t{'\r'}), 0);
    EXPECT_TRUE(compress("z1", "recdelim=3b") == plain);
    EXPECT_TRUE(compress("z2", "recdelim=0d0a") == plain);
    // So on standard output.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("text"), "mode=cx7", "recformat=stream", "recsize=200",
                     "show=error", "recdelim=0d0a"},
                    "", p.path("stdout.zrk"))
                  .status,
              0);
    EXPECT_TRUE(p.read("stdout.zrk") == plain);

    Bytes crlf, semicolon;
    for (const uint8_t b : plain) {
        if (b == '\n') crlf.push_back('\r');
        crlf.push_back(b);
        semicolon.push_back(b == '\n' ? ';' : b);
    }
    p.write("crlf.zrk", crlf);
    p.write("semicolon.zrk", semicolon);
    const struct {
        const char *file;
        const char *more;
        int status;
    } reads[] = {{"crlf.zrk", "", 0},           {"crlf.zrk", "recdelim=0d0a", 0}, {"crlf.zrk", "recdelim=3b", 0},
                 {"semicolon.zrk", "recdelim=3b", 51}, {"semicolon.zrk", "", 51}};
    for (const auto &c : reads) {
        SCOPED_TRACE(std::string(c.file) + " " + c.more);
        std::remove(p.path("out").c_str());
        std::vector<std::string> a = {"decompress", "zarkfile=" + p.path(c.file), "zarkout=" + p.path("out"),
                                      "show=error"};
        if (*c.more != '\0') a.push_back(c.more);
        const auto r = p.run(a);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_TRUE(p.read("out") == p.read("text"));
        } else {
            EXPECT_TRUE(mentions(r, ">>> Line end or length field not valid")) << r.err;
            EXPECT_FALSE(p.exists("out"));
        }
    }
}

// ---- record formats ---------------------------------------------------------

// var_ascii records whose length digits have the zone 0: the zone is not
// looked at; the output writes the digits with the zone 3.
TEST(RecordFormats, VarAsciiDigitsOfAnyZone)
{
    Program p;
    std::mt19937 rng(3);
    Bytes in;
    Bytes canonical;
    for (int i = 0; i < 300; ++i) {
        const int n = static_cast<int>(rng() % 700);
        Bytes data(static_cast<std::size_t>(n));
        for (auto &b : data) b = static_cast<uint8_t>('A' + rng() % 26);
        const int v = n + 4;
        const uint8_t zone = i % 3 == 0 ? 0x00 : (i % 3 == 1 ? 0x30 : 0xF0);
        const uint8_t digits[4] = {static_cast<uint8_t>(v / 1000), static_cast<uint8_t>(v / 100 % 10),
                                   static_cast<uint8_t>(v / 10 % 10), static_cast<uint8_t>(v % 10)};
        for (const uint8_t d : digits) {
            in.push_back(static_cast<uint8_t>(zone | d));
            canonical.push_back(static_cast<uint8_t>(0x30 | d));
        }
        in.insert(in.end(), data.begin(), data.end());
        canonical.insert(canonical.end(), data.begin(), data.end());
    }
    p.write("in", in);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "inrecformat=var_ascii",
                     "show=error"})
                  .status,
              0);
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=error"}).status, 0);
    EXPECT_TRUE(p.read("out") == canonical);
}

// BER elements in blocks of 2048 bytes filled up with the pad character.
Bytes asn1_blocks(uint8_t pad, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes file;
    Bytes block;
    for (int i = 0; i < 400; ++i) {
        Bytes contents(rng() % 300 + 1);
        for (auto &b : contents) b = static_cast<uint8_t>(rng());
        contents.back() = static_cast<uint8_t>(pad ^ 0x5A);  // never ends in the pad
        const Bytes e = ber_test::element({static_cast<uint8_t>(i % 2 == 0 ? 0x04 : 0x81)}, contents);
        if (block.size() + e.size() > 2048) {
            block.resize(2048, pad);
            ber_test::append(file, block);
            block.clear();
        }
        ber_test::append(block, e);
    }
    block.resize(2048, pad);
    ber_test::append(file, block);
    return file;
}

TEST(RecordFormats, Asn1BlocksInAndOut)
{
    Program p;
    for (const uint8_t pad : {uint8_t{0xFF}, uint8_t{0x00}}) {
        SCOPED_TRACE(int(pad));
        const Bytes file = asn1_blocks(pad, pad);
        p.write("in", file);
        std::vector<std::string> args = {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"),
                                         "inrecformat=asn1_blk", "show=error"};
        if (pad == 0xFF) args.push_back("pad_char=ff");
        auto r = p.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Back in the stored format, and asked for by name.
        for (const bool named : {false, true}) {
            std::vector<std::string> d = {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"),
                                          "show=error"};
            if (named) d.push_back("outrecformat=asn1_blk");
            r = p.run(d);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(p.read("out") == file) << named;
        }
    }
}

// A DTAUS code that converts is restored with its inverse code (the same
// code means the same direction on reading and on writing).
TEST(RecordFormats, DtausConvertedBackWithTheInverseCode)
{
    Program p;
    std::mt19937 rng(8);
    const Bytes disk = dtaus_test::concat(dtaus_test::disk_file(rng, 40));
    p.write("in", disk);
    struct Pair {
        const char *in;
        const char *back;
    };
    for (const Pair &c : {Pair{"dtaus_dt", "dtaus_td"}, Pair{"dtaus_d_ae", "dtaus_d_ea0"},
                          Pair{"dtaus_dt_ae", "dtaus_td_ea0"}}) {
        SCOPED_TRACE(c.in);
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"),
                         std::string("inrecformat=") + c.in, "show=error"})
                      .status,
                  0);
        // Its own code (the stored one) cannot write what it read.
        EXPECT_NE(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("same"), "show=none"}).status,
                  0);
        const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"),
                              std::string("outrecformat=") + c.back, "show=error"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(p.read("out") == disk);
    }
}

// ---- lists -------------------------------------------------------------------

// A name of exactly 255 characters is a list element; one of 256 is not.
TEST(Lists, AnElementOf255CharactersIsAccepted)
{
    Program p;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(p.dir().c_str(), real), nullptr);
    const std::string dir = real;
    for (const std::size_t length : {std::size_t{255}, std::size_t{256}}) {
        std::string path = dir;
        // Directories of 99 characters, then a file name of at most 100.
        while (length - path.size() > 101) {
            path += "/" + std::string(99, 'd');
            ::mkdir(path.c_str(), 0755);
        }
        const std::string file = path + "/" + std::string(length - path.size() - 1, 'f');
        ASSERT_EQ(file.size(), length);
        fiotest::write_file(file, fiotest::bytes("long name\n"));
        p.write("other", fiotest::bytes("other\n"));
        const auto r = p.run({"compress", "zarkin=" + file + "," + p.path("other"), "zarkfile=" + p.path("z"),
                              "show=error"});
        if (length == 255) {
            EXPECT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=none"})
                          .status,
                      0);
            EXPECT_TRUE(p.read("out") == fiotest::bytes("long name\nother\n"));
        } else {
            EXPECT_EQ(r.status, 96) << r.err;
        }
        ::unlink(p.path("z").c_str());
        ::unlink(file.c_str());
    }
}

// ---- names in messages ----------------------------------------------------------

TEST(Messages, MissingFilesAndDirectoriesAreNamed)
{
    Program p;
    p.write("in", fiotest::bytes("x\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string named;  // the end of the name shown
    };
    const std::vector<Case> cases = {
        {{"compress", "zarkin=" + p.path("missing.txt"), "zarkfile=" + p.path("m")}, "/missing.txt"},
        {{"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("nodir/m")}, "/nodir/m"},
        {{"decompress", "zarkfile=" + p.path("missing.zrk"), "zarkout=" + p.path("o")}, "/missing.zrk"},
        {{"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("nodir/o")}, "/nodir/o"},
        {{"decompress", "zarkfile=" + p.path("z"), "zarkout=[]", "outpath=" + p.path("nodir")}, "/nodir"},
        {{"compress", "zarkin=missing.txt", "zarkfile=" + p.path("m")}, ": missing.txt"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("show=error");
        const auto r = p.run(args);
        EXPECT_EQ(r.status, 31) << c.named;
        EXPECT_TRUE(mentions(r, ">>> Not found: ")) << r.err;
        EXPECT_TRUE(mentions(r, c.named + "\n")) << r.err;
        EXPECT_FALSE(p.exists("m"));
    }
    // A long name keeps its end.
    const std::string deep = p.path(std::string(70, 'n') + ".txt");
    const auto r = p.run({"compress", "zarkin=" + deep, "zarkfile=" + p.path("m"), "show=error"});
    EXPECT_EQ(r.status, 31);
    EXPECT_TRUE(mentions(r, ">>> Not found: ..." + deep.substr(deep.size() - 61) + "\n")) << r.err;
}

}  // namespace
