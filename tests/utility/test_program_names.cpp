// Names and parameters taken as the user wrote them, and final messages
// that name what they speak of, end to end with the built program:
// - a value is a list only when it begins with '(' and ends with ')';
//   any other value is one name as written;
// - a name whose full name (with its directory) is longer than 255
//   characters is refused by name (96), also a ZARKFILE to write, which
//   could not be read back; one of exactly 255 works; an output name that
//   long is refused (39), never taken as standard output;
// - a parameter file and a translation table that cannot be read are
//   named; an encrypting mode from the stored defaults without a password
//   gives 29 as on the command line;
// - a member read with a DTAUS code that converts is not written back with
//   that code: the message names the code that restores it;
// - a record that cut never cuts is not offered cut; a refused block names
//   the first record it holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dtaus_records.h"
#include "zark_child.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

using e2e::mentions;

std::string text(const char *head, const std::string &tail)
{
    std::string s(head);
    s.append(tail);
    return s;
}

std::string real_dir(const Program &p)
{
    char real[PATH_MAX];
    EXPECT_NE(::realpath(p.dir().c_str(), real), nullptr);
    return real;
}

// ---- a value is a list only in parentheses ------------------------------------

TEST(NamesAsWritten, ANameBeginningWithAParenthesisIsReadAndWrittenAsWritten)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("(p).txt", fiotest::bytes("the file named\n"));
    p.write("p).tx", fiotest::bytes("another file\n"));

    auto r = p.run({"compress", "zarkin=(p).txt", "zarkfile=o.zrk", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(p.run({"decompress", "zarkfile=o.zrk", "zarkout=back", "show=error"}).status, 0);
    EXPECT_TRUE(p.read("back") == fiotest::bytes("the file named\n"));

    p.write("new.txt", fiotest::bytes("new contents\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=new.txt", "zarkfile=n.zrk", "show=error"}).status, 0);
    r = p.run({"decompress", "zarkfile=n.zrk", "zarkout=(p).txt", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("(p).txt") == fiotest::bytes("new contents\n"));
    EXPECT_TRUE(p.read("p).tx") == fiotest::bytes("another file\n"));

    // A list is still a list (the program wraps a value with commas).
    p.write("a.txt", fiotest::bytes("a\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=a.txt,new.txt", "zarkfile=l.zrk", "show=error"}).status, 0);
    ASSERT_EQ(p.run({"decompress", "zarkfile=l.zrk", "zarkout=both", "show=error"}).status, 0);
    EXPECT_TRUE(p.read("both") == fiotest::bytes("a\nnew contents\n"));
}

// A parameter file passes a value as written: one that begins with '(' but
// does not end with ')' is one name, its comma included.
TEST(NamesAsWritten, ANameWithACommaFromAParameterFileIsOneName)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("(a,b).txt", fiotest::bytes("one name\n"));
    p.write("(a", fiotest::bytes("first part\n"));
    p.write("b).txt", fiotest::bytes("second part\n"));
    p.write("par", fiotest::bytes("zarkin=(a,b).txt\nzarkfile=o.zrk\n"));
    const auto r = p.run({"compress", "parfile=par", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(p.run({"decompress", "zarkfile=o.zrk", "zarkout=back", "show=error"}).status, 0);
    EXPECT_TRUE(p.read("back") == fiotest::bytes("one name\n"));
}

// ---- names longer than a ZARKFILE stores -----------------------------------------

// The final message: the message's own words, the limit and the end of the name.
std::string too_long_line(const std::string &full)
{
    return text(">>> File list cannot be expanded: full name over 255 characters: ...", full.substr(full.size() - 15)) +
           "\n";
}

TEST(LongNames, AFullNameOver255CharactersIsRefusedByName)
{
    Program p;
    const std::string dir = real_dir(p);
    const e2e::InDirectory here(p.dir());
    // A name of 250 characters fits the limit alone, not with its directory.
    const std::string name(250, 'n');
    const std::string full = dir + "/" + name;
    ASSERT_GT(full.size(), 255u);
    p.write(name, fiotest::bytes("long name\n"));
    p.write("x.txt", fiotest::bytes("x\n"));

    auto r = p.run({"compress", "zarkin=" + name, "zarkfile=l.zrk", "show=error"});
    EXPECT_EQ(r.status, 96);
    EXPECT_TRUE(mentions(r, "  Input file ........... " + full + "\n")) << r.err;
    EXPECT_TRUE(mentions(r, too_long_line(full))) << r.err;
    EXPECT_FALSE(p.exists("l.zrk"));

    // A ZARKFILE of such a name could not be named as a ZARKFILE to read:
    // it is refused when written, as the reader refuses it, and nothing is
    // written.
    const std::string zname(250, 'z');
    const std::string zfull = dir + "/" + zname;
    r = p.run({"compress", "zarkin=x.txt", "zarkfile=" + zname, "show=error"});
    EXPECT_EQ(r.status, 96);
    EXPECT_TRUE(mentions(r, "  ZARKFILE ............. " + zfull + "\n")) << r.err;
    EXPECT_TRUE(mentions(r, too_long_line(zfull))) << r.err;
    EXPECT_FALSE(p.exists(zname));
    EXPECT_TRUE(e2e::temporary_files(p.dir()).empty());
    // One put there by other means is refused by the reader.
    ASSERT_EQ(p.run({"compress", "zarkin=x.txt", "zarkfile=short.zrk", "show=error"}).status, 0);
    ASSERT_EQ(::rename(p.path("short.zrk").c_str(), p.path(zname).c_str()), 0);
    r = p.run({"decompress", "zarkfile=" + zname, "zarkout=out", "show=error"});
    EXPECT_EQ(r.status, 96);
    EXPECT_TRUE(mentions(r, "  ZARKFILE ............. " + zfull + "\n")) << r.err;
    EXPECT_TRUE(mentions(r, too_long_line(zfull))) << r.err;
    EXPECT_FALSE(p.exists("out"));

    // Silent with show=none, and the same status.
    r = p.run({"compress", "zarkin=" + name, "zarkfile=l.zrk", "show=none"});
    EXPECT_EQ(r.status, 96);
    EXPECT_EQ(r.err, "");

    // An element longer than 255 characters as written.
    const std::string written = dir + "/" + std::string(260 - dir.size(), 'w');
    r = p.run({"compress", "zarkin=" + written, "zarkfile=l.zrk", "show=error"});
    EXPECT_EQ(r.status, 96);
    EXPECT_TRUE(mentions(r, too_long_line(written))) << r.err;

    // A directory whose files lie deeper than the limit: the file is named.
    std::string deep = "d";
    p.mkdir(deep);
    deep += "/" + std::string(120, 'e');
    p.mkdir(deep);
    const std::string file = deep + "/" + std::string(250 - deep.size(), 'f');
    p.write(file, fiotest::bytes("deep\n"));
    r = p.run({"compress", "zarkin=d", "zarkfile=l.zrk", "show=error"});
    EXPECT_EQ(r.status, 96);
    EXPECT_TRUE(mentions(r, "  Input file ........... " + dir + "/" + file + "\n")) << r.err;
    EXPECT_FALSE(p.exists("l.zrk"));
}

TEST(LongNames, AFullNameOfExactly255CharactersWorks)
{
    Program p;
    const std::string dir = real_dir(p);
    const e2e::InDirectory here(p.dir());
    ASSERT_LT(dir.size(), 230u);
    const std::string input(255 - dir.size() - 1, 'i');
    std::string zarkfile(255 - dir.size() - 1, 'z');
    zarkfile.back() = 'k';
    ASSERT_EQ((dir + "/" + input).size(), 255u);
    p.write(input, fiotest::bytes("exactly 255\n"));
    auto r = p.run({"compress", "zarkin=" + input, "zarkfile=" + zarkfile, "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = p.run({"decompress", "zarkfile=" + zarkfile, "zarkout=out", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read("out") == fiotest::bytes("exactly 255\n"));
    // The stored name (all 255 characters) gives the base name back.
    ::unlink(p.path(input).c_str());
    r = p.run({"decompress", "zarkfile=" + zarkfile, "zarkout=[]", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.read(input) == fiotest::bytes("exactly 255\n"));
}

// An output name longer than a name area holds is refused, naming its
// end; it used to leave the name unset, and the data went to standard
// output with 0.
TEST(LongNames, AnOutputNameOver255CharactersIsRefused)
{
    Program p;
    p.write("x.txt", fiotest::bytes("x\n"));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("x.txt"), "zarkfile=" + p.path("x.zrk"), "show=none"}).status, 0);
    const std::string name = p.path(std::string(300 - p.dir().size(), 'o'));
    const auto r =
        p.run({"decompress", "zarkfile=" + p.path("x.zrk"), "zarkout=" + name, "show=error"}, "", p.path("stdout"));
    EXPECT_EQ(r.status, 39);
    EXPECT_TRUE(mentions(r, ">>> Name longer than 255 characters: ..." + std::string(33, 'o') + "\n")) << r.err;
    EXPECT_TRUE(p.read("stdout").empty());
}

// ---- files of the parameters are named -------------------------------------------------

TEST(NamedFiles, AParameterFileOrTranslationTableThatCannotBeReadIsNamed)
{
    Program p;
    const e2e::InDirectory here(p.dir());
    p.write("x.txt", fiotest::bytes("x\n"));
    p.write("short.tab", fiotest::bytes("only 16 bytes..."));
    struct Case {
        std::string param;
        int status;
        std::string shown;  // the system's words and the file
    };
    const std::vector<Case> cases = {
        {"parfile=missing.par", ENOENT, text(std::strerror(ENOENT), ": missing.par")},
        {"parfile=.", EISDIR, text(std::strerror(EISDIR), ": .")},
        {"translate=missing.tab", ENOENT, text(std::strerror(ENOENT), ": missing.tab")},
        // A table of fewer than 256 bytes is said to be that.
        {"translate=short.tab", EIO, "Translation table short.tab is shorter than 256 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.param);
        const auto r = p.run({"compress", "zarkin=x.txt", "zarkfile=x.zrk", c.param, "show=error"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(mentions(r, ">>> " + c.shown + "\n")) << r.err;
        EXPECT_FALSE(p.exists("x.zrk"));
    }
}

// ---- an encrypting mode stored in the defaults ---------------------------------------

TEST(StoredMode, AnEncryptingModeNeedsAPasswordWhicheverSourceChoseIt)
{
    Program p;
    p.write("x.txt", fiotest::bytes("secret text\n"));
    const std::vector<std::string> plain = {"compress", "zarkin=" + p.path("x.txt"), "zarkfile=" + p.path("x.zrk"),
                                            "show=error"};
    for (const char *mode : {"zarkenc", "aes"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(p.run({text("-def=mode=", mode)}).status, 0);
        auto r = p.run(plain);
        EXPECT_EQ(r.status, 29);
        EXPECT_TRUE(mentions(r, ">>> Password missing, wrong or not valid")) << r.err;
        EXPECT_FALSE(p.exists("x.zrk"));
        // The same as the mode given on the command line.
        std::vector<std::string> given = plain;
        given.push_back(text("mode=", mode));
        const auto g = p.run(given);
        EXPECT_EQ(g.status, 29);
        EXPECT_EQ(g.err, r.err);
        // With a password the stored mode encrypts.
        std::vector<std::string> keyed = plain;
        keyed.emplace_back("password=pw12345");
        r = p.run(keyed);
        ASSERT_EQ(r.status, 0) << r.err;
        r = p.run({"decompress", "zarkfile=" + p.path("x.zrk"), "zarkout=" + p.path("back"), "show=error"});
        EXPECT_EQ(r.status, 29) << r.err;
        r = p.run({"decompress", "zarkfile=" + p.path("x.zrk"), "zarkout=" + p.path("back"), "password=pw12345",
                   "show=error"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(p.read("back") == fiotest::bytes("secret text\n"));
        ::unlink(p.path("x.zrk").c_str());
    }
}

// ---- DTAUS codes that convert ----------------------------------------------------------

// A file converted through the program: read with from, written with to.
Bytes converted(const Program &p, const Bytes &in, const char *from, const char *to)
{
    p.write("conv.in", in);
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("conv.in"), "zarkfile=" + p.path("conv.zrk"),
                     text("inrecformat=", from), "show=error"})
                  .status,
              0);
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("conv.zrk"), "zarkout=" + p.path("conv.out"),
                     text("outrecformat=", to), "show=error"})
                  .status,
              0);
    return p.read("conv.out");
}

TEST(DtausCodes, AMemberReadWithAConvertingCodeNamesTheCodeThatRestoresIt)
{
    Program p;
    std::mt19937 rng(27);
    std::vector<Bytes> records = dtaus_test::disk_file(rng, 25);
    const Bytes disk = dtaus_test::concat(records);
    for (Bytes &r : records) r = dtaus_test::to_ebcdic(r);
    const Bytes disk_ebcdic = dtaus_test::concat(records);
    const Bytes tape = converted(p, disk, "dtaus_dt", "dtaus_t");
    const Bytes tape_ebcdic = converted(p, tape, "dtaus_t_ae", "dtaus_t");
    ASSERT_FALSE(tape.empty());
    ASSERT_FALSE(tape_ebcdic.empty());

    struct Case {
        const char *code;
        const Bytes &source;
        const char *restores;  // as the message names it
        const char *back;      // the first of them
    };
    const std::vector<Case> cases = {
        {"dtaus_d_ae", disk, "dtaus_d_ea0 or dtaus_d_ea1", "dtaus_d_ea0"},
        {"dtaus_d_ea0", disk_ebcdic, "dtaus_d_ae", "dtaus_d_ae"},
        {"dtaus_d_ea1", disk_ebcdic, "dtaus_d_ae", "dtaus_d_ae"},
        {"dtaus_dt", disk, "dtaus_td", "dtaus_td"},
        {"dtaus_dt_ae", disk, "dtaus_td_ea0 or dtaus_td_ea1", "dtaus_td_ea0"},
        {"dtaus_dt_ea0", disk_ebcdic, "dtaus_td_ae", "dtaus_td_ae"},
        {"dtaus_dt_ea1", disk_ebcdic, "dtaus_td_ae", "dtaus_td_ae"},
        {"dtaus_t_ae", tape, "dtaus_t_ea0 or dtaus_t_ea1", "dtaus_t_ea0"},
        {"dtaus_t_ea0", tape_ebcdic, "dtaus_t_ae", "dtaus_t_ae"},
        {"dtaus_t_ea1", tape_ebcdic, "dtaus_t_ae", "dtaus_t_ae"},
        {"dtaus_td", tape, "dtaus_dt", "dtaus_dt"},
        {"dtaus_td_ae", tape, "dtaus_dt_ea0 or dtaus_dt_ea1", "dtaus_dt_ea0"},
        {"dtaus_td_ea0", tape_ebcdic, "dtaus_dt_ae", "dtaus_dt_ae"},
        {"dtaus_td_ea1", tape_ebcdic, "dtaus_dt_ae", "dtaus_dt_ae"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        p.write("in", c.source);
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), text("inrecformat=", c.code),
                         "show=error"})
                      .status,
                  0);
        auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=error"});
        EXPECT_EQ(r.status, 50);
        EXPECT_TRUE(mentions(r, text(">>> Converted on reading: outrecformat=", c.restores) + " restores it\n"))
            << r.err;
        EXPECT_FALSE(p.exists("out"));
        r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), text("outrecformat=", c.back),
                   "show=error"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(p.read("out") == c.source);
        ::unlink(p.path("out").c_str());
    }
    // The codes that do not convert are written back with the stored code.
    for (const auto &[code, source] : {std::pair<const char *, const Bytes &>{"dtaus_d", disk},
                                       std::pair<const char *, const Bytes &>{"dtaus_t", tape}}) {
        SCOPED_TRACE(code);
        p.write("in", source);
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), text("inrecformat=", code),
                         "show=error"})
                      .status,
                  0);
        const auto r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("out"), "show=error"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(p.read("out") == source);
        ::unlink(p.path("out").c_str());
    }
}

// ---- what the final message says of a record ------------------------------------------

TEST(RecordMessages, ARecordThatCutNeverCutsIsNotOfferedCut)
{
    Program p;
    const Bytes crlf = fiotest::concat({fiotest::bytes("a\r\n"), Bytes(40000, 'x'), fiotest::bytes("\r\nb\r\n")});
    p.write("crlf", crlf);
    // Two records behind length words that count themselves: as var_2b_in
    // the words belong to the records, as variable they do not.
    Bytes second(40002, 'w');
    second[0] = 0x9C;
    second[1] = 0x42;
    p.write("records", fiotest::concat({Bytes{0x00, 0x05, 's', 'h', 'o'}, second}));
    struct Case {
        const char *file;
        std::vector<std::string> args;
        int status;
        const char *final_words;
    };
    const char *never = ">>> Record 2 is over 32768 bytes or the record size: run stopped (never cut)\n";
    const char *offered = ">>> Record 2 is over 32768 bytes or the record size: run stopped (cut cuts it)\n";
    const std::vector<Case> cases = {
        {"crlf", {"inrecdelim=0d0a"}, ztest::exit_status(ZK_RC_RECORD_TOO_LONG), never},
        {"crlf", {"inrecdelim=0d0a", "cut"}, ztest::exit_status(ZK_RC_RECORD_TOO_LONG), never},
        {"records", {"inrecformat=var_2b_in"}, ztest::exit_status(ZK_RC_RECORD_TOO_LONG), never},
        {"records", {"inrecformat=var_2b_in", "cut"}, ztest::exit_status(ZK_RC_RECORD_TOO_LONG), never},
        {"records", {"inrecformat=variable"}, ztest::exit_status(ZK_RC_RECORD_TOO_LONG), offered},
        {"records", {"inrecformat=variable", "cut"}, 1, nullptr},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"compress", "zarkin=" + p.path(c.file), "zarkfile=" + p.path("z"),
                                         "show=error"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const auto r = p.run(args);
        EXPECT_EQ(r.status, c.status) << c.file;
        if (c.final_words != nullptr) {
            EXPECT_TRUE(mentions(r, c.final_words)) << r.err;
        }
        ::unlink(p.path("z").c_str());
    }
}

Bytes joined(const std::vector<Bytes> &records)
{
    Bytes out;
    for (const Bytes &r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// With the shipped defaults each block fills one physical record: the
// third record dropped, the block after the first is refused, and the
// message names the record it begins with (one after the first block's).
TEST(RecordMessages, ARefusedBlockNamesTheFirstRecordItHolds)
{
    Program p;
    p.write("in.txt", e2e::ordinary_lines(30000));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("in.zrk"), "show=none"}).status, 0);
    const std::vector<Bytes> recs = e2e::zarkfile_records(p.read("in.zrk"));
    ASSERT_GE(recs.size(), 5u);

    // The records of the first block: the file cut behind it reads back.
    p.write("first.zrk", joined({recs[0], recs[1]}));
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("first.zrk"), "zarkout=" + p.path("first.txt"),
                     "show=none"})
                  .status,
              0);
    const Bytes first = p.read("first.txt");
    const auto lines = std::count(first.begin(), first.end(), '\n');
    ASSERT_GT(lines, 0);

    std::vector<Bytes> dropped = recs;
    dropped.erase(dropped.begin() + 2);
    p.write("dropped.zrk", joined(dropped));
    const auto r =
        p.run({"decompress", "zarkfile=" + p.path("dropped.zrk"), "zarkout=" + p.path("out.txt"), "show=error"});
    EXPECT_EQ(r.status, 63);
    EXPECT_TRUE(mentions(r, ">>> ZARKFILE damaged at record " + std::to_string(lines + 1) + ": ")) << r.err;
    EXPECT_FALSE(p.exists("out.txt"));
}

}  // namespace
