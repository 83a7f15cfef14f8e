// Standard output of the program zark carries data only: restored records
// written there are the bytes the same run writes to a file (a record a
// text line cannot carry refused alike), and a program without its
// installation data says so on standard error, never into the data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

using e2e::mentions;

// ---- restored records to standard output ----------------------------------

// The ZARKFILE z of p decompressed with the arguments, once into a file and
// once into standard output: both runs succeed and give the same bytes.
void expect_stdout_as_file(const Program &p, const std::vector<std::string> &args, const char *name)
{
    SCOPED_TRACE(name);
    std::vector<std::string> to_file = {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("file"),
                                        "show=none"};
    to_file.insert(to_file.end(), args.begin(), args.end());
    ASSERT_EQ(p.run(to_file).status, 0);
    std::vector<std::string> to_stdout = {"decompress", "zarkfile=" + p.path("z"), "show=none"};
    to_stdout.insert(to_stdout.end(), args.begin(), args.end());
    const auto r = p.run(to_stdout, "", p.path("stdout"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes file = p.read("file");
    EXPECT_FALSE(file.empty());
    EXPECT_TRUE(p.read("stdout") == file);
}

// The ZARKFILE z of p decompressed with the arguments into a file and into
// standard output: both runs stop with 35 and the message, before the
// record refused is written (no file is left; standard output holds the
// records before it).
void expect_refused_alike(const Program &p, const std::vector<std::string> &args, const std::string &message,
                          const Bytes &before, const char *name)
{
    SCOPED_TRACE(name);
    std::vector<std::string> to_file = {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("refused"),
                                        "show=error"};
    to_file.insert(to_file.end(), args.begin(), args.end());
    auto r = p.run(to_file);
    EXPECT_EQ(r.status, 35) << r.err;
    EXPECT_TRUE(mentions(r, message)) << r.err;
    EXPECT_FALSE(p.exists("refused"));
    std::vector<std::string> to_stdout = {"decompress", "zarkfile=" + p.path("z"), "show=error"};
    to_stdout.insert(to_stdout.end(), args.begin(), args.end());
    r = p.run(to_stdout, "", p.path("stdout"));
    EXPECT_EQ(r.status, 35) << r.err;
    EXPECT_TRUE(mentions(r, message)) << r.err;
    EXPECT_TRUE(p.read("stdout") == before);
}

// Records that hold zero bytes (from text lines read from standard input,
// which keep them, from undefined blocks, variable records, binary data)
// are no text lines: a stream output refuses them (35), to a file and to
// standard output alike, as their reader would (a text file with such a
// line stops with 98). Written in a format that carries them, standard
// output gets the bytes a file gets.
TEST(StandardOutput, RecordsWithZeroBytesAreRefusedAsTextLinesAndWrittenWholeOtherwise)
{
    Program p;
    const Bytes text = fiotest::bytes(std::string("one\nbad\0line\ntwo\n", 17));
    p.write("text", text);
    // zark compress < text | zark decompress
    ASSERT_EQ(p.run({"compress", "show=none"}, p.path("text"), p.path("z")).status, 0);
    expect_refused_alike(p, {}, ">>> Record 2 (stream) holds a zero byte", fiotest::bytes("one\n"),
                         "text lines from standard input");
    expect_stdout_as_file(p, {"outrecformat=variable"}, "text lines from standard input, as variable records");
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("text"), "zarkfile=" + p.path("t.zrk"), "show=none"}).status,
              98);

    // Text taken byte for byte comes back byte for byte, to a file and to
    // standard output alike; as text lines its blocks are refused.
    ASSERT_EQ(p.run({"compress", "inrecformat=undefined", "show=none"}, p.path("text"), p.path("z")).status, 0);
    ASSERT_EQ(p.run({"decompress", "show=none"}, p.path("z"), p.path("stdout")).status, 0);
    EXPECT_TRUE(p.read("stdout") == text);
    expect_stdout_as_file(p, {}, "text as undefined blocks");
    expect_refused_alike(p, {"outrecformat=stream"}, ">>> Record 1 (stream) holds a zero byte", {},
                         "text as an undefined block");
    ASSERT_EQ(p.run({"compress", "inrecformat=undefined", "inrecsize=5", "show=none"}, p.path("text"), p.path("z"))
                  .status,
              0);
    expect_stdout_as_file(p, {"outrecformat=variable"}, "text in blocks of 5 bytes");
    expect_refused_alike(p, {"outrecformat=stream"}, ">>> Record 1 (stream) holds its line end", {},
                         "text in blocks of 5 bytes");

    // Variable records with zero bytes inside, at the start and at the end.
    Bytes records;
    for (const std::string &r : {std::string("plain"), std::string("\0lead", 5), std::string("mid\0dle", 7),
                                 std::string("end\0", 4), std::string("")}) {
        records.push_back(static_cast<uint8_t>((r.size() + 2) >> 8));
        records.push_back(static_cast<uint8_t>(r.size() + 2));
        records.insert(records.end(), r.begin(), r.end());
    }
    records = fiotest::concat({records, e2e::variable_records(300, 9)});
    p.write("var", records);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("var"), "zarkfile=" + p.path("z"), "inrecformat=variable",
                     "show=none"})
                  .status,
              0);
    expect_stdout_as_file(p, {}, "variable records");
    EXPECT_TRUE(p.read("stdout") == records);
    expect_refused_alike(p, {"outrecformat=stream"}, ">>> Record 2 (stream) holds a zero byte",
                         fiotest::bytes("plain\n"), "variable records");

    // Binary data in blocks.
    p.write("bin", e2e::binary_bytes(3006, 5));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("bin"), "zarkfile=" + p.path("z"), "inrecformat=undefined",
                     "inrecsize=100", "mode=cx8", "show=none"})
                  .status,
              0);
    expect_stdout_as_file(p, {}, "binary data");
    EXPECT_TRUE(p.read("stdout") == p.read("bin"));
}

// Text lines reach standard output as the bytes a file gets.
TEST(StandardOutput, TextLinesAreWrittenAsToAFile)
{
    Program p;
    p.write("a.txt", e2e::text_lines(400, 11));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("a.txt"), "zarkfile=" + p.path("z"), "show=none"}).status, 0);
    expect_stdout_as_file(p, {}, "text lines");
    EXPECT_TRUE(p.read("stdout") == p.read("a.txt"));
    expect_stdout_as_file(p, {"outrecdelim=0d0a"}, "text lines with CR LF");
}

// ---- without the installation data -------------------------------------------

// ZARK_PATH unset and PWD at an empty directory while it lives: the
// data-file lookup finds nothing but what /usr/bin/../lib may hold.
class WithoutInstallation {
public:
    WithoutInstallation() : zark_path_(ztest::saved_env("ZARK_PATH")), pwd_(ztest::saved_env("PWD"))
    {
        ::unsetenv("ZARK_PATH");
        ::setenv("PWD", empty_.path().c_str(), 1);
    }
    ~WithoutInstallation()
    {
        ztest::restore_env("ZARK_PATH", zark_path_);
        ztest::restore_env("PWD", pwd_);
    }
    WithoutInstallation(const WithoutInstallation &) = delete;
    WithoutInstallation &operator=(const WithoutInstallation &) = delete;

    // An installation at /usr/bin would be found whatever the test does.
    static bool system_installation()
    {
        return (::access("/usr/bin/zark", X_OK) == 0 || ::access("/usr/bin/ZARK", X_OK) == 0) &&
               (::access("/usr/lib/zark_msg.dat", R_OK) == 0 || ::access("/usr/lib/zark_def.dat", R_OK) == 0);
    }

private:
    fiotest::TempDir empty_;
    std::string zark_path_;
    std::string pwd_;
};

TEST(WithoutData, MessagesGoToStandardErrorAndNothingToStandardOutput)
{
    if (WithoutInstallation::system_installation()) GTEST_SKIP() << "zark is installed under /usr";
    Program p;
    p.write("a.txt", e2e::text_lines(50, 3));
    const WithoutInstallation none;

    auto r = p.run({"compress", "zarkin=" + p.path("a.txt")}, "", p.path("a.zrk"));
    EXPECT_EQ(r.status, 46);
    EXPECT_TRUE(p.read("a.zrk").empty());
    EXPECT_TRUE(mentions(r, "zark_msg.dat not found - define $ZARK_PATH")) << r.err;

    r = p.run({"decompress"}, p.path("a.txt"), p.path("out"));
    EXPECT_EQ(r.status, 46);
    EXPECT_TRUE(p.read("out").empty());
    EXPECT_TRUE(mentions(r, "zark_msg.dat not found")) << r.err;

    // The listing says which file it misses.
    r = p.run({"-list"}, "", p.path("out"));
    EXPECT_EQ(r.status, 53);
    EXPECT_TRUE(p.read("out").empty());
    EXPECT_EQ(r.err, "zark_def.dat not found - define $ZARK_PATH\n");

    r = p.run({"-def=show=all"}, "", p.path("out"));
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(p.read("out").empty());
    EXPECT_TRUE(mentions(r, "zark_def.dat")) << r.err;

    // Without messages a run needs no message file: the built-in defaults
    // compress into standard output.
    r = p.run({"compress", "zarkin=" + p.path("a.txt"), "show=none"}, "", p.path("a.zrk"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(p.read("a.zrk").empty());
}

// ZARK_PATH set to a directory that holds no program: the line names it
// (defining ZARK_PATH does not help there).
TEST(WithoutData, ALineNamesAZarkPathWithoutTheProgram)
{
    if (WithoutInstallation::system_installation()) GTEST_SKIP() << "zark is installed under /usr";
    Program p;
    p.write("a.txt", e2e::text_lines(50, 3));
    const WithoutInstallation none;
    const fiotest::TempDir empty;
    ::setenv("ZARK_PATH", empty.path().c_str(), 1);
    const std::string said = " not found - $ZARK_PATH (" + empty.path() + ") holds no zark or bin/zark\n";
    auto r = p.run({"compress", "zarkin=" + p.path("a.txt"), "zarkfile=" + p.path("a.zrk")});
    EXPECT_EQ(r.status, 46);
    EXPECT_TRUE(mentions(r, "zark_msg.dat" + said)) << r.err;
    r = p.run({"-list"});
    EXPECT_EQ(r.status, 53);
    EXPECT_EQ(r.err, "zark_def.dat" + said);
}

// Only the defaults file there: the listing names the message file.
TEST(WithoutData, TheListingNamesTheMissingMessageFile)
{
    Program p;
    ztest::Installation only_defaults(false, true);
    const auto r = p.run({"-list"}, "", p.path("out"));
    EXPECT_EQ(r.status, 53);
    EXPECT_TRUE(p.read("out").empty());
    EXPECT_EQ(r.err, "zark_msg.dat not found in " + only_defaults.dir() + "/bin/../lib ($ZARK_PATH)\n");
}

}  // namespace
