// The files a run of zark writes, end to end: a failed run (a missing
// input, a refused record, a wrong password, a damaged ZARKFILE, a full
// disk) leaves every existing file byte for byte as it was and no partial
// file under a real name; a run that succeeds replaces the file (keeping
// its permissions, a link the user named, and the checks for files this
// run wrote); names stored in a ZARKFILE never lead outside the output
// directory, through a symbolic link or by climbing with ".."; an output
// that is a file the run reads or was given, however it is named, is
// refused (85) before anything is written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zrk_test_util.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool is_link(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The size limit of files written by the runs made while it lives: a full
// disk for the program (a write past it fails with EFBIG; SIGXFSZ is
// ignored, and stays so in the child).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    sighandler_t old_handler_ = SIG_DFL;
};

// A ZARKFILE written through the record interface whose members carry the
// given stored names (text lines, stream format).
void stored_names_file(const std::string &path, const std::vector<std::pair<std::string, std::string>> &members)
{
    std::vector<zrktest::Member> ms;
    for (const auto &[name, line] : members) {
        zrktest::Member m;
        m.header.name = name;
        m.header.recformat = ZK_RECFM_STREAM;
        m.header.recsize = 0;
        m.records = {fiotest::bytes(line)};
        ms.push_back(m);
    }
    zrktest::OpenArgs a;
    a.recformat = ZK_RECFM_VARIABLE;
    a.recsize = 32760;
    ASSERT_EQ(zrktest::write_file(path, a, ms), 0);
}

// Files under d/ of a run's work directory, with their bytes before a run.
struct Existing {
    std::string name;
    Bytes bytes;
};

struct FailedRun {
    const char *what;
    std::vector<std::string> args;  // {d} stands for the directory d
    std::vector<Existing> existing; // files that must stay as they were
    std::vector<std::string> absent; // names that must not appear
    rlim_t limit = 0;                // a file-size limit for the run (0: none)
};

std::vector<std::string> with_dir(const std::vector<std::string> &args, const std::string &dir)
{
    std::vector<std::string> out;
    for (std::string a : args) {
        for (std::size_t at = a.find("{d}"); at != std::string::npos; at = a.find("{d}"))
            a.replace(at, 3, dir);
        out.push_back(a);
    }
    return out;
}

TEST(ProgramFiles, AFailedRunLeavesEveryExistingFileAsItWas)
{
    Program p;
    p.mkdir("src");
    p.mkdir("d");
    p.write("src/a.txt", e2e::text_lines(20000, 3));
    p.write("src/bin", e2e::binary_bytes(120000, 4));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("src/a.txt"), "zarkfile=" + p.path("src/good.zrk"), "show=none"})
                  .status,
              0);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("src/a.txt"), "zarkfile=" + p.path("src/aes.zrk"), "mode=aes",
                     "password=right", "show=none"})
                  .status,
              0);
    // Two members: the second one damaged near its end.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("src/bin") + "," + p.path("src/a.txt"),
                     "zarkfile=" + p.path("src/two.zrk"), "inrecformat=undefined", "show=none"})
                  .status,
              0);
    const Bytes good = p.read("src/good.zrk");
    Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    p.write("src/cut.zrk", cut);
    Bytes flipped = good;
    flipped[good.size() / 3] ^= 0x5A;
    p.write("src/flipped.zrk", flipped);
    Bytes two = p.read("src/two.zrk");
    two[two.size() - 200] ^= 0x11;
    p.write("src/two_bad.zrk", two);

    const std::string src = p.path("src");
    const Existing old_zrk{"old.zrk", fiotest::bytes("an existing ZARKFILE, not to be lost\n")};
    const Existing old_out{"old.txt", fiotest::bytes("an existing output file, not to be lost\n")};
    const std::vector<FailedRun> runs = {
        {"missing input in a list",
         {"compress", "zarkin=" + src + "/a.txt," + src + "/missing.txt", "zarkfile={d}/old.zrk"},
         {old_zrk},
         {}},
        {"missing input in a list, a new ZARKFILE",
         {"compress", "zarkin=" + src + "/a.txt," + src + "/missing.txt", "zarkfile={d}/new.zrk"},
         {},
         {"new.zrk"}},
        {"refused record",
         {"compress", "zarkin=" + src + "/bin", "zarkfile={d}/old.zrk", "inrecformat=undefined", "inrecsize=30000",
          "maxbuffer=8", "mode=cx8"},
         {old_zrk},
         {}},
        {"wrong password", {"decompress", "zarkfile=" + src + "/aes.zrk", "zarkout={d}/old.txt", "password=wrong"},
         {old_out},
         {}},
        {"wrong password, a new output",
         {"decompress", "zarkfile=" + src + "/aes.zrk", "zarkout={d}/new.txt", "password=wrong"},
         {},
         {"new.txt"}},
        {"ZARKFILE cut short", {"decompress", "zarkfile=" + src + "/cut.zrk", "zarkout={d}/old.txt"}, {old_out}, {}},
        {"ZARKFILE cut short, a new output",
         {"decompress", "zarkfile=" + src + "/cut.zrk", "zarkout={d}/new.txt"},
         {},
         {"new.txt"}},
        {"ZARKFILE with a changed byte", {"decompress", "zarkfile=" + src + "/flipped.zrk", "zarkout={d}/old.txt"},
         {old_out},
         {}},
        {"full disk while compressing",
         {"compress", "zarkin=" + src + "/bin", "zarkfile={d}/old.zrk", "inrecformat=undefined"},
         {old_zrk},
         {},
         20000},
        {"full disk while compressing, a new ZARKFILE",
         {"compress", "zarkin=" + src + "/bin", "zarkfile={d}/new.zrk", "inrecformat=undefined"},
         {},
         {"new.zrk"},
         20000},
        {"full disk while decompressing",
         {"decompress", "zarkfile=" + src + "/good.zrk", "zarkout={d}/old.txt"},
         {old_out},
         {},
         60000},
        {"full disk while decompressing, a new output",
         {"decompress", "zarkfile=" + src + "/good.zrk", "zarkout={d}/new.txt"},
         {},
         {"new.txt"},
         60000},
    };
    for (const FailedRun &r : runs) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(p.path("d"));
        p.mkdir("d");
        for (const Existing &e : r.existing) p.write("d/" + e.name, e.bytes);
        const std::vector<std::string> before = names_in(p.path("d"));
        std::vector<std::string> args = with_dir(r.args, p.path("d"));
        args.push_back("show=none");
        int status = -1;
        if (r.limit != 0) {
            const FileSizeLimit limit(r.limit);
            status = p.run(args).status;
        } else {
            status = p.run(args).status;
        }
        EXPECT_NE(status, 0);
        EXPECT_NE(status, 1);
        for (const Existing &e : r.existing) EXPECT_TRUE(p.read("d/" + e.name) == e.bytes) << e.name;
        for (const std::string &name : r.absent) EXPECT_FALSE(p.exists("d/" + name)) << name;
        // Nothing else left behind (no temporary file either).
        EXPECT_EQ(names_in(p.path("d")), before);
    }

    // Several members to names stored in the ZARKFILE: each output file is
    // its own part of the run, and takes its name once the member behind it
    // is read. The second member is damaged near its end, in a record where
    // one of its blocks begins, which without sections cannot be told from
    // a header behind it: the first member, read whole behind it, takes its
    // name; the second is kept beside its name as far as it was read, never
    // under it.
    std::filesystem::remove_all(p.path("d"));
    p.mkdir("d");
    EXPECT_NE(p.run({"decompress", "zarkfile=" + src + "/two_bad.zrk", "zarkout=[]", "outpath=" + p.path("d"),
                     "show=none"})
                  .status,
              0);
    const std::vector<std::string> kept = names_in(p.path("d"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].starts_with("a.txt.zark-")) << kept[0];
    EXPECT_EQ(kept[1], "bin");
    EXPECT_TRUE(p.read("d/bin") == p.read("src/bin"));
    const Bytes part = p.read("d/" + kept[0]);
    const Bytes whole = p.read("src/a.txt");
    EXPECT_TRUE(part.size() < whole.size() && std::equal(part.begin(), part.end(), whole.begin()));
}

TEST(ProgramFiles, ASuccessfulRunReplacesTheFileAndKeepsItsPermissions)
{
    Program p;
    p.mkdir("d");
    p.write("a.txt", e2e::text_lines(3000, 5));
    p.write("d/z.zrk", fiotest::bytes("old\n"));
    ASSERT_EQ(::chmod(p.path("d/z.zrk").c_str(), 0640), 0);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("a.txt"), "zarkfile=" + p.path("d/z.zrk"), "show=none"}).status,
              0);
    EXPECT_EQ(mode_of(p.path("d/z.zrk")), 0640u);
    // A new file gets the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("d/z.zrk"), "zarkout=" + p.path("d/new.txt"), "show=none"})
                  .status,
              0);
    EXPECT_TRUE(p.read("d/new.txt") == p.read("a.txt"));
    EXPECT_EQ(mode_of(p.path("d/new.txt")), 0666u & ~mask);
    EXPECT_EQ(names_in(p.path("d")), (std::vector<std::string>{"new.txt", "z.zrk"}));

    // A name the user gives that is a symbolic link: the file it names is
    // replaced, the link stays.
    p.write("target.txt", fiotest::bytes("old target\n"));
    ASSERT_EQ(::symlink(p.path("target.txt").c_str(), p.path("d/link.txt").c_str()), 0);
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("d/z.zrk"), "zarkout=" + p.path("d/link.txt"), "show=none"})
                  .status,
              0);
    EXPECT_TRUE(is_link(p.path("d/link.txt")));
    EXPECT_TRUE(p.read("target.txt") == p.read("a.txt"));

    // Standard output and devices are written directly.
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("d/z.zrk"), "zarkout=/dev/null", "show=none"}).status, 0);
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("d/z.zrk"), "show=none"}, "", p.path("d/stdout.txt")).status,
              0);
    EXPECT_TRUE(p.read("d/stdout.txt") == p.read("a.txt"));
}

// The ZARKFILE being written is no input: a pattern that would find it
// while it is made beside its name is expanded before the run writes
// anything, and finds nothing (31, nothing written).
TEST(ProgramFiles, TheZarkfileBeingWrittenIsNoInput)
{
    Program p;
    p.mkdir("d");
    p.write("a.txt", e2e::text_lines(3000, 5));
    const auto r = p.run({"compress", "zarkin=" + p.path("a.txt") + "," + p.path("d/.z.zrk*"),
                          "zarkfile=" + p.path("d/z.zrk"), "show=none"});
    EXPECT_EQ(r.status, 31);
    EXPECT_TRUE(names_in(p.path("d")).empty());
    // An existing ZARKFILE named as an input and as the output.
    p.write("d/z.zrk", fiotest::bytes("old\n"));
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("a.txt") + "," + p.path("d/z.zrk"),
                     "zarkfile=" + p.path("d/z.zrk"), "show=none"})
                  .status,
              85);
    EXPECT_TRUE(p.read("d/z.zrk") == fiotest::bytes("old\n"));
    // An existing output file, kept open for the next ZARKFILE, named as
    // that ZARKFILE.
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("a.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    p.write("d/out", fiotest::bytes("old output\n"));
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("a.zrk") + "," + p.path("d/out"), "zarkout=" + p.path("d/out"),
                     "show=none"})
                  .status,
              85);
    EXPECT_TRUE(p.read("d/out") == fiotest::bytes("old output\n"));
    EXPECT_EQ(names_in(p.path("d")), (std::vector<std::string>{"out", "z.zrk"}));
}

// Stored names never lead outside the output directory: a directory of
// the stored name that is a symbolic link is refused (9), an existing link
// under the stored name is replaced, never written through, and a name
// that climbs with ".." is taken by its base name.
TEST(ProgramFiles, StoredNamesStayInTheOutputDirectory)
{
    Program p;
    p.mkdir("outside");
    p.mkdir("w");
    const Bytes outside_before = fiotest::bytes("outside, not to be touched\n");
    p.write("outside/x.txt", outside_before);
    p.write("outside/target.txt", outside_before);
    stored_names_file(p.path("sub.zrk"), {{"sub/x.txt", "from the ZARKFILE"}});
    stored_names_file(p.path("x.zrk"), {{"x.txt", "from the ZARKFILE"}});
    stored_names_file(p.path("climb.zrk"), {{"../outside/x.txt", "climbed"}, {"sub/../../../y.txt", "climbed too"}});
    const Bytes restored = fiotest::bytes("from the ZARKFILE\n");

    // sub is a link in the output directory that points outside.
    ASSERT_EQ(::symlink(p.path("outside").c_str(), p.path("w/sub").c_str()), 0);
    {
        e2e::InDirectory in(p.path("w"));
        EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("sub.zrk"), "zarkout=[*]", "show=none"}).status, 9);
    }
    EXPECT_TRUE(p.read("outside/x.txt") == outside_before);
    EXPECT_EQ(names_in(p.path("outside")), (std::vector<std::string>{"target.txt", "x.txt"}));
    // A real directory of that name is used.
    ::unlink(p.path("w/sub").c_str());
    p.mkdir("w/sub");
    {
        e2e::InDirectory in(p.path("w"));
        EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("sub.zrk"), "zarkout=[*]", "show=none"}).status, 0);
    }
    EXPECT_TRUE(p.read("w/sub/x.txt") == restored);

    // An existing link under the stored name, for every member rule.
    for (const std::string rule : {"[*]", "[]", "[x.txt]", "[x.*]"}) {
        SCOPED_TRACE(rule);
        ::unlink(p.path("w/x.txt").c_str());
        ASSERT_EQ(::symlink(p.path("outside/target.txt").c_str(), p.path("w/x.txt").c_str()), 0);
        {
            e2e::InDirectory in(p.path("w"));
            EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("x.zrk"), "zarkout=" + rule, "show=none"}).status, 0);
        }
        EXPECT_TRUE(p.read("outside/target.txt") == outside_before);
        EXPECT_FALSE(is_link(p.path("w/x.txt")));
        EXPECT_TRUE(p.read("w/x.txt") == restored);
    }

    // Relative stored names that climb: the base name in the output
    // directory, nothing above it.
    {
        e2e::InDirectory in(p.path("w"));
        EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("climb.zrk"), "zarkout=[*]", "show=none"}).status, 0);
    }
    EXPECT_TRUE(p.read("w/x.txt") == fiotest::bytes("climbed\n"));
    EXPECT_TRUE(p.read("w/y.txt") == fiotest::bytes("climbed too\n"));
    EXPECT_TRUE(p.read("outside/x.txt") == outside_before);
    EXPECT_FALSE(p.exists("y.txt"));
    EXPECT_EQ(names_in(p.path("outside")), (std::vector<std::string>{"target.txt", "x.txt"}));
}

// A directory of a stored name that cannot be used ([*]): the run stops
// with 9, writes nothing, and the final message names the directory and
// says what it is.
TEST(ProgramFiles, AStoredDirectoryThatCannotBeUsedIsNamed)
{
    Program p;
    p.mkdir("elsewhere");
    stored_names_file(p.path("deep.zrk"), {{"top/sub/x.txt", "from the ZARKFILE"}});
    struct Way {
        const char *what;
        std::function<void()> make;
        const char *says;
        const char *names;
    };
    const std::vector<Way> ways = {
        {"a link", [&] {
             p.mkdir("w/top");
             ASSERT_EQ(::symlink(p.path("elsewhere").c_str(), p.path("w/top/sub").c_str()), 0);
         },
         "is a symbolic link", ": top/sub"},
        {"a link at the top", [&] { ASSERT_EQ(::symlink(p.path("elsewhere").c_str(), p.path("w/top").c_str()), 0); },
         "is a symbolic link", ": top"},
        {"missing", [] {}, "is missing", ": top"},
        {"missing below", [&] { p.mkdir("w/top"); }, "is missing", ": top/sub"},
        {"a file", [&] { p.write("w/top", fiotest::bytes("a file\n")); }, "cannot be opened", ": top"},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        std::filesystem::remove_all(p.path("w"));
        p.mkdir("w");
        way.make();
        const auto before = names_in(p.path("w"));
        e2e::Result r;
        {
            const e2e::InDirectory in(p.path("w"));
            r = p.run({"decompress", "zarkfile=" + p.path("deep.zrk"), "zarkout=[*]", "show=error"});
        }
        EXPECT_EQ(r.status, 9);
        EXPECT_NE(r.err.find(std::string("Stored directory ") + way.says + way.names + "\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(names_in(p.path("w")), before);
        EXPECT_TRUE(names_in(p.path("elsewhere")).empty());
    }
}

// Members of one base name into an output directory whose name has one
// character: the second member is refused (86), which confirms nothing:
// the first one is kept beside its name in that directory.
TEST(ProgramFiles, MembersOfOneNameIntoAShortOutpathAreRefused)
{
    Program p;
    p.mkdir("o");
    stored_names_file(p.path("two.zrk"), {{"a/x.txt", "first"}, {"b/x.txt", "second"}});
    const e2e::InDirectory in(p.dir());
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("two.zrk"), "zarkout=[]", "outpath=o", "show=none"}).status, 86);
    const std::vector<std::string> kept = names_in(p.path("o"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with("x.txt.zark-")) << kept[0];
    EXPECT_TRUE(p.read("o/" + kept[0]) == fiotest::bytes("first\n"));
    EXPECT_FALSE(p.exists("ox.txt"));
}

// What a file is: its bytes, modification time and inode.
struct FileState {
    Bytes bytes;
    int64_t mtime_ns = 0;
    ino_t ino = 0;
    bool operator==(const FileState &) const = default;
};

// Every file under the directories (the run's zark.out and zark.err left
// out), by path.
std::map<std::string, FileState> files_of(const std::vector<std::string> &dirs)
{
    std::map<std::string, FileState> out;
    for (const std::string &dir : dirs) {
        for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name == "zark.out" || name == "zark.err") continue;
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) != 0) continue;
            FileState f;
            if (S_ISREG(st.st_mode)) f.bytes = fiotest::read_file(e.path().string());
            f.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            f.ino = st.st_ino;
            out[e.path().string()] = f;
        }
    }
    return out;
}

// Every way to name an output against every file a run reads or was given
// (an input or ZARKFILE before it is read and after, the parameter file,
// the translation table, both data files, the log): the run stops with 85
// before anything is written, its final message naming the output (the
// log, where the output is the log), and every file is as it was (bytes,
// time, inode). A name a member stores is refused when its member comes,
// so the members before it are restored: that case makes one file, a
// member of the ZARKFILE read before, which is no file of the run.
TEST(ProgramFiles, AnOutputThatIsAFileOfTheRunIsRefusedBeforeAnythingIsWritten)
{
    Program p;
    const std::string lib = p.installation().dir() + "/lib";
    p.mkdir("src");
    p.write("a.txt", e2e::text_lines(300, 61));
    p.write("b.txt", e2e::text_lines(200, 62));
    p.write("src/a.out", e2e::text_lines(300, 63));
    p.write("src/b.out", e2e::text_lines(200, 64));
    for (const char *n : {"a", "b"})
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("src/") + n + ".out", "zarkfile=" + p.path(n) + ".zrk",
                         "show=none"})
                      .status,
                  0);
    p.write("pf", fiotest::bytes("recformat=variable\n"));
    Bytes table(256);
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    p.write("tab", table);
    p.write("run.log", fiotest::bytes("an earlier run's log\n"));

    // The files of the run: the file and what makes it one (by direction).
    struct Of {
        const char *what;
        std::string file;  // the file the output is
        std::string dir;   // its directory (a member's output directory)
        std::string base;  // its name there
        std::vector<std::string> komp;  // input list and more, compressing
        std::vector<std::string> deko;  // ZARKFILE list (before the member
                                        // file, when "{m}") and more
        bool log = false;
    };
    const std::string w = p.dir();
    const std::vector<Of> files = {
        {"an input or ZARKFILE not read yet", p.path("b.zrk"), w, "b.zrk", {"zarkin=(a.txt,b.txt)"},
         {"zarkfile=({m},b.zrk)"}},
        {"an input or ZARKFILE read already", p.path("a.zrk"), w, "a.zrk", {"zarkin=(a.txt,b.txt)"},
         {"zarkfile=(a.zrk,{m})"}},
        {"the parameter file", p.path("pf"), w, "pf", {"zarkin=a.txt", "parfile=pf"}, {"zarkfile={m}", "parfile=pf"}},
        {"the translation table", p.path("tab"), w, "tab", {"zarkin=a.txt", "translate=tab"},
         {"zarkfile={m}", "translate=tab"}},
        {"the message file", lib + "/zark_msg.dat", lib, "zark_msg.dat", {"zarkin=a.txt"}, {"zarkfile={m}"}},
        {"the defaults file", lib + "/zark_def.dat", lib, "zark_def.dat", {"zarkin=a.txt"}, {"zarkfile={m}"}},
        {"the log", p.path("run.log"), w, "run.log", {"zarkin=a.txt", "log=run.log"},
         {"zarkfile={m}", "log=run.log"}, true},
    };
    const auto saved = files_of({w, lib});
    enum class Way { List, Member, MemberName, Descriptor, Truncated, Appended };
    struct Named {
        const char *what;
        Way way;
    };
    const std::vector<Named> ways = {{"a list position", Way::List},
                                     {"[] with a stored name", Way::Member},
                                     {"[name]", Way::MemberName},
                                     {"a descriptor", Way::Descriptor},
                                     {"standard output by >", Way::Truncated},
                                     {"standard output by >>", Way::Appended}};
    for (const Of &of : files) {
        // Compressing, the input before or after it is read is b.txt or
        // a.txt.
        const bool first = of.base == "a.zrk";
        const bool second = of.base == "b.zrk";
        for (const Named &way : ways) {
            for (const bool komp : {false, true}) {
                const bool member = way.way == Way::Member || way.way == Way::MemberName;
                if (komp && member) continue;
                const std::string file = komp && (first || second) ? p.path(first ? "a.txt" : "b.txt") : of.file;
                SCOPED_TRACE(std::string(komp ? "compress: " : "decompress: ") + way.what + " x " + of.what);
                // The ZARKFILE whose member is stored under the file's name
                // (or, for a list position, the ZARKFILE in its place).
                std::filesystem::remove(p.path("m.zrk"));
                if (member) stored_names_file(p.path("m.zrk"), {{"src/" + of.base, "a member\n"}});
                std::vector<std::string> args = {komp ? "compress" : "decompress"};
                for (std::string a : komp ? of.komp : of.deko) {
                    if (const std::size_t at = a.find("{m}"); at != std::string::npos)
                        a.replace(at, 3, member ? "m.zrk" : first ? "b.zrk" : "a.zrk");
                    args.push_back(a);
                }
                std::string named;  // what the final message names
                const std::string out_key = komp ? "zarkfile=" : "zarkout=";
                if (way.way == Way::List) {
                    // The second position for a file read already, else the
                    // first.
                    args.push_back(out_key + (first ? "(o1.out," + file + ")"
                                                    : second ? "(" + file + ",o2.out)"
                                                             : file));
                    named = std::filesystem::path(file).filename().string();
                } else if (member) {
                    args.push_back(way.way == Way::Member ? "zarkout=[]" : "zarkout=[" + of.base + "]");
                    args.push_back("outpath=" + of.dir);
                    named = of.base;
                } else if (way.way == Way::Descriptor) {
                    args.push_back(out_key + "/dev/fd/7");
                    named = "/dev/fd/7";
                } else {
                    named = "(stdout)";
                }
                const bool standard = way.way == Way::Truncated || way.way == Way::Appended;
                const int fd = standard || way.way == Way::Descriptor
                                   ? ::open(file.c_str(),
                                            O_WRONLY | O_CLOEXEC | (way.way == Way::Truncated ? O_TRUNC : O_APPEND))
                                   : -1;
                e2e::ChildDescriptors fds;
                if (fd >= 0) fds.placed = {{standard ? 1 : 7, fd}};
                const auto before = files_of({w, lib});
                e2e::Child child(
                    e2e::ChildSpec{args, w, -1, p.path("zark.out"), p.path("zark.err"), {}, {}, false}, fds);
                const int status = child.wait();
                if (fd >= 0) ::close(fd);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 85) << status;
                const Bytes e = p.read("zark.err");
                const std::string err(e.begin(), e.end());
                // A message file emptied by the shell has no texts.
                if (!(way.way == Way::Truncated && of.base == "zark_msg.dat")) {
                    const std::string final = of.log ? ">>> The log file is a file of this run: run.log\n"
                                                     : ">>> The output file is a file this run reads: ";
                    const std::size_t at = err.find(final);
                    EXPECT_NE(at, std::string::npos) << err;
                    if (!of.log && at != std::string::npos) {
                        const std::string line = err.substr(at, err.find('\n', at) - at);
                        EXPECT_TRUE(line.ends_with(named)) << line;
                    }
                }
                auto after = files_of({w, lib});
                // The member of a ZARKFILE read before a member names the
                // file: restored (no file of the run).
                if (member && first && way.way == Way::Member) {
                    EXPECT_TRUE(after.erase(p.path("a.out")) == 1);
                }
                EXPECT_TRUE(after == before);
                for (const auto &[path, state] : after) {
                    const auto was = before.find(path);
                    if (was == before.end()) ADD_FAILURE() << "made: " << path;
                    else if (!(was->second == state)) ADD_FAILURE() << "changed: " << path;
                }
                std::filesystem::remove(p.path("a.out"));
                // What the shell emptied (>) is put back for the next case.
                if (way.way == Way::Truncated) fiotest::write_file(file, saved.at(file).bytes);
            }
        }
    }
}

// Every way to name an output against every other way to name the same
// file, in both orders, compressing and decompressing: a list position
// ("o.txt", "./o.txt"), an [old=new] result, standard output by > and >>
// (an empty position first, /dev/stdout second), a descriptor by > and >>
// (/dev/fd/7), and a member's stored name ([], second only). Where both
// are known before the run, the run ends with 86 before it writes
// anything, naming the second ("Output file given twice, nothing
// written"), and every file is as it was; a stored name is refused when
// its member comes (86, "Written earlier in this run"), and the file holds
// every byte the first output wrote into it.
TEST(ProgramFiles, AnOutputThatIsAnotherOutputOfTheRunIsRefused)
{
    Program p;
    const std::string w = p.dir();
    const Bytes a = e2e::text_lines(300, 71);
    const Bytes earlier = fiotest::bytes("written before the run\n");
    p.mkdir("src");
    p.write("a.txt", a);
    p.write("b.txt", e2e::text_lines(200, 72));
    for (const char *n : {"a", "b"})
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path(n) + ".txt", "zarkfile=" + p.path(n) + ".zrk",
                         "show=none"})
                      .status,
                  0);
    // A member stored under the name of the file.
    stored_names_file(p.path("m.zrk"), {{"src/o.txt", "a member\n"}});

    enum class Way { Name, Subst, StdoutNew, StdoutAdded, FdNew, FdAdded, Stored };
    struct Named {
        const char *what;
        Way way;
    };
    const std::vector<Named> ways = {{"a list position", Way::Name},
                                     {"[old=new]", Way::Subst},
                                     {"standard output by >", Way::StdoutNew},
                                     {"standard output by >>", Way::StdoutAdded},
                                     {"a descriptor by >", Way::FdNew},
                                     {"a descriptor by >>", Way::FdAdded},
                                     {"a stored name", Way::Stored}};
    const auto standard = [](Way v) { return v == Way::StdoutNew || v == Way::StdoutAdded; };
    const auto descriptor = [](Way v) { return v == Way::FdNew || v == Way::FdAdded; };
    const auto added = [](Way v) { return v == Way::StdoutAdded || v == Way::FdAdded; };
    // The output element of a way at a position (0 or 1), and the end of
    // the name a final message gives it.
    const auto element = [&](Way v, int at, bool komp, std::string &shown) -> std::string {
        const std::string in = (at == 0 ? "a." : "b.") + std::string(komp ? "txt" : "zrk");
        switch (v) {
        case Way::Name: shown = at == 0 ? "o.txt" : "./o.txt"; return shown;
        case Way::Subst: shown = "/o.txt"; return "[" + in + "=o.txt]";
        case Way::Stored: shown = "/o.txt"; return "[]";
        default: break;
        }
        shown = descriptor(v) ? "/dev/fd/7" : "/dev/stdout";
        return descriptor(v) ? shown : at == 0 ? "" : shown;
    };
    for (const bool komp : {false, true}) {
        for (const Named &first : ways) {
            for (const Named &second : ways) {
                if (first.way == Way::Stored || (komp && second.way == Way::Stored)) continue;
                // One standard output, one descriptor 7.
                if (standard(first.way) && standard(second.way) && first.way != second.way) continue;
                if (descriptor(first.way) && descriptor(second.way) && first.way != second.way) continue;
                SCOPED_TRACE(std::string(komp ? "compress: " : "decompress: ") + first.what + " x " + second.what);
                p.write("o.txt", earlier);
                std::string unused;
                std::string shown;
                const std::string out = "(" + element(first.way, 0, komp, unused) + "," +
                                        element(second.way, 1, komp, shown) + ")";
                const bool stored = second.way == Way::Stored;
                const std::vector<std::string> args =
                    komp ? std::vector<std::string>{"compress", "zarkin=(a.txt,b.txt)", "zarkfile=" + out}
                         : std::vector<std::string>{"decompress", stored ? "zarkfile=(a.zrk,m.zrk)"
                                                                         : "zarkfile=(a.zrk,b.zrk)",
                                                    "zarkout=" + out};
                // The shell's redirections to the file.
                e2e::ChildDescriptors fds;
                std::vector<int> opened;
                for (const Way v : {first.way, second.way}) {
                    if (!standard(v) && !descriptor(v)) continue;
                    const int target = standard(v) ? 1 : 7;
                    if (std::any_of(fds.placed.begin(), fds.placed.end(),
                                    [&](const auto &pl) { return pl.first == target; }))
                        continue;
                    const int fd = ::open(p.path("o.txt").c_str(),
                                          O_WRONLY | O_CLOEXEC | (added(v) ? O_APPEND : O_TRUNC));
                    ASSERT_GE(fd, 0);
                    opened.push_back(fd);
                    fds.placed.push_back({target, fd});
                }
                auto before = files_of({w});
                e2e::Child child(
                    e2e::ChildSpec{args, w, -1, p.path("zark.out"), p.path("zark.err"), {}, {}, false}, fds);
                const int status = child.wait();
                for (const int fd : opened) ::close(fd);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
                const Bytes e = p.read("zark.err");
                const std::string err(e.begin(), e.end());
                const std::string final = stored ? ">>> Written earlier in this run, not overwritten: "
                                                 : ">>> Output file given twice, nothing written: ";
                const std::size_t at = err.find(final);
                if (at == std::string::npos) {
                    ADD_FAILURE() << err;
                } else {
                    const std::string line = err.substr(at, err.find('\n', at) - at);
                    EXPECT_TRUE(line.ends_with(shown)) << line;
                }
                auto after = files_of({w});
                if (stored) {
                    // Every byte the first output wrote is in the file: a
                    // file by its name holds it alone, one written through
                    // the shell's descriptor after what > or >> left.
                    const bool through = standard(first.way) || descriptor(first.way);
                    Bytes want = through && added(first.way) ? earlier : Bytes{};
                    want.insert(want.end(), a.begin(), a.end());
                    EXPECT_TRUE(p.read("o.txt") == want) << p.read("o.txt").size();
                    after.erase(p.path("o.txt"));
                    before.erase(p.path("o.txt"));
                }
                for (const auto &[path, state] : after) {
                    const auto was = before.find(path);
                    if (was == before.end()) ADD_FAILURE() << "made: " << path;
                    else if (!(was->second == state)) ADD_FAILURE() << "changed: " << path;
                }
                EXPECT_EQ(after.size(), before.size());
            }
        }
    }
}

}  // namespace
