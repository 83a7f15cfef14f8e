// The program zark end to end: files compressed and restored byte for byte
// with every method and character set, with passwords, several inputs and
// wildcards, the output-name rules; the exit statuses of wrong parameters,
// missing and damaged files; the one-argument commands on a scratch
// installation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

// The Debian package status file when the machine has one (real text),
// else generated text lines.
Bytes real_text()
{
    Bytes b = fiotest::read_file("/var/lib/dpkg/status");
    if (b.size() < 1000) return e2e::text_lines(20000, 7);
    // Text lines: the last one ends with LF.
    if (b.back() != '\n') b.push_back('\n');
    return b;
}

struct Format {
    const char *name;
    std::vector<std::string> in;   // compression parameters of the input
    std::vector<std::string> out;  // decompression parameters of the output
};

// The ZARKFILE parameters a method needs (cx7: printable records of at
// most 4095 bytes, as stream or fix).
std::vector<std::string> method_args(const std::string &m)
{
    if (m == "cx7") return {"mode=cx7", "recformat=stream", "recsize=4095"};
    return {"mode=" + m};
}

TEST(Program, EveryMethodAndCharacterSetRestoresTextRecordsAndBinary)
{
    Program p;
    p.write("text", real_text());
    p.write("records", e2e::variable_records(3000, 11));
    p.write("binary", e2e::binary_bytes(300000, 5));
    const std::vector<Format> files = {
        {"text", {}, {}},
        {"records", {"inrecformat=variable"}, {"outrecformat=variable"}},
        {"binary", {"inrecformat=undefined"}, {"outrecformat=undefined"}},
        // No output format given: each member comes back in its stored one.
        {"records", {"inrecformat=variable"}, {}},
        {"binary", {"inrecformat=undefined"}, {}},
    };
    for (const Format &f : files) {
        for (const std::string m : {"cx8", "cx7", "vr8", "adc"}) {
            for (const std::string cs : {"ascii", "ebcdic"}) {
                const std::string what = std::string(f.name) + " " + m + " " + cs;
                std::vector<std::string> c = {"compress", "zarkin=" + p.path(f.name), "zarkfile=" + p.path("z"),
                                              "zarkcode=" + cs, "show=none"};
                for (const auto &a : method_args(m)) c.push_back(a);
                for (const auto &a : f.in) c.push_back(a);
                ASSERT_EQ(p.run(c).status, 0) << what;
                std::vector<std::string> d = {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("r"),
                                              "show=none"};
                for (const auto &a : f.out) d.push_back(a);
                const auto r = p.run(d);
                ASSERT_EQ(r.status, 0) << what << r.err;
                EXPECT_TRUE(p.read("r") == p.read(f.name)) << what;
            }
        }
    }
}

TEST(Program, PasswordsForBothCiphers)
{
    Program p;
    p.write("in", e2e::text_lines(3000, 3));
    for (const std::string mode : {"zarkenc", "aes", "adc"}) {
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=" + mode,
                         "password=Pass word!", "show=none"})
                      .status,
                  0)
            << mode;
        const Bytes z = p.read("z");
        const std::string plain(reinterpret_cast<const char *>(p.read("in").data()), 200);
        EXPECT_EQ(std::string(z.begin(), z.end()).find(plain.substr(0, 40)), std::string::npos) << mode;
        EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("r"), "password=Pass word!",
                         "show=none"})
                      .status,
                  0)
            << mode;
        EXPECT_TRUE(p.read("r") == p.read("in")) << mode;
        EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("w"), "password=Pass word?",
                         "show=none"})
                      .status,
                  29)
            << mode;
        EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("w"), "show=none"}).status, 29)
            << mode;
    }
    // adc stored without compression (ndc) writes members too.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=adc", "ndc", "show=none"})
                  .status,
              0);
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("r"), "show=none"}).status, 0);
    EXPECT_TRUE(p.read("r") == p.read("in"));
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=vr8", "ndc", "show=none"})
                  .status,
              59);
    // A hexadecimal password is the same key as its bytes.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=aes",
                     "password=X'414243'", "show=none"})
                  .status,
              0);
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("r"), "password=ABC", "show=none"})
                  .status,
              0);
    EXPECT_TRUE(p.read("r") == p.read("in"));
    // An encrypting mode needs a password; a password needs adc.
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=aes", "show=none"}).status,
              29);
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("y"), "mode=cx8", "password=x",
                     "show=none"})
                  .status,
              29);
    EXPECT_FALSE(p.exists("y"));
}

TEST(Program, SeveralInputsAndWildcardsIntoOneZarkfile)
{
    Program p;
    p.mkdir("in");
    p.mkdir("in/sub");
    p.write("in/a.txt", e2e::text_lines(500, 1));
    p.write("in/b.txt", e2e::text_lines(800, 2));
    p.write("in/c.dat", e2e::text_lines(300, 3));
    p.write("in/sub/d.txt", e2e::text_lines(100, 4));
    // A wildcard and a list element in one run: three members.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in/*.txt") + "," + p.path("in/c.dat"),
                     "zarkfile=" + p.path("all.zrk"), "show=none"})
                  .status,
              0);
    // show=attributes lists every member's source file and writes nothing.
    const auto listed = p.run({"decompress", "zarkfile=" + p.path("all.zrk"), "zarkout=" + p.path("listed"),
                               "show=attributes"});
    EXPECT_EQ(listed.status, 0);
    std::size_t at = 0;
    for (const std::string n : {"a.txt", "b.txt", "c.dat"}) {
        at = listed.err.find("Input file ........... " + p.path("in/" + n), at);
        EXPECT_NE(at, std::string::npos) << n << listed.err;
    }
    EXPECT_FALSE(p.exists("listed"));
    // Into one output file: the members one after another.
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("all.zrk"), "zarkout=" + p.path("joined"), "show=none"})
                  .status,
              0);
    EXPECT_TRUE(p.read("joined") == fiotest::concat({p.read("in/a.txt"), p.read("in/b.txt"), p.read("in/c.dat")}));
    // Each member under its stored base name in the output directory.
    p.mkdir("out");
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("all.zrk"), "zarkout=[]", "outpath=" + p.path("out"),
                     "show=none"})
                  .status,
              0);
    for (const std::string n : {"a.txt", "b.txt", "c.dat"}) EXPECT_TRUE(p.read("out/" + n) == p.read("in/" + n)) << n;
    // A directory: every file below it.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("dir.zrk"), "show=none"}).status, 0);
    p.mkdir("out2");
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("dir.zrk"), "zarkout=[*.txt]", "outpath=" + p.path("out2"),
                     "show=none"})
                  .status,
              0);
    for (const std::string n : {"a.txt", "b.txt", "d.txt"}) EXPECT_TRUE(p.exists("out2/" + n)) << n;
    EXPECT_TRUE(p.read("out2/d.txt") == p.read("in/sub/d.txt"));
    EXPECT_FALSE(p.exists("out2/c.dat"));
    // [name] picks one member.
    p.mkdir("out3");
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("dir.zrk"), "zarkout=[b.txt]", "outpath=" + p.path("out3"),
                     "show=none"})
                  .status,
              0);
    EXPECT_TRUE(p.read("out3/b.txt") == p.read("in/b.txt"));
    EXPECT_FALSE(p.exists("out3/a.txt"));
}

TEST(Program, OutputNameRules)
{
    Program p;
    p.mkdir("d");
    p.write("d/r1.txt", e2e::text_lines(200, 8));
    p.write("d/r2.txt", e2e::text_lines(300, 9));
    // [old=new] while compressing: one ZARKFILE per input file.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("d/*.txt"), "zarkfile=[.txt=.zrk]", "show=none"}).status, 0);
    EXPECT_TRUE(p.exists("d/r1.zrk"));
    EXPECT_TRUE(p.exists("d/r2.zrk"));
    // ... and while decompressing, from the ZARKFILE names.
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("d/*.zrk"), "zarkout=[.zrk=.back]", "show=none"}).status, 0);
    EXPECT_TRUE(p.read("d/r1.back") == p.read("d/r1.txt"));
    EXPECT_TRUE(p.read("d/r2.back") == p.read("d/r2.txt"));
    // The old text must be in the file name; the final message names the
    // name it is not in (in both directions).
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("d/r1.txt"), "zarkfile=[.doc=.zrk]", "show=none"}).status, 92);
    {
        const e2e::InDirectory in(p.path("d"));
        const auto r = p.run({"compress", "zarkin=r1.txt", "zarkfile=[.doc=.zrk]"});
        EXPECT_EQ(r.status, 92);
        EXPECT_TRUE(e2e::mentions(r, ">>> The old text of [old=new] is not in the name: ...")) << r.err;
        EXPECT_TRUE(e2e::mentions(r, "/d/r1.txt\n")) << r.err;
        const auto d = p.run({"decompress", "zarkfile=r1.zrk", "zarkout=[.doc=.txt]"});
        EXPECT_EQ(d.status, 92);
        EXPECT_TRUE(e2e::mentions(d, ">>> The old text of [old=new] is not in the name: ...")) << d.err;
        EXPECT_TRUE(e2e::mentions(d, "/d/r1.zrk\n")) << d.err;
    }
    // [*]: a relative stored name (nopath) under the working directory.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("d/r1.txt"), "zarkfile=" + p.path("np.zrk"), "nopath",
                     "show=none"})
                  .status,
              0);
    p.mkdir("w");
    {
        e2e::InDirectory in(p.path("w"));
        ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("np.zrk"), "zarkout=[*]", "show=none"}).status, 0);
    }
    EXPECT_TRUE(p.read("w/r1.txt") == p.read("d/r1.txt"));
    // Two positional files: (a,b) to (x,y).
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("d/r1.txt") + "," + p.path("d/r2.txt"),
                     "zarkfile=" + p.path("x.zrk") + "," + p.path("y.zrk"), "show=none"})
                  .status,
              0);
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("y.zrk"), "zarkout=" + p.path("y.out"), "show=none"}).status,
              0);
    EXPECT_TRUE(p.read("y.out") == p.read("d/r2.txt"));
    // Bad combinations: a bracket rule that is not the last element; outpath
    // with a literal output name; a bracket rule while compressing.
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("x.zrk"), "zarkout=[]," + p.path("q"), "show=none"}).status,
              39);
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("x.zrk"), "zarkout=" + p.path("q"), "outpath=" + p.dir(),
                     "show=none"})
                  .status,
              47);
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("d/r1.txt"), "zarkfile=[]", "show=none"}).status, 39);
    EXPECT_FALSE(p.exists("q"));
}

TEST(Program, StoredNamesFromTheFileStayInTheOutputDirectory)
{
    Program p;
    p.mkdir("src");
    p.write("src/orig.txt", e2e::text_lines(100, 1));
    const Bytes original = p.read("src/orig.txt");
    // The stored name is the absolute path of the input file.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("src/orig.txt"), "zarkfile=" + p.path("abs.zrk"), "show=none"})
                  .status,
              0);
    p.write("src/orig.txt", fiotest::bytes("changed since\n"));
    p.mkdir("w");
    {
        e2e::InDirectory in(p.path("w"));
        ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("abs.zrk"), "zarkout=[*]", "show=none"}).status, 0);
    }
    // Written under the working directory by its base name; the file at the
    // stored path is left alone.
    EXPECT_TRUE(p.read("w/orig.txt") == original);
    EXPECT_TRUE(p.read("src/orig.txt") == fiotest::bytes("changed since\n"));
}

TEST(Program, ALaterMemberNeverOverwritesAnEarlierOne)
{
    Program p;
    p.mkdir("one");
    p.mkdir("two");
    p.write("one/same.txt", e2e::text_lines(100, 1));
    p.write("two/same.txt", e2e::text_lines(100, 2));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("one/same.txt") + "," + p.path("two/same.txt"),
                     "zarkfile=" + p.path("both.zrk"), "show=none"})
                  .status,
              0);
    p.mkdir("out");
    const auto r = p.run({"decompress", "zarkfile=" + p.path("both.zrk"), "zarkout=[]", "outpath=" + p.path("out")});
    EXPECT_EQ(r.status, 86);
    // The final message names the output.
    EXPECT_NE(r.err.find(">>> Written earlier in this run, not overwritten: ..."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("out/same.txt\n"), std::string::npos) << r.err;
    // The member refused confirms nothing: the first one's output is kept
    // beside its name, not under it.
    EXPECT_FALSE(p.exists("out/same.txt"));
    EXPECT_NE(r.err.find("Member not confirmed by what follows it, not written: " + p.path("out/same.txt")),
              std::string::npos)
        << r.err;
    // A ZARKFILE named twice in one compression: both names are known
    // before the run, which writes nothing.
    const auto c = p.run({"compress", "zarkin=" + p.path("one/same.txt") + "," + p.path("two/same.txt"),
                          "zarkfile=" + p.path("t.zrk") + "," + p.path("t.zrk")});
    EXPECT_EQ(c.status, 86);
    EXPECT_NE(c.err.find(">>> Output file given twice, nothing written: ..."), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("/t.zrk\n"), std::string::npos) << c.err;
    EXPECT_FALSE(p.exists("t.zrk"));
}

TEST(Program, SameFileIsRefused)
{
    Program p;
    p.write("f.txt", e2e::text_lines(100, 1));
    const Bytes before = p.read("f.txt");
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("f.txt"), "zarkfile=" + p.path("f.txt"), "show=none"}).status, 85);
    EXPECT_TRUE(p.read("f.txt") == before);
    // A wildcard that also matches the ZARKFILE being written.
    p.write("g.txt", e2e::text_lines(100, 2));
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("*.txt"), "zarkfile=" + p.path("g.txt"), "show=none"}).status,
              85);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("f.txt"), "zarkfile=" + p.path("f.zrk"), "show=none"}).status, 0);
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("f.zrk"), "zarkout=" + p.path("f.zrk"), "show=none"}).status,
              85);
    EXPECT_TRUE(p.exists("f.zrk"));
}

TEST(Program, StandardInputAndOutput)
{
    Program p;
    p.write("in", e2e::text_lines(1000, 4));
    ASSERT_EQ(p.run({"compress", "mode=adc", "show=none"}, p.path("in"), p.path("z")).status, 0);
    ASSERT_EQ(p.run({"decompress", "show=none"}, p.path("z"), p.path("out")).status, 0);
    EXPECT_TRUE(p.read("out") == p.read("in"));
}

// A compression into standard output that fails after its first file is
// abandoned without a final trailer: the output never reads as complete.
TEST(Program, FailedRunIntoStandardOutputIsNotComplete)
{
    Program p;
    p.write("in", e2e::text_lines(2000, 4));
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("in") + "," + p.path("missing"), "mode=aes", "password=pw",
                     "show=none"},
                    "", p.path("z"))
                  .status,
              31);
    const auto r = p.run({"decompress", "password=pw", "zarkout=" + p.path("out"), "show=none"}, p.path("z"));
    EXPECT_NE(r.status, 0);
}

TEST(Program, ExitStatusesOfFailures)
{
    Program p;
    p.write("in", e2e::text_lines(2000, 4));
    EXPECT_EQ(p.run({"compress", "nosuchkeyword"}).status, 81);
    EXPECT_EQ(p.run({"compress", "show=loud"}).status, 82);
    EXPECT_EQ(p.run({"compress", "show=all", "show=none"}).status, 360 & 0xFF);
    // One argument with a comma is a list: the value (all,show=none) is no show word.
    EXPECT_EQ(p.run({"compress", "show=all,show=none"}).status, 82);
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("missing"), "zarkfile=" + p.path("m.zrk"), "show=none"}).status,
              31);
    EXPECT_FALSE(p.exists("m.zrk"));
    // A later input missing: the ZARKFILE that holds the first one is not
    // left behind looking complete.
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("in") + "," + p.path("missing"), "zarkfile=" + p.path("m.zrk"),
                     "show=none"})
                  .status,
              31);
    EXPECT_FALSE(p.exists("m.zrk"));
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("missing.zrk"), "zarkout=" + p.path("o"), "show=none"}).status,
              31);
    // A directory tree without files: nothing to compress is a failure too.
    p.mkdir("empty");
    p.mkdir("empty/sub");
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("empty"), "zarkfile=" + p.path("e.zrk"), "show=none"}).status, 31);
    EXPECT_FALSE(p.exists("e.zrk"));
    // Not a ZARKFILE at all, and a damaged one.
    EXPECT_NE(p.run({"decompress", "zarkfile=" + p.path("in"), "zarkout=" + p.path("o"), "show=none"}).status, 0);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=adc", "show=none"}).status,
              0);
    Bytes z = p.read("z");
    for (const std::size_t at : {std::size_t{60}, std::size_t{400}, std::size_t{2000}}) {
        Bytes damaged = z;
        damaged[at] ^= 0x5A;
        p.write("bad", damaged);
        const auto r = p.run({"decompress", "zarkfile=" + p.path("bad"), "zarkout=" + p.path("o")});
        EXPECT_NE(r.status, 0) << at;
        EXPECT_NE(r.err.find(">>> "), std::string::npos) << r.err;
    }
    // Cut short.
    p.write("cut", Bytes(z.begin(), z.begin() + static_cast<long>(z.size() / 2)));
    EXPECT_NE(p.run({"decompress", "zarkfile=" + p.path("cut"), "zarkout=" + p.path("o"), "show=none"}).status, 0);
}

// The bracket rule refuses an argument before any run (no title, no
// settings), with one line on standard error that names the argument and
// says what is wrong; a password value in it is not shown.
TEST(Program, BracketRuleEndsWith82WithoutARunAndSaysWhy)
{
    Program p;
    struct Case {
        std::string arg;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"zarkout=c,[a]b", "zark: zarkout=c,[a]b: a bracketed element must end the argument or be followed by a comma\n"},
        {"zarkout=c,[a", "zark: zarkout=c,[a: a [ without its closing ]\n"},
        {"zarkout=[a,b", "zark: zarkout=[a,b: a [ without its closing ]\n"},
        {"-password=x,[secret", "zark: password=***: a [ without its closing ]\n"},
    };
    for (const Case &c : cases) {
        for (const char *show : {"show=all", "show=none"}) {
            const auto r = p.run({"decompress", "zarkfile=" + p.path("x"), c.arg, show});
            EXPECT_EQ(r.status, 82) << c.arg;
            EXPECT_EQ(r.err, c.said) << c.arg;
        }
    }
}

TEST(Program, ListingAndDefaultsCommandOnAScratchInstallation)
{
    Program p;
    auto r = p.run({"-list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Method ............... adc"), std::string::npos) << r.err;
    EXPECT_EQ(p.run({"+def=mode=vr8,show=none"}).status, 0);
    EXPECT_EQ(p.installation().defaults().method, ZK_METHOD_VR8);
    r = p.run({"LIST=mode"});
    EXPECT_NE(r.err.find("vr8"), std::string::npos) << r.err;
    // The next run takes the stored defaults: vr8 (with the stored 4095
    // records lowered to 255), silent.
    p.write("in", e2e::text_lines(500, 1));
    r = p.run({"zarkin=" + p.path("in"), "zarkfile=" + p.path("z")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = p.run({"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("o"), "show=all"});
    EXPECT_EQ(r.status, 0);
    // show on the command line does not speak over stored show none.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(p.run({"def=nosuchkeyword"}).status, 81);
}

TEST(Program, NamesStoredInTheDefaults)
{
    Program p;
    p.write("in", e2e::text_lines(300, 5));
    ASSERT_EQ(p.run({"def=zarkin=" + p.path("in") + ",zarkfile=" + p.path("z") + ",zarkout=" + p.path("out") +
                     ",show=none"})
                  .status,
              0);
    // No names on the command line: the stored ones.
    ASSERT_EQ(p.run({"compress"}).status, 0);
    ASSERT_EQ(p.run({"decompress"}).status, 0);
    EXPECT_TRUE(p.read("out") == p.read("in"));
    // A name on the command line wins.
    ASSERT_EQ(p.run({"decompress", "zarkout=" + p.path("other")}).status, 0);
    EXPECT_TRUE(p.read("other") == p.read("in"));
}

TEST(Program, LogFileTakesTheMessages)
{
    Program p;
    p.write("in", e2e::text_lines(100, 1));
    auto r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "log=" + p.path("run.log"),
                    "show=all"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const Bytes log = p.read("run.log");
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("Compression"), std::string::npos) << text;
    EXPECT_NE(text.find("Elapsed time"), std::string::npos) << text;
    // A log file that cannot be opened: the message goes to standard error.
    r = p.run({"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "log=" + p.path("no/such/dir/x.log")});
    EXPECT_EQ(r.status, 2);  // ENOENT with the log class
    EXPECT_NE(r.err.find("Can't open log file"), std::string::npos) << r.err;
}

TEST(Program, PasswordsAreNeverPrinted)
{
    Program p;
    p.write("in", e2e::text_lines(100, 1));
    const std::string secret = "Secr3tPw";
    const std::vector<std::vector<std::string>> runs = {
        {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "mode=aes", "password=" + secret,
         "show=all"},
        {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("o"), "password=" + secret, "show=all"},
        {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("o"), "password=" + secret + "x", "show=all"},
        {"compress", "password=" + secret, "nosuchkeyword"},
        {"compress", "mode=cx8", "password=X'" + secret + "'"},
        {"compress", "password=" + secret + ",show=wrong"},
    };
    for (const auto &args : runs) {
        const auto r = p.run(args);
        EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
    // A parameter file with a password and a bad line.
    p.write("par", fiotest::bytes("mode=aes\npassword=\"" + secret + "\" ! the key\nbad=line\n"));
    const auto r = p.run({"compress", "parfile=" + p.path("par"), "zarkin=" + p.path("in")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
}

}  // namespace
