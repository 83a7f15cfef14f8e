// Messages of the program zark that point the right way: a record of a
// format that holds its own length is never cut (210, and the reason), a
// record too long for the block buffer is named with the keyword that
// helps, a system error names its file, and a run over several files names
// the one that failed at every show level.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zrk_test_util.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

using e2e::mentions;

Bytes filled(std::size_t n, char c) { return Bytes(n, static_cast<uint8_t>(c)); }

// A run of zark in the work directory of p with the environment entries env
// added (standard output to a scratch file).
e2e::Result run_with(const Program &p, const std::vector<std::string> &args, std::vector<std::string> env)
{
    e2e::Child child(e2e::ChildSpec{args, p.dir(), -1, p.path("run.out"), p.path("run.err"), std::move(env), {}, false});
    e2e::Result r;
    if (!child.started()) return r;
    const int status = child.wait();
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    const Bytes err = p.read("run.err");
    r.err.assign(err.begin(), err.end());
    return r;
}

// A record of n bytes in all behind a big-endian length word that counts
// the whole record (var_2b_in), or behind a 4-byte head that does (var_4b_in).
Bytes own_length_record(std::size_t n, std::size_t head)
{
    Bytes r = filled(n, 'w');
    r[0] = static_cast<uint8_t>(n >> 8);
    r[1] = static_cast<uint8_t>(n);
    if (head == 4) r[2] = r[3] = 0;
    return r;
}

// An eaf record of n bytes: six length digits and the letter (A: more of
// the group follow, E: its last).
Bytes eaf_record(std::size_t n, char letter)
{
    std::string head = std::to_string(n);
    head = std::string(6 - head.size(), '0') + head + letter;
    return fiotest::concat({fiotest::bytes(head), filled(n - 7, 'e')});
}

// ---- records that hold their own length ------------------------------------

TEST(OwnLength, ARecordOver32768BytesIsNeverCutAndTheRunSaysWhy)
{
    Program p;
    struct Case {
        const char *format;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"var_2b_in", fiotest::concat({own_length_record(10, 2), own_length_record(40002, 2)})},
        {"var_4b_in", fiotest::concat({own_length_record(12, 4), own_length_record(40004, 4)})},
        {"eaf", fiotest::concat({eaf_record(10, 'A'), eaf_record(40007, 'E')})},
    };
    for (const Case &c : cases) {
        for (const char *cut : {"cut", "nocut"}) {
            SCOPED_TRACE(std::string(c.format) + " " + cut);
            p.write("in", c.file);
            const auto r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"),
                                  std::string("inrecformat=") + c.format, cut, "show=error"});
            EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_RECORD_TOO_LONG));
            EXPECT_TRUE(mentions(r, std::string("A ") + c.format + " record holds its own length: cut never cuts it"))
                << r.err;
            EXPECT_TRUE(mentions(r, ">>> Record 2 is over 32768 bytes")) << r.err;
            EXPECT_FALSE(p.exists("z"));
        }
    }
    // A record that fits is taken whole, with or without cut.
    p.write("in", fiotest::concat({own_length_record(10, 2), own_length_record(32768, 2)}));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "inrecformat=var_2b_in", "cut",
                     "show=none"})
                  .status,
              0);
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=none"}).status, 0);
    EXPECT_TRUE(p.read("out") == p.read("in"));
}

// A ZARKFILE written through the library may hold longer records: restored
// into a format that holds its own length, one is not cut either.
TEST(OwnLength, ALongerRecordFromTheZarkfileIsNotCutIntoSuchAFormat)
{
    Program p;
    zrktest::Member m;
    m.header.name = "long";
    m.header.recformat = 64;  // var_2b_in
    m.header.recsize = 0;
    m.segment = {64};         // the format byte of the segment header
    m.records = {own_length_record(20, 2), own_length_record(40002, 2)};
    zrktest::OpenArgs a;
    a.mode = ZK_METHOD_ADC;
    a.recformat = ZK_RECFM_VARIABLE;
    a.recsize = 32760;
    a.maxrecords = 4095;
    ASSERT_EQ(zrktest::write_file(p.path("z"), a, {m}), 0);
    for (const char *cut : {"cut", "nocut"}) {
        SCOPED_TRACE(cut);
        const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), cut, "show=error"});
        EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_RECORD_TOO_LONG));
        EXPECT_TRUE(mentions(r, "A var_2b_in record holds its own length")) << r.err;
        EXPECT_TRUE(mentions(r, ">>> Record 2 is over 32768 bytes")) << r.err;
        EXPECT_FALSE(p.exists("out"));
    }
    // Into a format without a length of its own, cut takes it.
    const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "outrecformat=undefined",
                          "cut", "show=error"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(p.read("out").size(), 20u + 32768u);
}

// ---- a record too long for the block buffer ----------------------------------

TEST(BlockBuffer, ARecordTooLongForItIsNamedAndMaxbufferSuggested)
{
    Program p;
    p.write("in", fiotest::concat({fiotest::bytes("short\n"), filled(5000, 'x'), fiotest::bytes("\nend\n")}));
    for (const char *mode : {"mode=cx8", "mode=vr8"}) {
        SCOPED_TRACE(mode);
        auto r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), mode, "maxbuffer=2",
                        "show=error"});
        EXPECT_EQ(r.status, 16);
        EXPECT_TRUE(mentions(r, ">>> Record 2 does not fit the block buffer: give a larger maxbuffer")) << r.err;
        EXPECT_FALSE(p.exists("z"));
        r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), mode, "maxbuffer=8",
                   "show=error"});
        EXPECT_EQ(r.status, 0) << r.err;
        ::unlink(p.path("z").c_str());
    }
}

// ---- a record too long for cx8, cx7 or vr8 ------------------------------------

// A record of 32765 bytes or more, which the three matrix methods do not take
// (15), whatever the block buffer: the final message names the record (its
// number and the format it was read in, standard input too) and the method
// of the run; it named neither ("Record too long for cx8, cx7 or vr8").
TEST(MethodLimit, ARecordTheMethodDoesNotTakeIsNamedWithTheMethod)
{
    Program p;
    p.write("lines", fiotest::concat({fiotest::bytes("short\n"), filled(32765, 'x'), fiotest::bytes("\nend\n")}));
    Bytes variable = {0x00, 0x07, 's', 'h', 'o', 'r', 't', 0x7F, 0xFF};
    const Bytes longest = filled(32765, 'v');
    variable.insert(variable.end(), longest.begin(), longest.end());
    p.write("variable", variable);
    struct Case {
        const char *method;
        std::vector<std::string> input;  // the input's parameters
        std::string in;                  // standard input ("" none)
        const char *said;
    };
    const std::vector<Case> cases = {
        {"cx8", {"zarkin=" + p.path("lines")}, "", ">>> Record 2 (stream) is too long for cx8 (32765 bytes or more)\n"},
        {"cx7", {"zarkin=" + p.path("lines")}, "", ">>> Record 2 (stream) is too long for cx7 (32765 bytes or more)\n"},
        {"vr8", {}, p.path("lines"), ">>> Record 2 (stream) is too long for vr8 (32765 bytes or more)\n"},
        {"vr8", {"zarkin=" + p.path("variable"), "inrecformat=variable"}, "",
         ">>> Record 2 (variable) is too long for vr8 (32765 bytes or more)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.said);
        std::vector<std::string> args{"compress", "zarkfile=" + p.path("z"), std::string("mode=") + c.method,
                                      "maxbuffer=64", "show=error"};
        args.insert(args.end(), c.input.begin(), c.input.end());
        const auto r = p.run(args, c.in);
        EXPECT_EQ(r.status, 15);
        EXPECT_TRUE(mentions(r, c.said)) << r.err;
        EXPECT_FALSE(p.exists("z"));
    }
}

// ---- system errors name their file -------------------------------------------

TEST(SystemErrors, NoSpaceLeftNamesTheFile)
{
    Program p;
    p.write("in", e2e::text_lines(20000, 7));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"}).status, 0);
    const std::string words = std::strerror(ENOSPC);
    auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=/dev/full", "show=error"});
    EXPECT_EQ(r.status, ENOSPC);
    EXPECT_TRUE(mentions(r, ">>> " + words + ": /dev/full\n")) << r.err;
    r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=/dev/full", "show=error"});
    EXPECT_EQ(r.status, ENOSPC);
    EXPECT_TRUE(mentions(r, ">>> " + words + ": /dev/full\n")) << r.err;
}

// The file size limit (with SIGXFSZ ignored, which the program inherits)
// makes a write fail with EFBIG.
TEST(SystemErrors, FileTooLargeNamesTheFile)
{
    Program p;
    p.write("in", e2e::text_lines(20000, 8));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"}).status, 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto decompressed =
        p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("restored.txt"), "show=error"});
    const auto compressed =
        p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("again.zrk"), "ndc", "show=error"});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    const std::string words = std::strerror(EFBIG);
    for (const auto &[r, name] : {std::pair{decompressed, "/restored.txt\n"}, std::pair{compressed, "/again.zrk\n"}}) {
        EXPECT_EQ(r.status, EFBIG) << name;
        EXPECT_TRUE(mentions(r, ">>> " + words + ": ")) << r.err;
        EXPECT_TRUE(mentions(r, name)) << r.err;
    }
    EXPECT_FALSE(p.exists("restored.txt"));
    EXPECT_FALSE(p.exists("again.zrk"));
}

// ---- a message file that cannot be read ----------------------------------------

// Reads of zark_msg.dat that fail (EIO through the fault wrapper) from the
// n-th on, for every n of a run that shows all until its reads pass: where
// the open checks the texts of its records, the file is named with the
// system's error and the run ends with 46 as for a file that cannot be
// opened; later the lines it could not give are left out and the run ends
// with the error (EIO, 5), its final message naming the file as it was
// opened, and its output is not there or whole. Never a text the file
// would lack: the run said "message 3 has no text" or showed "Meldung
// 108", and ended with 0.
TEST(MessageFileReads, AReadThatFailsNamesTheFileWithTheSystemsError)
{
    Program p;
    p.write("in", e2e::text_lines(30, 5));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("good"), "show=none"}).status, 0);
    const std::string words = std::strerror(EIO);
    const std::string opened = p.installation().dir() + "/bin/../lib/zark_msg.dat";
    const std::vector<std::vector<std::string>> runs = {
        {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=all"},
        {"decompress", "zarkfile=" + p.path("good"), "zarkout=" + p.path("out"), "show=all"},
    };
    // What a run left: nothing, or its whole output (a ZARKFILE that
    // restores the input).
    const auto nothing_or_whole = [&](const std::string &cmd) {
        if (cmd == "decompress") return !p.exists("out") || p.read("out") == p.read("in");
        if (!p.exists("z")) return true;
        const bool whole = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("back"), "show=none"})
                                   .status == 0 &&
                           p.read("back") == p.read("in");
        std::filesystem::remove(p.path("back"));
        return whole;
    };
    // The open reads the first byte of each of records 1 to 400.
    constexpr long kChecked = 400;
    for (const auto &args : runs) {
        SCOPED_TRACE(args[0]);
        long later = 0;  // failed runs past the open
        for (long n : {1L, 2L, 3L, 200L, kChecked}) {
            SCOPED_TRACE(n);
            const auto r = run_with(p, args, e2e::preloaded("zkfault.so", {"ZK_FAULT_READ=zark_msg.dat",
                                                                               "ZK_FAULT_READ_AT=" + std::to_string(n)}));
            EXPECT_EQ(r.status, 46);
            EXPECT_EQ(r.err, "zark_msg.dat cannot be read: " + opened + ": " + words + "\nCan't open message text file\n");
        }
        for (long n = kChecked + 1;; ++n) {
            SCOPED_TRACE(n);
            ASSERT_LT(n, kChecked + 200) << "reads that never pass";
            const auto r = run_with(p, args, e2e::preloaded("zkfault.so", {"ZK_FAULT_READ=zark_msg.dat",
                                                                               "ZK_FAULT_READ_AT=" + std::to_string(n)}));
            EXPECT_EQ(r.err.find("Meldung"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("has no text"), std::string::npos) << r.err;
            if (r.status == 0 && !mentions(r, ">>> ")) break;  // every read passed
            ++later;
            EXPECT_EQ(r.status, EIO) << r.err;
            ASSERT_TRUE(r.err.ends_with("\n\n")) << r.err;
            const std::size_t at = r.err.rfind("\n>>> ");
            ASSERT_NE(at, std::string::npos) << r.err;
            EXPECT_TRUE(e2e::names_file(r.err.substr(at + 5, r.err.size() - 2 - (at + 5)), words + ": ", opened))
                << r.err;
            EXPECT_TRUE(nothing_or_whole(args[0])) << n;
            std::filesystem::remove(p.path("z"));
            std::filesystem::remove(p.path("out"));
        }
        EXPECT_GT(later, 2);
    }
    // The listing likewise: what it could not show is named, and it ends
    // with 45 (the message file cannot be read).
    const auto r = run_with(p, {"-list=mode"},
                                 e2e::preloaded("zkfault.so", {"ZK_FAULT_READ=zark_msg.dat", "ZK_FAULT_READ_AT=402"}));
    EXPECT_EQ(r.status, 45);
    EXPECT_TRUE(r.err.ends_with("zark_msg.dat cannot be read: " + opened + ": " + words + "\n"))
        << r.err;
    EXPECT_EQ(r.err.find("Meldung"), std::string::npos) << r.err;
}

// ---- a run over several files names the one that failed ------------------------

TEST(SeveralFiles, TheFileThatFailedIsNamedAtEveryShowLevel)
{
    Program p;
    p.write("a", e2e::variable_records(50, 1));
    p.write("b", fiotest::concat({e2e::variable_records(5, 2), {0x9C, 0x42}, filled(40000, 'v')}));
    p.write("c", e2e::variable_records(50, 3));
    for (const char *show : {"show=error", "show=statistics"}) {
        SCOPED_TRACE(show);
        const auto r = p.run({"compress", "zarkin=" + p.path("a") + "," + p.path("b") + "," + p.path("c"),
                              "zarkfile=" + p.path("z"), "inrecformat=variable", show});
        EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_RECORD_TOO_LONG));
        EXPECT_TRUE(mentions(r, "  Input file ........... " + p.path("b") + "\n")) << r.err;
        EXPECT_TRUE(mentions(r, ">>> Record 6 is over 32768 bytes")) << r.err;
    }

    // Decompression: the second of three ZARKFILEs is damaged.
    p.write("t", e2e::text_lines(3000, 4));
    for (const char *name : {"x.zrk", "y.zrk", "w.zrk"})
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("t"), "zarkfile=" + p.path(name), "show=none"}).status, 0);
    Bytes y = p.read("y.zrk");
    y[y.size() / 2] ^= 0x21;
    p.write("y.zrk", y);
    for (const char *show : {"show=error", "show=statistics"}) {
        SCOPED_TRACE(show);
        const auto r = p.run({"decompress", "zarkfile=" + p.path("x.zrk") + "," + p.path("y.zrk") + "," + p.path("w.zrk"),
                              "zarkout=" + p.path("o1") + "," + p.path("o2") + "," + p.path("o3"), show});
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(mentions(r, "  ZARKFILE ............. " + p.path("y.zrk") + "\n")) << r.err;
        EXPECT_FALSE(mentions(r, "  ZARKFILE ............. " + p.path("w.zrk"))) << r.err;
        EXPECT_TRUE(mentions(r, "\n>>> ")) << r.err;
    }
}

}  // namespace
