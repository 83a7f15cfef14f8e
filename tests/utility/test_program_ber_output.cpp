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
