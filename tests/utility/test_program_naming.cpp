// What the program says, end to end: names and values are shown with their
// control characters escaped, every message names the file it concerns,
// a password never shows in the line that explains an 82 (whatever
// abbreviation names it), and the cut warning is given only for a record
// that was cut.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zkupmod.h"

namespace {

using e2e::Program;
using fiotest::Bytes;
using fiotest::bytes;

using e2e::mentions;

// Control characters in names and values never reach the terminal raw:
// a CR that a parameter file's CR LF line end leaves on a name, an escape
// sequence in a name, a tab; each is shown escaped where the name is.
TEST(Naming, ControlCharactersInNamesAreShownEscaped)
{
    Program p;
    p.write("a.txt", bytes("a\n"));
    p.write("par.txt", bytes("compress\nzarkin=a.txt\r\nzarkfile=z.zrk\n"));
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{"parfile=par.txt", "show=error"}, "Not found: a.txt\\r\n"},
        {{"compress", "zarkin=x\x1b[31mred", "show=error"}, "Not found: x\\x1b[31mred\n"},
        {{"compress", "zarkin=tab\there", "show=error"}, "Not found: tab\\there\n"},
        {{"compress", "zarkin=a.txt", "zarkfile=z\x07\x7f.zrk", "show=all"}, "z\\x07\\x7f.zrk\n"},
    };
    const e2e::InDirectory here(p.dir());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        const e2e::Result r = p.run(c.args);
        EXPECT_TRUE(mentions(r, c.shown)) << r.err;
        for (const char raw : {'\r', '\x1b', '\t', '\x07', '\x7f'})
            EXPECT_EQ(r.err.find(raw), std::string::npos) << static_cast<int>(raw) << " in " << r.err;
    }
}

// Every message names the file it concerns: 105 the input file that ended
// inside a record, a log that cannot be opened (with the system's words).
TEST(Naming, MessagesNameTheirFile)
{
    Program p;
    p.write("unended.txt", bytes("a\nb"));
    e2e::Result r = p.run({"compress", "zarkin=" + p.path("unended.txt"), "zarkfile=" + p.path("z.zrk"), "show=error"});
    EXPECT_EQ(r.status, 105);
    EXPECT_TRUE(mentions(r, ">>> Input file ends inside a record: ")) << r.err;
    EXPECT_TRUE(mentions(r, "unended.txt\n")) << r.err;

    const std::string log = p.path("missing/run.log");
    r = p.run({"compress", "zarkin=" + p.path("unended.txt"), "zarkfile=" + p.path("z.zrk"), "log=" + log});
    EXPECT_EQ(r.status, ENOENT);
    EXPECT_TRUE(mentions(r, "Can't open log file " + log + ": " + std::strerror(ENOENT) + "\n")) << r.err;
    EXPECT_TRUE(mentions(r, ">>> " + std::string(std::strerror(ENOENT)) + ": ")) << r.err;
    EXPECT_TRUE(mentions(r, "run.log\n")) << r.err;
}

// The defaults command of a user who may not write the installation names
// the file and says why in words.
TEST(Naming, TheDefaultsCommandOfAnOrdinaryUserNamesTheFileAndWhy)
{
    const bool drop = e2e::can_drop();
    if (::geteuid() == 0 && !drop) GTEST_SKIP() << "no way to run without root rights";
    Program p;
    p.open_to_others();
    ::chmod(p.installation().lib("zark_def.dat").c_str(), 0644);
    // A directory the user may not write (root aside, whom the run drops).
    const std::string lib = p.installation().dir() + "/lib";
    ASSERT_EQ(::chmod(lib.c_str(), 0555), 0);
    e2e::Child run(e2e::ChildSpec{{"-def=show=all"}, p.dir(), -1, p.path("zark.out"), p.path("zark.err"), {}, {}, drop});
    ASSERT_TRUE(run.started());
    const int status = run.wait();
    ::chmod(lib.c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EACCES) << status;
    const Bytes err = p.read("zark.err");
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "Can't open defaults file " + p.installation().lib("zark_def.dat") + ": " + std::strerror(EACCES) + "\n");
}

// The line that explains an 82 of the bracket rule shows a password value
// as asterisks for every abbreviation the keyword table takes for it, in
// either case.
TEST(Naming, ThePasswordIsMaskedForEveryAbbreviation)
{
    Program p;
    int tried = 0;
    for (int i = 1; i <= ZK_KEYWORDS; ++i) {
        const KeywordRow &row = kwtable[i];
        if (row.slot != ZK_SLOT_PASSWORD) continue;
        const std::string name(row.name);
        for (std::size_t n = static_cast<std::size_t>(row.minimum); n <= name.size(); ++n) {
            for (const bool upper : {false, true}) {
                std::string keyword = name.substr(0, n);
                if (upper)
                    for (char &ch : keyword) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                SCOPED_TRACE(keyword);
                const e2e::Result r = p.run({"decompress", "zarkfile=" + p.path("x"), keyword + "=se,[cret"});
                EXPECT_EQ(r.status, 82);
                EXPECT_EQ(r.err, "zark: " + keyword + "=***: a [ without its closing ]\n");
                ++tried;
            }
        }
    }
    EXPECT_GE(tried, 12);
}

// A text line of 32767 bytes fills the record buffer with only its line
// end left over: with cut it is taken whole and the run ends with 0, as
// the last line of a file too. A line that is cut gives the warning 1.
// (Restored as variable records: a text output takes lines of at most
// 32766 bytes, what the line reader takes without cut.)
TEST(Naming, NoCutWarningForALineThatWasNotCut)
{
    Program p;
    const std::string line(32767, 'a');
    struct Case {
        const char *what;
        std::string text;
        int status;
        std::vector<std::string> back;  // the records the decompression gives
    };
    const std::vector<Case> cases = {
        {"last line, LF", line + "\n", 0, {line}},
        {"last line, CR LF", line.substr(1) + "\r\n", 0, {line.substr(1)}},
        {"a line before another", line + "\nb\n", 0, {line, "b"}},
        {"last line one byte longer, LF", line + "a\n", 1, {line}},
        {"last line one byte longer, no LF", line + "a", 1, {line}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        p.write("long.txt", bytes(c.text));
        const e2e::Result r =
            p.run({"compress", "zarkin=" + p.path("long.txt"), "zarkfile=" + p.path("l.zrk"), "cut", "show=error"});
        EXPECT_EQ(r.status, c.status) << r.err;
        ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("l.zrk"), "zarkout=" + p.path("l.out"),
                         "outrecformat=variable", "show=none"})
                      .status,
                  0);
        Bytes want;
        for (const std::string &rec : c.back) {
            const std::size_t n = rec.size() + 2;  // the length counts itself
            want.push_back(static_cast<uint8_t>(n >> 8));
            want.push_back(static_cast<uint8_t>(n & 0xFF));
            want.insert(want.end(), rec.begin(), rec.end());
        }
        EXPECT_TRUE(p.read("l.out") == want);
    }
}

}  // namespace
