// Record formats the program writes and reads alike: a given output
// delimiter applies to a text output whatever gave its format (and the run
// says when the format has none), an asn1_blk output never holds a record
// its reader refuses, and a final 0x1A of a delimited text is the
// end-of-file mark by its place in the file, not by where a read ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;
using fiotest::bytes;
using fiotest::concat;

bool mentions(const e2e::Result &r, const std::string &what) { return r.err.find(what) != std::string::npos; }

e2e::Result compress(const Program &p, const std::string &in, const std::vector<std::string> &more = {})
{
    std::vector<std::string> args = {"compress", "zarkin=" + p.path(in), "zarkfile=" + p.path("z"), "show=error"};
    args.insert(args.end(), more.begin(), more.end());
    return p.run(args);
}

e2e::Result decompress(const Program &p, const std::string &out, const std::vector<std::string> &more = {})
{
    std::vector<std::string> args = {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path(out),
                                     "show=error"};
    args.insert(args.end(), more.begin(), more.end());
    return p.run(args);
}

// A primitive BER element (OCTET STRING) of n bytes in all, n >= 132:
// header 04 82 hi lo, contents that end in 00 bytes (the pad character of
// asn1_blk, which the block reader strips and gives back to the element).
Bytes element(std::size_t n, uint8_t seed)
{
    const std::size_t c = n - 4;
    Bytes e = {0x04, 0x82, static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    for (std::size_t i = 0; i < c; ++i) e.push_back(static_cast<uint8_t>(i * 7 + seed));
    for (std::size_t i = 0; i < 3; ++i) e[n - 1 - i] = 0x00;
    return e;
}

}  // namespace

// ---- outrecdelim= -----------------------------------------------------------

TEST(OutputDelimiter, AppliesToATextOutputWhoseFormatComesFromTheZarkfile)
{
    Program p;
    const Bytes crlf = bytes("alpha\r\nbeta\r\n\r\ngamma\r\n");
    const Bytes lf = bytes("alpha\nbeta\n\ngamma\n");
    p.write("crlf.txt", crlf);
    struct Case {
        const char *what;
        std::vector<std::string> compress;
        const char *outrecdelim;
        Bytes want;
    };
    const std::vector<Case> cases = {
        // Text lines (the CR is not part of a record), stored with headers.
        {"stream", {}, "outrecdelim=0d0a", crlf},
        // No headers: the format is the run's text default.
        {"header=no", {"header=no"}, "outrecdelim=0d0a", crlf},
        // The stored delimiter gives way to the one given.
        {"stored CR LF", {"inrecdelim=0d0a"}, "outrecdelim=0a", lf},
        {"stored CR LF, as stored", {"inrecdelim=0d0a"}, "", crlf},
    };
    for (const Case &c : cases) {
        auto r = compress(p, "crlf.txt", c.compress);
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        std::vector<std::string> more;
        if (*c.outrecdelim != '\0') more.push_back(c.outrecdelim);
        r = decompress(p, "out", more);
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(p.read("out"), c.want) << c.what;
        EXPECT_FALSE(mentions(r, "outrecdelim")) << c.what << r.err;
    }

    // Standard output gets the same lines.
    ASSERT_EQ(compress(p, "crlf.txt").status, 0);
    const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "outrecdelim=0d0a", "show=error"}, "",
                         p.path("stdout"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.read("stdout"), crlf);
}

TEST(OutputDelimiter, AFormatWithoutDelimiterIsWrittenAsItIsAndTheRunSaysSo)
{
    Program p;
    // Two variable records.
    const Bytes var = {0x00, 0x05, 'a', 'b', 'c', 0x00, 0x04, 'd', 'e'};
    p.write("in.var", var);
    ASSERT_EQ(compress(p, "in.var", {"inrecformat=variable"}).status, 0);
    auto r = decompress(p, "out", {"outrecdelim=0d0a"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.read("out"), var);
    EXPECT_TRUE(mentions(r, "outrecdelim= is not used: variable output records have no delimiter")) << r.err;

    // The same for a format given with it.
    p.write("in.txt", bytes("abc\n"));
    ASSERT_EQ(compress(p, "in.txt").status, 0);
    r = decompress(p, "out", {"outrecformat=undefined", "outrecdelim=0d0a"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.read("out"), bytes("abc"));
    EXPECT_TRUE(mentions(r, "undefined output records have no delimiter")) << r.err;
}

// ---- asn1_blk output --------------------------------------------------------

TEST(Asn1BlockOutput, ARecordLongerThanTheBlockStopsTheRunAndNothingIsWritten)
{
    Program p;
    const Bytes file = concat({element(300, 1), element(2048, 2), element(2049, 3), element(500, 4)});
    p.write("in.ber", file);
    ASSERT_EQ(compress(p, "in.ber", {"inrecformat=asn1"}).status, 0);
    for (const char *cut : {"nocut", "cut"}) {
        const auto r = decompress(p, "out.blk", {"outrecformat=asn1_blk", cut});
        EXPECT_EQ(r.status, ztest::exit_status(ZK_RC_OUTPUT_CUT)) << cut << r.err;
        EXPECT_TRUE(mentions(r, "Record 3 is longer than an asn1_blk block")) << cut << r.err;
        EXPECT_FALSE(p.exists("out.blk")) << cut;
    }
    // An existing output file stays as it was.
    p.write("out.blk", bytes("old"));
    EXPECT_EQ(decompress(p, "out.blk", {"outrecformat=asn1_blk"}).status, ztest::exit_status(ZK_RC_OUTPUT_CUT));
    EXPECT_EQ(p.read("out.blk"), bytes("old"));

    // The ZARKFILE keeps the record: outrecformat=asn1 writes it.
    const auto r = decompress(p, "out.ber", {"outrecformat=asn1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.read("out.ber"), file);
}

TEST(Asn1BlockOutput, ElementsUpToTheBlockSizeReadBack)
{
    Program p;
    // Elements that fill a block exactly, leave one byte, or share blocks.
    const Bytes file = concat({element(300, 1), element(2048, 2), element(1000, 3), element(2047, 4),
                               element(1048, 5), element(2000, 6), element(133, 7)});
    p.write("in.ber", file);
    ASSERT_EQ(compress(p, "in.ber", {"inrecformat=asn1"}).status, 0);
    auto r = decompress(p, "out.blk", {"outrecformat=asn1_blk"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes blocks = p.read("out.blk");
    EXPECT_EQ(blocks.size() % 2048, 0u);

    r = p.run({"compress", "zarkin=" + p.path("out.blk"), "inrecformat=asn1_blk", "zarkfile=" + p.path("z"),
               "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = decompress(p, "back.ber", {"outrecformat=asn1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.read("back.ber"), file);
    // And as asn1_blk, the format the ZARKFILE stored, block for block.
    r = decompress(p, "back.blk");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.read("back.blk"), blocks);
}

// ---- a final 0x1A of a delimited text ---------------------------------------

TEST(DelimitedText, AFinalEndOfFileMarkIsTakenByItsPlaceWhateverTheReadsAre)
{
    Program p;
    // A line of n bytes, LF, 0x1A: the file is 512 bytes for 510 and 513
    // bytes for 511, so the 0x1A comes with the first read or alone.
    for (const std::size_t n : {509u, 510u, 511u, 512u, 1022u, 1023u}) {
        const Bytes line(n, 'x');
        p.write("in.txt", concat({line, bytes("\n\x1a")}));
        auto r = compress(p, "in.txt", {"inrecdelim=0a"});
        ASSERT_EQ(r.status, 0) << n << r.err;
        r = decompress(p, "out");
        ASSERT_EQ(r.status, 0) << n << r.err;
        EXPECT_EQ(p.read("out"), concat({line, bytes("\n")})) << n;
    }
    // Anywhere else a 0x1A is data: a last line without its line end.
    for (const std::size_t n : {510u, 511u, 512u}) {
        const Bytes line = concat({Bytes(n, 'y'), bytes("\x1a")});
        p.write("in.txt", line);
        auto r = compress(p, "in.txt", {"inrecdelim=0a"});
        ASSERT_EQ(r.status, 105) << n << r.err;
        r = decompress(p, "out");
        ASSERT_EQ(r.status, 0) << n << r.err;
        EXPECT_EQ(p.read("out"), concat({line, bytes("\n")})) << n;
    }
}
