// Record formats the program writes and reads alike: a given output
// delimiter applies to a text output whatever gave its format (and the run
// says when the format has none), an asn1_blk output never holds a record
// its reader refuses, and a final 0x1A of a delimited text is the
// end-of-file mark by its place in the file, not by where a read ends. A
// text output, a format whose records hold their own length and a DTAUS
// output refuse a record their reader would not give back (35, 50), name
// it and leave no output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dtaus_records.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;
using fiotest::bytes;
using fiotest::concat;

using e2e::mentions;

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

// Records as a variable file: each behind a 2-byte big-endian length that
// counts itself.
Bytes variable(const std::vector<Bytes> &records)
{
    Bytes out;
    for (const Bytes &r : records) {
        out.push_back(static_cast<uint8_t>((r.size() + 2) >> 8));
        out.push_back(static_cast<uint8_t>(r.size() + 2));
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Compresses the records (as variable records) into the ZARKFILE z of p.
void store(const Program &p, const std::vector<Bytes> &records)
{
    p.write("b.var", variable(records));
    const auto r = compress(p, "b.var", {"inrecformat=variable"});
    ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace

// ---- text lines ---------------------------------------------------------------

// A record that a text line cannot carry stops the run with 35 before any
// of it is written: the final message names the record, how the output
// takes it and a format that keeps it; no output is left under its name,
// and none of the record reaches standard output. cut cuts only a record
// that is merely too long (to 32766 bytes, with the warning 1).
TEST(TextOutput, ARecordNoTextLineCarriesIsRefused)
{
    Program p;
    struct Case {
        const char *name;
        std::vector<Bytes> records;
        std::vector<std::string> more;
        std::string message;
        Bytes before;  // on standard output: the records before the one refused
    };
    const std::vector<Case> cases = {
        {"zero byte", {{'a', 'b', 0x00, 'c', 'd'}, bytes("end")}, {"outrecformat=stream"},
         ">>> Record 1 (stream) holds a zero byte: outrecformat=variable keeps it", {}},
        {"line end", {bytes("two\nlines"), bytes("end")}, {"outrecformat=stream"},
         ">>> Record 1 (stream) holds its line end: outrecformat=variable keeps it", {}},
        {"32767 bytes", {bytes("short"), Bytes(32767, 'x')}, {"outrecformat=stream"},
         ">>> Record 2 (over 32766 bytes) is too long for a text line: outrecformat=variable",
         bytes("short\n")},
        {"CR at the end", {bytes("abc\r"), bytes("end")}, {"outrecformat=stream"},
         ">>> Record 1 (stream) ends in CR, which a text line drops: outrecformat=variable", {}},
        {"CR LF with outrecdelim=0d0a", {bytes("a\r\nb"), bytes("c")}, {"outrecformat=stream", "outrecdelim=0d0a"},
         ">>> Record 1 (outrecdelim=0d0a) holds its line end: outrecformat=variable keeps it", {}},
        {"empty behind 1a", {bytes("a"), {}}, {"outrecformat=stream", "outrecdelim=1a"},
         ">>> Record 2 is empty: behind the delimiter 1A it would read as end of file",
         bytes("a\x1a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store(p, c.records);
        for (const char *cut : {"nocut", "cut"}) {
            std::vector<std::string> more = c.more;
            more.push_back(cut);
            const auto r = decompress(p, "out", more);
            if (std::string(cut) == "cut" && c.records[1].size() == 32767) {
                // Merely too long: cut cuts it to the longest line, and warns.
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_EQ(p.read("out"), concat({c.before, Bytes(32766, 'x'), bytes("\n")}));
                ::unlink(p.path("out").c_str());
                continue;
            }
            EXPECT_EQ(r.status, 35) << r.err;
            EXPECT_TRUE(mentions(r, c.message)) << r.err;
            EXPECT_FALSE(p.exists("out"));
        }
        // To standard output: the records before it, nothing of it.
        std::vector<std::string> args = {"decompress", "zarkfile=" + p.path("z"), "show=error"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const auto r = p.run(args, "", p.path("stdout"));
        EXPECT_EQ(r.status, 35) << r.err;
        EXPECT_EQ(p.read("stdout"), c.before);
        // The ZARKFILE keeps the records: variable writes them.
        const auto v = decompress(p, "out.var", {"outrecformat=variable"});
        ASSERT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(p.read("out.var"), variable(c.records));
    }
}

// The longest line a read takes, 32766 bytes, is written and read back.
TEST(TextOutput, TheLongestLineComesBack)
{
    Program p;
    const std::vector<Bytes> records = {Bytes(32766, 'l'), bytes("a\rb"), {0x1a}, {}};
    store(p, records);
    auto r = decompress(p, "out.txt", {"outrecformat=stream"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = p.run({"compress", "zarkin=" + p.path("out.txt"), "zarkfile=" + p.path("back.zrk"), "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = p.run({"decompress", "zarkfile=" + p.path("back.zrk"), "zarkout=" + p.path("back.var"),
               "outrecformat=variable", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.read("back.var"), variable(records));
}

// ---- records that hold their own length ---------------------------------------------

// An empty record holds no length: var_2b_in, var_4b_in and eaf refuse it
// (35) like any record that does not hold its own length, where it was
// dropped before.
TEST(OwnLengthOutput, AnEmptyRecordIsRefused)
{
    Program p;
    struct Case {
        const char *format;
        std::vector<Bytes> records;
    };
    const std::vector<Case> cases = {
        {"var_2b_in", {{0x00, 0x04, 'a', 'b'}, {}, {0x00, 0x04, 'z', 'z'}}},
        {"var_4b_in", {{0x00, 0x06, 0x00, 0x00, 'a', 'b'}, {}, {0x00, 0x04, 0x00, 0x00}}},
        {"eaf", {bytes("0008A123"), {}, bytes("0009E1234")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        store(p, c.records);
        const auto r = decompress(p, "out", {std::string("outrecformat=") + c.format});
        EXPECT_EQ(r.status, 35) << r.err;
        EXPECT_TRUE(mentions(r, std::string(">>> Record 2 (") + c.format + ") does not hold its own length: not written"))
            << r.err;
        EXPECT_FALSE(p.exists("out"));
    }
}

// ---- DTAUS ----------------------------------------------------------------------------

// A DTAUS output of a code that converts refuses (50) what its own layout's
// reader refuses and what its inverse code would not read back as it was
// put, naming the record and the format; no output is left. The plain codes
// name the record they refuse the same way.
TEST(DtausOutput, ConvertingCodesRefuseWhatTheInverseDoesNotGiveBack)
{
    Program p;
    std::mt19937 rng(39);
    const Bytes A = dtaus_test::disk_a(rng), E = dtaus_test::disk_e(rng);
    // (a) A tape C record with one extension part whose count says 0 (the
    // tape records made by the program from disk records).
    store(p, {A, dtaus_test::disk_c(rng, 1), E});
    ASSERT_EQ(decompress(p, "t.dta", {"outrecformat=dtaus_dt"}).status, 0);
    const Bytes t = p.read("t.dta");
    ASSERT_EQ(t.size(), 146u + 175u + 146u);
    std::vector<Bytes> tape = {Bytes(t.begin(), t.begin() + 146), Bytes(t.begin() + 146, t.begin() + 321),
                               Bytes(t.begin() + 321, t.end())};
    ASSERT_EQ(tape[1][145], 0x1F);
    tape[1][145] = 0x0F;
    // (b) A disk C record of length value 0216 whose count says 02.
    Bytes count2 = dtaus_test::disk_c(rng, 1);
    dtaus_test::put_digits(count2, 185, 2, 2);
    // (c) Blanks in the A record's reserved four-digit field; other bytes
    // at C offsets 120 to 127; a section fill that is not blank.
    Bytes reserved = A;
    std::fill(reserved.begin() + 56, reserved.begin() + 60, ' ');
    Bytes c120 = dtaus_test::disk_c(rng, 0);
    c120[121] = '#';
    Bytes fill = dtaus_test::disk_c(rng, 4);
    fill[380] = '*';
    struct Case {
        const char *name;
        std::vector<Bytes> records;
        const char *format;
        int record;
    };
    const std::vector<Case> cases = {
        {"count 0 with a part: dtaus_t", tape, "dtaus_t", 2},
        {"count 0 with a part: dtaus_t_ae", tape, "dtaus_t_ae", 2},
        {"count 02 for 0216: dtaus_dt", {A, count2, E}, "dtaus_dt", 2},
        {"reserved field: dtaus_dt", {reserved, E}, "dtaus_dt", 1},
        {"C 120-127: dtaus_dt", {A, c120, E}, "dtaus_dt", 2},
        {"section fill: dtaus_dt", {A, fill, E}, "dtaus_dt", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store(p, c.records);
        const auto r = decompress(p, "out", {std::string("outrecformat=") + c.format});
        EXPECT_EQ(r.status, 50) << r.err;
        EXPECT_TRUE(mentions(r, ">>> Record " + std::to_string(c.record) + " (" + c.format +
                                    "): no DTAUS record this format writes and reads back"))
            << r.err;
        EXPECT_FALSE(p.exists("out"));
    }
    // dtaus_d writes the disk records as they are, and they read back.
    for (const std::vector<Bytes> &records : {std::vector<Bytes>{A, count2, E}, std::vector<Bytes>{reserved, c120, fill, E}}) {
        store(p, records);
        auto r = decompress(p, "out.dta", {"outrecformat=dtaus_d"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(p.read("out.dta"), dtaus_test::concat(records));
    }
}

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

// ---- input records a format refuses ----------------------------------------------

// Every input format refuses a file that breaks its framing with the
// record's number, the format and the cause in the final message (or, where
// the file ends inside a group, an element or a logical file, the file and
// the format): a length below its own length field (0 among them), a length
// past what the file holds, a prefix or header cut by the end of the file, a
// length digit that is none, an eaf group begun where none begins or left
// open, BER elements cut short, longer than the one around them, with a
// length no reader takes, past their block or left open. Nothing is written.
TEST(InputRefusal, NamesTheRecordTheFormatAndTheCause)
{
    Program p;
    std::mt19937 rng(7);
    const Bytes a = dtaus_test::disk_a(rng);
    const Bytes c = dtaus_test::disk_c(rng, 0);
    const Bytes c7 = dtaus_test::disk_c(rng, 7);  // 512 bytes
    Bytes past_block = {0x04, 0x82, 0x08, 0x00};
    past_block.resize(2048, 'b');
    struct Case {
        const char *format;
        Bytes file;
        std::vector<std::string> more;
        int status;
        std::string said;  // the final message, the input's path as <in>
    };
    const std::string cut = " is cut short by the end of the file";
    const std::string below = " counts less than its own length field or header";
    const std::string digit = ": a byte of its length field is no decimal digit";
    const Case cases[] = {
        {"variable", {0x00, 0x05, 'a', 'b', 'c', 0x00, 0x01}, {}, 50, "Record 2 (variable)" + below},
        {"variable", {0x00, 0x00, 'a'}, {}, 50, "Record 1 (variable)" + below},
        {"variable", {0x00, 0x05, 'a', 'b', 'c', 0x01, 0x02, 'a'}, {}, 211, "Input record 2 (variable)" + cut},
        {"variable", {0x00, 0x05, 'a', 'b', 'c', 0x00}, {}, 211, "Input record 2 (variable)" + cut},
        {"var_intel", {0x03, 0x00, 'a', 0x01, 0x00}, {}, 50, "Record 2 (var_intel)" + below},
        {"var_intel", {0x09, 0x00, 'a', 'b'}, {}, 211, "Input record 1 (var_intel)" + cut},
        {"var_4b", {0x00, 0x03, 0x00, 0x00, 'a'}, {}, 50, "Record 1 (var_4b)" + below},
        {"var_4b", {0x00, 0x07, 0x00}, {}, 211, "Input record 1 (var_4b)" + cut},
        {"var2b_data", {0x00, 0x00, 0x00, 0x05, 'a', 'b'}, {}, 211, "Input record 2 (var2b_data)" + cut},
        {"var_ascii", bytes("0003abc"), {}, 50, "Record 1 (var_ascii)" + below},
        {"var_ascii", bytes("0z07abc"), {}, 50, "Record 1 (var_ascii)" + digit},
        {"var_ascii", bytes("0009abc"), {}, 211, "Input record 1 (var_ascii)" + cut},
        {"var_ebcdic", {0xF0, 0xF0, 0xFA, 0xF7, 'a', 'b', 'c'}, {}, 50, "Record 1 (var_ebcdic)" + digit},
        {"var_2b_in", {0x00, 0x03, 'a', 0x00, 0x01}, {}, 50, "Record 2 (var_2b_in)" + below},
        {"var_2b_in", {0x00, 0x00}, {}, 50, "Record 1 (var_2b_in)" + below},
        {"var_2b_in", {0x00, 0x08, 'a'}, {}, 211, "Input record 1 (var_2b_in)" + cut},
        {"var_4b_in", {0x00, 0x03, 0x00, 0x00}, {}, 50, "Record 1 (var_4b_in)" + below},
        {"var_4b_in", {0x00, 0x06, 0x00, 0x00, 'a', 'b', 0x00, 0x09, 0x00}, {}, 211, "Input record 2 (var_4b_in)" + cut},
        {"fix", Bytes(25, 'f'), {"inrecsize=10"}, 211, "Input record 3 (fix)" + cut},
        {"eaf", bytes("0008B123"), {}, 50, "Record 1 (eaf) begins no eaf group: no letter A behind 4 or 6 digits"},
        {"eaf", bytes("00x8A123"), {}, 50, "Record 1 (eaf)" + digit},
        {"eaf", bytes("0005A12"), {}, 50, "Record 1 (eaf)" + below},
        {"eaf", bytes("0008A1230009B1234"), {}, 50, "eaf file ends in a group (no E record): <in>"},
        {"eaf", bytes("0008A1230009E12"), {}, 211, "Input record 2 (eaf)" + cut},
        {"asn1", {0x04, 0x05, 'a', 'b'}, {}, 50, "Input record 1 (asn1)" + cut},
        {"asn1", {0x04, 0x01, 'a', 0x04}, {}, 50, "Input record 2 (asn1)" + cut},
        {"asn1", {0x04, 0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 51,
         "Record 1 (asn1): BER tag or length too long to read"},
        {"asn1", {0x30, 0x06, 0x04, 0x01, 'a', 0x04, 0x05, 'a', 'b', 'c', 'd', 'e'}, {"inrecsize=4"}, 50,
         "Record 3 (asn1) is longer than the BER element it lies in"},
        {"asn1", {0x30, 0x80, 0x04, 0x01, 'a'}, {}, 50, "BER file ends inside an element: <in> (asn1)"},
        {"asn1_blk", Bytes(100, 0x00), {}, 50, "Input record 1 (asn1_blk)" + cut},
        {"asn1_blk", past_block, {}, 50, "Record 1 (asn1_blk) runs past the end of its asn1_blk block"},
        {"asn1_stream", {0x02, 0x01, 0x05}, {}, 50, "Input record 1 (asn1_stream)" + cut},
        // dtaus_d delivers a record cut short (then 211) when the end of the
        // file came with a read of it, else refuses it (50), as dtaus_dt does.
        {"dtaus_d", concat({a, Bytes(c7.begin(), c7.begin() + 480)}), {}, 211, "Input record 2 (dtaus_d)" + cut},
        {"dtaus_d", concat({a, Bytes(c.begin(), c.begin() + 100)}), {}, 50, "Input record 2 (dtaus_d)" + cut},
        {"dtaus_dt", concat({a, Bytes(c.begin(), c.begin() + 200)}), {}, 50, "Input record 2 (dtaus_dt)" + cut},
        {"dtaus_d", concat({a, a}), {}, 50, "Record 2 (dtaus_d) breaks the DTAUS record order or layout"},
        {"dtaus_d", concat({a, c}), {}, 50, "DTAUS file ends without its last E record: <in> (dtaus_d)"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.format) + ": " + k.said);
        p.write("in", k.file);
        std::vector<std::string> more = k.more;
        more.push_back(std::string("inrecformat=") + k.format);
        const e2e::Result r = compress(p, "in", more);
        EXPECT_EQ(r.status, k.status) << r.err;
        // A path the final message shows by its end.
        const std::size_t at = k.said.find("<in>");
        const std::string before = k.said.substr(0, at);
        const std::string after = at == std::string::npos ? "" : "/in" + k.said.substr(at + 4);
        const std::size_t line = r.err.find("\n>>> " + before);
        ASSERT_NE(line, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(r.err.find('\n', line + 1) - after.size(), after.size() + 1), after + "\n") << r.err;
        EXPECT_FALSE(p.exists("z"));
    }
}
