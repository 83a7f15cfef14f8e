// What the record loops make of a record format stored with a member
// and of the records a format refuses, run through zarkup in this process:
// every delimiter given on compressing is stored whole and restored; a
// DTAUS input read with a code that converts refuses what its inverse code
// would not give back; and each refusal names the file, the record and the
// format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dtaus_forms.h"
#include "dtaus_records.h"
#include "zark_install.h"
#include "zarkup.h"
#include "zrk_test_util.h"

namespace {

using fiotest::Bytes;
using ztest::Outcome;
using ztest::zarkup_run;

using Loops = ztest::ZarkupFiles;

// ---- delimiters stored with a member ---------------------------------------

// The delimiter bytes of a DelimiterCode in their order.
Bytes delimiter_bytes(DelimiterCode d)
{
    if ((d >> 24) == 2) return {static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d)};
    return {static_cast<uint8_t>(d)};
}

// Every one- and two-byte delimiter comes back whole from the file
// attributes a read open gives (the segment header stored with a member):
// to the restore (rec_form_delim), and to a write open that takes its
// format from them. A second byte 00 is kept in the four-digit form, which
// the three-byte form, whose second byte 00 means "one byte", cannot say.
TEST(StoredDelimiter, EveryDelimiterComesBackFromTheAttributesStored)
{
    fiotest::TempDir dir;
    const std::string in = dir.path() + "/in";
    const std::string out = dir.path() + "/out";
    fiotest::write_file(in, fiotest::bytes("x"));
    std::vector<DelimiterCode> delims;
    for (int b = 0; b < 256; ++b) delims.push_back(zk_delimiter1(static_cast<uint8_t>(b)));
    for (const int edge : {0x00, 0x0A})
        for (int b = 0; b < 256; ++b) {
            delims.push_back(zk_delimiter2(static_cast<uint8_t>(edge), static_cast<uint8_t>(b)));
            delims.push_back(zk_delimiter2(static_cast<uint8_t>(b), static_cast<uint8_t>(edge)));
        }
    for (const int edge : {0x0D, 0x1A, 0xFF})
        for (const int b : {0x00, 0x0A, 0x0D, 0x1A, 0xFF}) delims.push_back(zk_delimiter2(static_cast<uint8_t>(edge), static_cast<uint8_t>(b)));
    std::mt19937 rng(101);
    for (int i = 0; i < 500; ++i) delims.push_back(zk_delimiter2(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())));
    auto *u = static_cast<UtilityControl *>(std::calloc(1, sizeof(UtilityControl)));
    u->sysid[0] = ZK_SYSID_0;
    u->sysid[1] = ZK_SYSID_1;
    for (const DelimiterCode d : delims) {
        SCOPED_TRACE(testing::Message() << std::hex << d);
        fiotest::OpenArgs r = fiotest::reader(in, FIO_RECFM_STREAM, 0, d);
        r.attrlen = sizeof r.attributes;
        FioControl *h = nullptr;
        ASSERT_EQ(r.open(&h), 0);
        ASSERT_EQ(fiotest::close(&h), 0);
        // The restore of a member of this system.
        u->attrlen = r.attrlen;
        std::memcpy(u->seg_header, r.attributes, static_cast<std::size_t>(r.attrlen));
        u->in_delim = 0;
        rec_form_delim(&u);
        EXPECT_EQ(static_cast<DelimiterCode>(u->in_delim), d);
        EXPECT_EQ(u->in_recformat, FIO_RECFM_STREAM);
        // A write open that takes format and delimiter from the attributes
        // (its map of the attributes of other writers takes a first byte
        // 00 in the three-byte form, 3 00 00 for the one-byte 00 and 3 00 x
        // for 00 x, as no byte).
        if (delimiter_bytes(d).front() == 0x00) continue;
        fiotest::OpenArgs w = fiotest::writer(out, FIO_UNSPECIFIED);
        w.attrlen = r.attrlen;
        std::memcpy(w.attributes, r.attributes, sizeof w.attributes);
        ASSERT_EQ(w.open(&h), 0);
        EXPECT_EQ(h->format, FIO_RECFM_DELIMITED);
        const Bytes want = delimiter_bytes(d);
        EXPECT_EQ(Bytes(h->out_delim, h->out_delim + h->delim[3]), want);
        ASSERT_EQ(fiotest::close(&h), 0);
    }
    std::free(u);
}

// Text records with a delimiter given on compressing come back byte for
// byte from a restore that takes the stored format: every edge (00 and 0A
// in either place, one byte twice, 1A) and a seeded sample of the two-byte
// delimiters.
TEST_F(Loops, EveryDelimiterGivenComesBackFromTheStoredFormat)
{
    std::vector<std::string> hex = {"00",   "0a",   "0d",   "1a",   "ff",   "0000", "000a", "0a00", "0a0a",
                                    "0d0a", "0a0d", "1a00", "001a", "1a1a", "ff00", "00ff", "ffff", "7f00"};
    std::mt19937 rng(12);
    for (int i = 0; i < 12; ++i) {
        char h[8];
        std::snprintf(h, sizeof h, "%04x", static_cast<unsigned>(rng() & 0xFFFF));
        hex.emplace_back(h);
    }
    for (const std::string &d : hex) {
        SCOPED_TRACE(d);
        Bytes delim;
        for (std::size_t i = 0; i < d.size(); i += 2) delim.push_back(static_cast<uint8_t>(std::stoi(d.substr(i, 2), nullptr, 16)));
        // Records of bytes other than the delimiter's, one of them empty,
        // each ended by the delimiter.
        Bytes file;
        for (int rec = 0; rec < 6; ++rec) {
            // (No text output writes an empty record behind the one-byte
            // delimiter 1A, the end-of-file mark.)
            const int len = rec == 2 && d != "1a" ? 0 : 1 + static_cast<int>(rng() % 40);
            for (int i = 0; i < len; ++i) {
                uint8_t b = static_cast<uint8_t>(rng());
                while (std::find(delim.begin(), delim.end(), b) != delim.end()) ++b;
                file.push_back(b);
            }
            file.insert(file.end(), delim.begin(), delim.end());
        }
        fiotest::write_file(path("in"), file);
        Outcome r = compress(",inrecdelim=" + d);
        ASSERT_EQ(r.rc, 0) << r.err;
        r = decompress();
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(fiotest::read_file(path("out")), file);
    }
}

// A member stored earlier with a one-byte delimiter (the three-byte form,
// second byte 00) is restored with it as before; a record that holds the
// stored delimiter is refused naming it as the member's, not as an
// outrecdelim= the run was not given.
TEST_F(Loops, StoredDelimitersOfEarlierFilesAndTheirWording)
{
    outputs_take_member_attributes();
    zrktest::OpenArgs a;
    a.recformat = ZK_RECFM_VARIABLE;
    a.recsize = 32760;
    const auto member = [](Bytes segment, std::vector<Bytes> records) {
        zrktest::Member m;
        m.header.name = "m.txt";
        m.header.recformat = 3;
        m.segment = std::move(segment);
        m.records = std::move(records);
        return m;
    };
    for (const uint8_t one : {0x0A, 0x2C, 0x00}) {
        ASSERT_EQ(zrktest::write_file(path("z"), a, {member({3, one, 0x00}, {fiotest::bytes("a"), fiotest::bytes("b")})}), 0);
        ASSERT_EQ(decompress().rc, 0);
        EXPECT_EQ(fiotest::read_file(path("out")), (Bytes{'a', one, 'b', one})) << int(one);
    }
    ASSERT_EQ(zrktest::write_file(path("z"), a, {member({3, 0x0D, 0x0A}, {fiotest::bytes("x\r\ny")})}), 0);
    const std::string restore = "decompress,zarkfile=" + path("z") + ",zarkout=" + path("out") + ",show=error";
    Outcome r = zarkup_run(restore);
    EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xA0000000u | 35) << r.err;
    EXPECT_NE(r.err.find(">>> Record 1 (stored delimiter 0d0a) holds its line end"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("outrecdelim"), std::string::npos) << r.err;
    r = zarkup_run(restore + ",outrecdelim=0d0a");
    EXPECT_NE(r.err.find(">>> Record 1 (outrecdelim=0d0a) holds its line end"), std::string::npos) << r.err;
}

// ---- DTAUS inputs read with a code that converts ---------------------------

// Each record a code that converts refuses on reading (what its inverse
// code would not write back as it was read, and a record out of order)
// stops the compression with 50 of the input before anything is kept: the
// final message names the record, the format and why, a line the input.
TEST_F(Loops, ConvertingDtausInputsRefuseWhatTheirInverseDoesNotWriteBack)
{
    std::mt19937 rng(45);
    for (const auto &[format, keyword] : dtaus_forms::kConverting) {
        for (const dtaus_forms::Refusal &k : dtaus_forms::refusals()) {
            if (!dtaus_forms::refuses(format, k)) continue;
            SCOPED_TRACE(testing::Message() << keyword << ": " << k.name);
            fiotest::write_file(path("in"), dtaus_test::concat(dtaus_forms::refused_file(format, k, rng)));
            const Outcome r = zarkup_run("compress,zarkin=" + path("in") + ",zarkfile=" + path("z") +
                                         ",show=error,inrecformat=" + keyword);
            EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xE0000000u | 50);
            const std::string record = ">>> Record " + std::to_string(k.record + 1) + " (" + keyword + ")";
            const std::string why = k.fault == FIO_FAULT_DTAUS_LAYOUT ? " breaks the DTAUS record order or layout"
                                                                : ": its inverse code would not give it back as it is";
            EXPECT_NE(r.err.find(record + why), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Input file ........... " + path("in")), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(path("z")));
        }
    }
}

// ---- refusals that name the file, the record and the format ----------------

// A DTAUS file, input or output, that ends without the E record of its
// last logical file; a var_ascii or var_ebcdic record longer than its four
// length digits count (cut cuts it to 9995 bytes, as a fix output cuts);
// a record a fix output would cut. Each final message names the record or
// the file and the format, and a line names the file.
TEST_F(Loops, RefusalsNameTheFileTheRecordAndTheFormat)
{
    const auto variable = [](const std::vector<Bytes> &recs) {
        Bytes s;
        for (const Bytes &r : recs) {
            s.push_back(static_cast<uint8_t>((r.size() + 2) >> 8));
            s.push_back(static_cast<uint8_t>(r.size() + 2));
            s.insert(s.end(), r.begin(), r.end());
        }
        return s;
    };
    const auto store = [&](const std::vector<Bytes> &recs) {
        fiotest::write_file(path("in"), variable(recs));
        ASSERT_EQ(compress(",inrecformat=variable").rc, 0);
    };
    const auto restore = [&](const std::string &more) {
        std::filesystem::remove(path("out"));
        return zarkup_run("decompress,zarkfile=" + path("z") + ",zarkout=" + path("out") + ",show=error" + more);
    };
    const auto output_line = [&](const Outcome &r) {
        return r.err.find("Output file .......... " + path("out")) != std::string::npos;
    };

    // DTAUS without its E record: the output (the records put are not
    // kept), and the input.
    std::mt19937 rng(3);
    const std::vector<Bytes> ac = {dtaus_test::disk_a(rng), dtaus_test::disk_c(rng, 2)};
    store(ac);
    Outcome r = restore(",outrecformat=dtaus_d");
    EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xA0000000u | 50);
    EXPECT_NE(r.err.find(">>> DTAUS file ends without its last E record: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/out (dtaus_d)\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("out")));
    for (const char *format : {"dtaus_d", "dtaus_dt"}) {
        fiotest::write_file(path("in"), dtaus_test::concat(ac));
        r = zarkup_run("compress,zarkin=" + path("in") + ",zarkfile=" + path("z") + ",show=error,inrecformat=" + format);
        EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xE0000000u | 50) << format;
        EXPECT_NE(r.err.find(">>> DTAUS file ends without its last E record: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("/in (") + format + ")\n"), std::string::npos) << r.err;
    }

    // var_ascii and var_ebcdic: at most 9995 bytes a record.
    Bytes big(10000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>('a' + i % 26);
    const Bytes most(big.begin(), big.begin() + 9995);
    for (const auto &[format, zone] : {std::pair{"var_ascii", 0x30}, std::pair{"var_ebcdic", 0xF0}}) {
        SCOPED_TRACE(format);
        const auto digits = [z = zone](const char *d) {
            Bytes b;
            for (const char *p = d; *p != '\0'; ++p) b.push_back(static_cast<uint8_t>(z + (*p - '0')));
            return b;
        };
        store({fiotest::bytes("abc"), most, big});
        r = restore(std::string(",outrecformat=") + format);
        EXPECT_EQ(static_cast<uint32_t>(r.rc), 0xA0000000u | 35);
        EXPECT_NE(r.err.find(std::string(">>> Record 3 (") + format + ", over 9995 bytes) is too long: cut cuts it"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(output_line(r)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("out")));
        r = restore(std::string(",cut,outrecformat=") + format);
        EXPECT_EQ(r.rc, ZK_RC_TRUNCATED) << r.err;
        Bytes want = digits("0007");
        want.insert(want.end(), {'a', 'b', 'c'});
        for (int rec = 0; rec < 2; ++rec) {
            const Bytes d = digits("9999");
            want.insert(want.end(), d.begin(), d.end());
            want.insert(want.end(), most.begin(), most.end());
        }
        EXPECT_EQ(fiotest::read_file(path("out")), want);
    }

    // fix: the record size the record does not fit.
    store({fiotest::bytes("short"), Bytes(150, 'L'), fiotest::bytes("end")});
    r = restore(",outrecformat=fix,outrecsize=100");
    EXPECT_EQ(r.rc, ZK_RC_OUTPUT_CUT);
    EXPECT_NE(r.err.find(">>> Record 2 (fix, 100 bytes) does not fit the output format: cut cuts it\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(output_line(r)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("out")));
}

}  // namespace
