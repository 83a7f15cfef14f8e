// Runs of the program zark that restore members in the ASN.1 formats: a
// decompression writes only what the same format reads back as the same
// records. asn1 and asn1_stream refuse records that are no BER elements
// (50, naming the record and the format, no output); asn1_blk never lets a
// pad byte read back as end-of-contents octets, a primitive element cross
// a block, or an element stand where the reader takes it for pad (212 or
// 50, no output) - a restore is refused or exact; asn1_stream ends each
// record with the delimiter its reader expects (00 when none is given),
// so the stored round trip gives the file back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ber_trees.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

using e2e::mentions;

e2e::Result run(const Program &p, const std::vector<std::string> &args)
{
    std::vector<std::string> all = args;
    all.push_back("show=error");
    return p.run(all);
}

e2e::Result compress(const Program &p, const std::string &in, const std::string &zrk,
                     const std::vector<std::string> &more)
{
    std::vector<std::string> args = {"compress", "zarkin=" + p.path(in), "zarkfile=" + p.path(zrk)};
    args.insert(args.end(), more.begin(), more.end());
    return run(p, args);
}

e2e::Result decompress(const Program &p, const std::string &zrk, const std::string &out,
                       const std::vector<std::string> &more)
{
    std::vector<std::string> args = {"decompress", "zarkfile=" + p.path(zrk), "zarkout=" + p.path(out)};
    args.insert(args.end(), more.begin(), more.end());
    return run(p, args);
}

Bytes octet_string(std::size_t contents, uint8_t seed)
{
    Bytes c(contents);
    for (std::size_t i = 0; i < contents; ++i) c[i] = static_cast<uint8_t>(seed + i % 250);
    return ber_test::element({0x04}, c);
}

// A file read as asn1 (with the more arguments), restored as asn1_blk:
// refused with no output, or, read back as asn1_blk (with back) and
// restored as asn1, the file as it was.
void refused_or_exact(const Bytes &file, const std::vector<std::string> &more, const std::vector<std::string> &back)
{
    Program p;
    p.write("e.ber", file);
    std::vector<std::string> in = {"inrecformat=asn1"};
    in.insert(in.end(), more.begin(), more.end());
    ASSERT_EQ(compress(p, "e.ber", "e.zrk", in).status, 0);
    const auto r = decompress(p, "e.zrk", "e.blk", {"outrecformat=asn1_blk"});
    if (r.status != 0) {
        EXPECT_TRUE(r.status == ztest::exit_status(ZK_RC_OUTPUT_CUT) || r.status == 50) << r.status << r.err;
        EXPECT_FALSE(p.exists("e.blk"));
        return;
    }
    std::vector<std::string> blk = {"inrecformat=asn1_blk"};
    blk.insert(blk.end(), back.begin(), back.end());
    ASSERT_EQ(compress(p, "e.blk", "b.zrk", blk).status, 0);
    ASSERT_EQ(decompress(p, "b.zrk", "back.ber", {"outrecformat=asn1"}).status, 0);
    EXPECT_TRUE(p.read("back.ber") == file);
}

}  // namespace

// ---- asn1_blk: refused or exact ---------------------------------------------------------

// A definite-length element (30 82 85 A9, 34,221 bytes) that holds an
// element of indefinite length whose eight OCTET STRINGs cross blocks:
// the pad 00 behind a part of it would read back as its end-of-contents
// octets.
TEST(BerOutputProgram, AnIndefiniteElementInsideADefiniteOneIsRefusedOrExact)
{
    Bytes contents;
    for (int i = 0; i < 10; ++i) ber_test::append(contents, octet_string(1000, static_cast<uint8_t>(i)));
    Bytes inner;
    for (int i = 0; i < 8; ++i) ber_test::append(inner, octet_string(1496, static_cast<uint8_t>(i * 3)));
    ber_test::append(contents, ber_test::indefinite({0x30}, inner));
    for (int i = 0; i < 12; ++i) ber_test::append(contents, octet_string(1000, static_cast<uint8_t>(i + 7)));
    ber_test::append(contents, octet_string(123, 9));
    const Bytes file = ber_test::element({0x30}, contents);
    ASSERT_EQ(file.size(), 34221u);
    ASSERT_TRUE((Bytes(file.begin(), file.begin() + 4) == Bytes{0x30, 0x82, 0x85, 0xA9}));
    refused_or_exact(file, {}, {});
}

// A primitive element of 4,004 bytes given as records of 100 bytes: none of
// it may cross a block, and nothing may read back from the pad.
TEST(BerOutputProgram, APrimitiveElementLongerThanABlockIsRefusedOrExact)
{
    refused_or_exact(octet_string(4000, 1), {"inrecsize=100"}, {"inrecsize=40"});
}

// 04 01 41 and 00 00 at a block's end: the reader takes 00 00 for pad.
TEST(BerOutputProgram, AnElementOfPadBytesAtTheEndIsRefusedOrExact)
{
    refused_or_exact({0x04, 0x01, 0x41, 0x00, 0x00}, {}, {});
    Program p;
    p.write("e.ber", {0x04, 0x01, 0x41, 0x00, 0x00});
    ASSERT_EQ(compress(p, "e.ber", "e.zrk", {"inrecformat=asn1"}).status, 0);
    const auto r = decompress(p, "e.zrk", "e.blk", {"outrecformat=asn1_blk"});
    EXPECT_EQ(r.status, 50);
    EXPECT_TRUE(mentions(r, ">>> BER output ends inside an element or in what reads back as pad")) << r.err;
    EXPECT_FALSE(p.exists("e.blk"));
    // The same records as asn1: every byte.
    ASSERT_EQ(decompress(p, "e.zrk", "e.asn", {"outrecformat=asn1"}).status, 0);
    EXPECT_TRUE(p.read("e.asn") == (Bytes{0x04, 0x01, 0x41, 0x00, 0x00}));
}

// ---- records that are no BER elements ---------------------------------------------------

TEST(BerOutputProgram, TextLinesAreRefusedNamingTheRecordAndTheFormat)
{
    Program p;
    p.write("t.txt", fiotest::bytes("hello\nworld\n"));
    ASSERT_EQ(compress(p, "t.txt", "t.zrk", {}).status, 0);
    for (const std::string format : {"asn1", "asn1_stream", "asn1_blk"}) {
        SCOPED_TRACE(format);
        const auto r = decompress(p, "t.zrk", "out", {"outrecformat=" + format});
        EXPECT_EQ(r.status, 50);
        EXPECT_TRUE(mentions(r, ">>> Record 1 (" + format +
                                    ") would not read back as the same BER record: not written"))
            << r.err;
        EXPECT_FALSE(p.exists("out"));
    }
}

// The records of an element of indefinite length as asn1 reads them are
// no whole elements: asn1_stream refuses them, asn1 writes them back.
TEST(BerOutputProgram, Asn1StreamRefusesRecordsThatAreNoWholeElements)
{
    Program p;
    const Bytes file{0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00};
    p.write("e.ber", file);
    ASSERT_EQ(compress(p, "e.ber", "e.zrk", {"inrecformat=asn1"}).status, 0);
    const auto r = decompress(p, "e.zrk", "out", {"outrecformat=asn1_stream"});
    EXPECT_EQ(r.status, 50);
    EXPECT_TRUE(mentions(r, ">>> Record 1 (asn1_stream) would not read back")) << r.err;
    EXPECT_FALSE(p.exists("out"));
    ASSERT_EQ(decompress(p, "e.zrk", "out", {"outrecformat=asn1"}).status, 0);
    EXPECT_TRUE(p.read("out") == file);
}

// ---- what a compression takes, its restore gives back ------------------------------------

// A record the restore would refuse (an inner element longer than the
// element around it, end-of-contents octets inside a definite element, a
// primitive element of indefinite length) is refused at compression,
// naming the record, the format and the true cause; nothing is kept.
TEST(BerOutputProgram, AnInputItsRestoreWouldRefuseIsRefusedAtCompression)
{
    const std::string inner = "an inner BER element runs past the one around it";
    struct Case {
        Bytes file;
        std::string format, why;
    };
    const Case cases[] = {
        {{0x30, 0x03, 0x04, 0x05, 0x41, 0x04, 0x01, 0x5A}, "asn1", inner},
        {{0x30, 0x03, 0x04, 0x02, 0x41, 0x42, 0x04, 0x01, 0x5A}, "asn1", inner},  // its rest is not cut short
        {{0x30, 0x04, 0x00, 0x00, 0x04, 0x00}, "asn1", "BER end-of-contents octets out of place"},
        {{0x04, 0x80, 0x00, 0x00}, "asn1", "indefinite-length BER primitive, or over 63 levels"},
        {{0x30, 0x03, 0x04, 0x05, 0x41, 0x00}, "asn1_stream", inner},  // delimiter 00
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        Program p;
        p.write("bad.ber", c.file);
        const auto r = compress(p, "bad.ber", "b.zrk", {"inrecformat=" + c.format});
        EXPECT_EQ(r.status, 50);
        EXPECT_TRUE(mentions(r, ">>> Record 1 (" + c.format + "): " + c.why)) << r.err;
        EXPECT_FALSE(mentions(r, "cut short")) << r.err;
        EXPECT_FALSE(p.exists("b.zrk"));
    }
}

// Records 04 01 78, 04 05 61 62 63 (its length says 5, 3 bytes follow: the
// first piece of an element cut to 5 bytes) and 04 01 79, stored as
// variable records: restored as asn1 or asn1_blk, record 3 does not go on
// with the element record 2 began, so record 2 is the first that would not
// read back. It is named, and none of it is written, to a file or to
// standard output (record 1 is written there, asn1_blk in its block). A
// record that does go on with it writes the element whole.
TEST(BerOutputProgram, AnOutputRefusalNamesTheRecordThatBeganTheBrokenElement)
{
    Program p;
    const auto variable = [&](const std::string &name, const std::vector<Bytes> &records) {
        Bytes file;
        for (const Bytes &r : records) {
            const size_t n = r.size() + 2;
            ber_test::append(file, Bytes{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
            ber_test::append(file, r);
        }
        p.write(name, file);
        ASSERT_EQ(compress(p, name, name + ".zrk", {"inrecformat=variable"}).status, 0);
    };
    variable("broken", {{0x04, 0x01, 0x78}, {0x04, 0x05, 0x61, 0x62, 0x63}, {0x04, 0x01, 0x79}});
    variable("whole", {{0x04, 0x01, 0x78}, {0x04, 0x05, 0x61, 0x62, 0x63}, {0x64, 0x65}, {0x04, 0x01, 0x79}});
    const Bytes whole{0x04, 0x01, 0x78, 0x04, 0x05, 0x61, 0x62, 0x63, 0x64, 0x65, 0x04, 0x01, 0x79};

    for (const std::string format : {"asn1", "asn1_blk"}) {
        SCOPED_TRACE(format);
        const std::string refusal = ">>> Record 2 (" + format + ") would not read back as the same BER record";
        const auto to_file = decompress(p, "broken.zrk", "o.ber", {"outrecformat=" + format});
        EXPECT_EQ(to_file.status, 50);
        EXPECT_TRUE(mentions(to_file, refusal)) << to_file.err;
        EXPECT_FALSE(p.exists("o.ber"));

        const auto to_stdout = p.run({"decompress", "zarkfile=" + p.path("broken.zrk"), "outrecformat=" + format,
                                      "show=error"},
                                     "", p.path("stdout"));
        EXPECT_EQ(to_stdout.status, 50);
        EXPECT_TRUE(mentions(to_stdout, refusal)) << to_stdout.err;
        // asn1_blk: record 1 in a block of 2048 bytes, padded with 00.
        Bytes before{0x04, 0x01, 0x78};
        if (format == "asn1_blk") before.resize(2048, 0x00);
        EXPECT_TRUE(p.read("stdout") == before) << testing::PrintToString(p.read("stdout"));
    }
    const auto r = p.run({"decompress", "zarkfile=" + p.path("whole.zrk"), "outrecformat=asn1", "show=error"}, "",
                         p.path("stdout"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("stdout") == whole);
    ASSERT_EQ(decompress(p, "whole.zrk", "w.ber", {"outrecformat=asn1"}).status, 0);
    EXPECT_TRUE(p.read("w.ber") == whole);
}

// ---- asn1_stream: the delimiter -------------------------------------------------------

TEST(BerOutputProgram, Asn1StreamWritesTheDelimiterItsReaderExpects)
{
    Program p;
    // Elements restored as asn1_stream without outrecdelim=: each
    // followed by 00, which the reader takes when none is given.
    p.write("e.ber", {0x02, 0x01, 0x05, 0x02, 0x01, 0x06});
    ASSERT_EQ(compress(p, "e.ber", "e.zrk", {"inrecformat=asn1"}).status, 0);
    ASSERT_EQ(decompress(p, "e.zrk", "s.out", {"outrecformat=asn1_stream"}).status, 0);
    EXPECT_TRUE(p.read("s.out") == (Bytes{0x02, 0x01, 0x05, 0x00, 0x02, 0x01, 0x06, 0x00}));
    ASSERT_EQ(compress(p, "s.out", "s.zrk", {"inrecformat=asn1_stream"}).status, 0);

    // The stored round trip, with the default delimiter and a given one:
    // the file back byte for byte.
    struct Case {
        Bytes file;
        std::vector<std::string> in;
    };
    const Case cases[] = {
        {{0x02, 0x01, 0x05, 0x00, 0x02, 0x01, 0x06, 0x00}, {}},
        {{0x02, 0x01, 0x05, 0x0A, 0x02, 0x01, 0x06, 0x02, 0x01, 0x07, 0x0A}, {"inrecdelim=0a"}},
        {{0x30, 0x80, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        p.write("s.bin", c.file);
        std::vector<std::string> in = {"inrecformat=asn1_stream"};
        in.insert(in.end(), c.in.begin(), c.in.end());
        ASSERT_EQ(compress(p, "s.bin", "r.zrk", in).status, 0);
        const auto r = decompress(p, "r.zrk", "r.out", {});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(p.read("r.out") == c.file);
    }
}
