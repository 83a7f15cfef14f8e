// Runs of the program zark where a record format would restore other data
// or write a file its reader refuses, and messages that point the way:
// - asn1_blk follows an element of indefinite length to its end-of-contents
//   octets before it takes anything for padding (asn1 and asn1_blk outputs
//   exact);
// - var_2b_in, var_4b_in and eaf outputs refuse a record that does not
//   hold its own length, naming the record and the format;
// - translate= takes none, a/e and e/a only as whole words;
// - what a method that encrypts nothing, fix without a record size, cx7,
//   maxrecords and a short translation table say; a text line of 32767
//   bytes taken whole with cut is no cut line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ber_trees.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

using e2e::mentions;

Bytes padded(Bytes b, std::size_t size, uint8_t pad)
{
    b.resize(size, pad);
    return b;
}

// ---- asn1_blk: indefinite lengths ------------------------------------------------------

TEST(Asn1BlkProgram, IndefiniteLengthRoundTripsInAsn1AndAsn1Blk)
{
    Program p;
    // Block 1: an OCTET STRING 04 82 07 F8 and 2040 bytes, padded to 2048
    // with 00; block 2: 30 80 04 01 41 00 00, padded with 00.
    Bytes contents(2040);
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(1 + i % 250);
    const Bytes first = ber_test::element({0x04}, contents, true);
    const Bytes second{0x30, 0x80, 0x04, 0x01, 0x41, 0x00, 0x00};
    const Bytes file = fiotest::concat({padded(first, 2048, 0), padded(second, 2048, 0)});
    p.write("m.blk", file);
    auto r = p.run({"compress", "zarkin=" + p.path("m.blk"), "inrecformat=asn1_blk", "zarkfile=" + p.path("m.zrk"),
                    "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    // asn1: the two elements back to back, end-of-contents octets included.
    r = p.run({"decompress", "zarkfile=" + p.path("m.zrk"), "zarkout=" + p.path("m.asn"), "outrecformat=asn1",
               "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("m.asn") == fiotest::concat({first, second}));
    // The stored format: the blocks as they were.
    r = p.run({"decompress", "zarkfile=" + p.path("m.zrk"), "zarkout=" + p.path("m2.blk"), "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("m2.blk") == file);
    // The asn1 file read back and written as asn1_blk: the same blocks.
    r = p.run({"compress", "zarkin=" + p.path("m.asn"), "inrecformat=asn1", "zarkfile=" + p.path("a.zrk"),
               "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = p.run({"decompress", "zarkfile=" + p.path("a.zrk"), "zarkout=" + p.path("a.blk"), "outrecformat=asn1_blk",
               "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("a.blk") == file);
}

TEST(Asn1BlkProgram, AnIndefiniteLengthElementLongerThanABlockIsRefused)
{
    // With the pad 00 the part of such an element in its first block would
    // end there: 212, naming the record, and no output.
    Program p;
    Bytes file{0x30, 0x80};
    for (int i = 0; i < 40; ++i) ber_test::append(file, ber_test::element({0x04}, Bytes(100, 0x55)));
    ber_test::append(file, Bytes{0x00, 0x00});
    p.write("big.asn", file);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("big.asn"), "inrecformat=asn1", "zarkfile=" + p.path("z"),
                     "show=none"})
                  .status,
              0);
    const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"),
                          "outrecformat=asn1_blk", "show=error"});
    EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_OUTPUT_CUT));
    EXPECT_TRUE(mentions(r, ">>> Record 22 cannot be placed in asn1_blk blocks: outrecformat=asn1 writes it")) << r.err;
    EXPECT_FALSE(p.exists("out"));
}

// ---- formats whose records hold their own length ----------------------------------------

TEST(OwnLengthOutput, TextLinesAreRefusedNamingTheRecordAndTheFormat)
{
    Program p;
    p.write("t.txt", fiotest::bytes("hello\nworld\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("t.txt"), "zarkfile=" + p.path("t.zrk"), "show=none"}).status, 0);
    for (const std::string format : {"var_2b_in", "var_4b_in", "eaf"}) {
        SCOPED_TRACE(format);
        const auto r = p.run({"decompress", "zarkfile=" + p.path("t.zrk"), "zarkout=" + p.path("out"),
                              "outrecformat=" + format, "show=error"});
        EXPECT_EQ(r.status, 35);
        EXPECT_TRUE(mentions(r, ">>> Record 1 (" + format + ") does not hold its own length: not written")) << r.err;
        EXPECT_FALSE(p.exists("out"));
    }
}

TEST(OwnLengthOutput, RecordsThatHoldTheirLengthRoundTrip)
{
    Program p;
    struct Case {
        const char *format;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"var_2b_in", {0x00, 0x05, 'a', 'b', 'c', 0x00, 0x02, 0x00, 0x04, 'x', 'y'}},
        {"var_4b_in", {0x00, 0x06, 0x01, 0x02, 'a', 'b', 0x00, 0x04, 0x00, 0x00}},
        {"eaf", fiotest::bytes("0008A1230009E1234000010A123000009E12")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        p.write("in", c.file);
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"),
                         std::string("inrecformat=") + c.format, "show=none"})
                      .status,
                  0);
        // In the stored format, and given as the output format.
        for (const std::string &out : {std::string(), std::string("outrecformat=") + c.format}) {
            std::vector<std::string> args = {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"),
                                             "show=error"};
            if (!out.empty()) args.push_back(out);
            const auto r = p.run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(p.read("out") == c.file);
        }
    }
    // An eaf output whose last group has no E record is refused at its close.
    p.write("in", fiotest::bytes("0008A123\n0009B1234\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"}).status, 0);
    const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("open.eaf"),
                          "outrecformat=eaf", "show=error"});
    EXPECT_EQ(r.status, 50);
    EXPECT_TRUE(mentions(r, ">>> eaf file ends in a group (no E record): ")) << r.err;
    EXPECT_FALSE(p.exists("open.eaf"));
}

// ---- translate= ------------------------------------------------------------------------

TEST(TranslateValue, OnlyTheWholeWordIsNoneAeOrEa)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("t.txt", fiotest::bytes("Hallo\n"));
    // A value that merely begins with a word names a table file.
    for (const std::string value : {"nonexist.tab", "a/e.tab", "e/a2", "NONE.x"}) {
        SCOPED_TRACE(value);
        const auto r = p.run({"compress", "zarkin=t.txt", "zarkfile=t.zrk", "translate=" + value, "show=error"});
        EXPECT_EQ(r.status, ENOENT);
        EXPECT_TRUE(mentions(r, ">>> " + std::string(std::strerror(ENOENT)) + ": " + value)) << r.err;
        EXPECT_FALSE(p.exists("t.zrk"));
    }
    // The words, in either case: none does nothing; a/e translates to
    // EBCDIC and e/a back.
    for (const std::string none : {"none", "NONE"}) {
        ASSERT_EQ(p.run({"compress", "zarkin=t.txt", "zarkfile=t.zrk", "translate=" + none, "show=none"}).status, 0);
        ASSERT_EQ(p.run({"decompress", "zarkfile=t.zrk", "zarkout=o.txt", "show=none"}).status, 0);
        EXPECT_TRUE(p.read("o.txt") == p.read("t.txt"));
    }
    for (const std::string ae : {"a/e", "A/E"}) {
        ASSERT_EQ(p.run({"compress", "zarkin=t.txt", "zarkfile=t.zrk", "translate=" + ae, "show=none"}).status, 0);
        ASSERT_EQ(p.run({"decompress", "zarkfile=t.zrk", "zarkout=e.txt", "show=none"}).status, 0);
        EXPECT_TRUE(p.read("e.txt") == (Bytes{0xC8, 0x81, 0x93, 0x93, 0x96, '\n'}));
        ASSERT_EQ(p.run({"decompress", "zarkfile=t.zrk", "zarkout=o.txt", "translate=e/a", "show=none"}).status, 0);
        EXPECT_TRUE(p.read("o.txt") == p.read("t.txt"));
    }
}

// ---- messages that point the way --------------------------------------------------------

TEST(Guidance, AMethodThatEncryptsNothingTakesNoPasswordAndNoKeyExit)
{
    Program p;
    const std::string lib = std::string(std::getenv("ZARK_TEST_SHLIB") != nullptr ? std::getenv("ZARK_TEST_SHLIB") : "") +
                            "/zktestkm.so";
    const std::string to = p.installation().lib("zktestkm.so");
    fiotest::write_file(to, fiotest::read_file(lib));
    ::chmod(to.c_str(), 0755);
    ::chmod(p.installation().dir().c_str(), 0755);
    ::chmod((p.installation().dir() + "/lib").c_str(), 0755);
    p.write("t.txt", e2e::text_lines(50, 3));
    for (const std::string method : {"cx8", "cx7", "vr8"}) {
        SCOPED_TRACE(method);
        const std::string said = ">>> Method " + method + " encrypts nothing: it takes no password= and no kmexit=";
        for (const std::string key : {"password=secret", "kmexit=zk_test_km(zktestkm)initmsg"}) {
            const auto r = p.run({"compress", "zarkin=" + p.path("t.txt"), "zarkfile=" + p.path("z"),
                                  "mode=" + method, key, "show=all"});
            EXPECT_EQ(r.status, 29) << key;
            EXPECT_TRUE(mentions(r, said)) << r.err;
            EXPECT_FALSE(mentions(r, "Exit Message")) << "the exit is never called: " << r.err;
            EXPECT_FALSE(p.exists("z"));
        }
        // Decompression: a ZARKFILE of such a method says it.
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("t.txt"), "zarkfile=" + p.path("z"), "mode=" + method,
                         "show=none"})
                      .status,
                  0);
        for (const std::string key : {"password=secret", "kmexit=zk_test_km(zktestkm)ok"}) {
            const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("o"), key,
                                  "show=error"});
            EXPECT_EQ(r.status, 29) << key;
            EXPECT_TRUE(mentions(r, ">>> A ZARKFILE of cx8, cx7 or vr8 encrypts nothing: give no password= or kmexit=\n"))
                << r.err;
            EXPECT_FALSE(p.exists("o"));
        }
        ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("o"), "show=none"}).status, 0);
        EXPECT_TRUE(p.read("o") == p.read("t.txt"));
        std::remove(p.path("z").c_str());
        std::remove(p.path("o").c_str());
    }
}

TEST(Guidance, MessagesSayWhatToGive)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("t.txt", e2e::text_lines(20, 4));
    p.write("short.tab", Bytes(100, 0x40));
    ASSERT_EQ(p.run({"compress", "zarkin=t.txt", "zarkfile=t.zrk", "show=none"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"compress", "zarkin=t.txt", "zarkfile=z", "inrecformat=fix"}, 35,
         ">>> fix records need their record size: give inrecsize="},
        {{"decompress", "zarkfile=t.zrk", "zarkout=z", "outrecformat=fix"}, 35,
         ">>> fix records need their record size: give outrecsize="},
        {{"compress", "zarkin=t.txt", "zarkfile=z", "mode=cx7", "recsize=100"}, 106,
         ">>> cx7 needs recformat=stream or fix and recsize 80..4095; took variable, 100"},
        {{"compress", "zarkin=t.txt", "zarkfile=z", "mode=cx8", "maxrecords=300"}, 82,
         ">>> maxrecords=300 not valid: 1 to 4095, with cx8, cx7 or vr8 at most 255"},
        {{"compress", "zarkin=t.txt", "zarkfile=z", "maxrecords=5000"}, 82,
         ">>> maxrecords=5000 not valid: 1 to 4095, with cx8, cx7 or vr8 at most 255"},
        {{"compress", "zarkin=t.txt", "zarkfile=z", "translate=short.tab"}, EIO,
         ">>> Translation table short.tab is shorter than 256 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.push_back("show=error");
        const auto r = p.run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(mentions(r, c.said + "\n")) << r.err;
        EXPECT_FALSE(p.exists("z"));
    }
    // What 106 points to works: stream records of 100 bytes.
    ASSERT_EQ(p.run({"compress", "zarkin=t.txt", "zarkfile=z", "mode=cx7", "recsize=100", "recformat=stream",
                     "show=none"})
                  .status,
              0);
    ASSERT_EQ(p.run({"decompress", "zarkfile=z", "zarkout=o.txt", "show=none"}).status, 0);
    EXPECT_TRUE(p.read("o.txt") == p.read("t.txt"));
}

TEST(Guidance, ALineOf32767BytesTakenWholeWithCutIsNoCutLine)
{
    Program p;
    const std::string line(32767, 'a');
    for (const std::string end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end.size());
        const Bytes text = fiotest::bytes(line.substr(0, 32767 + 1 - end.size()) + end + "b\n");
        p.write("long.txt", text);
        // From a file and from standard input.
        for (const bool piped : {false, true}) {
            std::vector<std::string> args = {"compress", "zarkfile=" + p.path("l.zrk"), "cut", "show=error"};
            if (!piped) args.push_back("zarkin=" + p.path("long.txt"));
            const auto r = p.run(args, piped ? p.path("long.txt") : "");
            EXPECT_EQ(r.status, 0) << r.err;
            // Stored whole: the line (a CR in front of its LF dropped) and
            // the next, as variable records. (As a text line it is longer
            // than the 32766 bytes a read takes without cut.)
            ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("l.zrk"), "zarkout=" + p.path("l.out"),
                             "outrecformat=variable", "show=none"})
                          .status,
                      0);
            const std::string kept = line.substr(0, 32767 + 1 - end.size());
            const std::string var = std::string{static_cast<char>((kept.size() + 2) >> 8),
                                                static_cast<char>((kept.size() + 2) & 0xFF)} +
                                    kept + std::string{'\0', '\3', 'b'};
            EXPECT_TRUE(p.read("l.out") == fiotest::bytes(var));
        }
    }
    // A line one byte longer is cut: the warning stays.
    p.write("long.txt", fiotest::bytes(std::string(32768, 'a') + "\n"));
    for (const bool piped : {false, true}) {
        std::vector<std::string> args = {"compress", "zarkfile=" + p.path("l.zrk"), "cut", "show=none"};
        if (!piped) args.push_back("zarkin=" + p.path("long.txt"));
        EXPECT_EQ(p.run(args, piped ? p.path("long.txt") : "").status, 1) << piped;
    }
}

}  // namespace
