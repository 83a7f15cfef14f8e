// The log file of a run, end to end: a log named like a file the run reads
// or writes (an input, found by name, wildcard, directory, link or hard
// link; the parameter file; a ZARKFILE read or written; an output by name
// or [old=new] rule; standard input or output, also by /dev/stdout,
// /dev/fd/1 or /proc/self/fd/1) stops the run with 85 before anything is
// written, and every file stays as it was. An output whose name a member
// gives is tested when it is about to be opened: an existing file named as
// the log has not been touched then (the log takes its name only at the
// end of the run), so it stays as it was too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

// Every file under a directory with its bytes and modification time
// (the run's own zark.out and zark.err left out).
struct Seen {
    Bytes bytes;
    int64_t mtime_ns = 0;
    bool operator==(const Seen &) const = default;
};

std::map<std::string, Seen> files_under(const std::string &dir)
{
    std::map<std::string, Seen> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string rel = std::filesystem::relative(e.path(), dir).string();
        if (rel == "zark.out" || rel == "zark.err") continue;
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            out[rel] = Seen{};
            continue;
        }
        out[rel] = Seen{fiotest::read_file(e.path().string()),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

struct Case {
    const char *what;
    std::vector<std::string> args;  // {w} stands for the work directory
    std::string in;                 // standard input (a file of the work directory)
    std::string log;                // the text named in the message
};

std::vector<std::string> with_work(std::vector<std::string> args, const std::string &dir)
{
    for (std::string &a : args)
        for (std::size_t at = a.find("{w}"); at != std::string::npos; at = a.find("{w}")) a.replace(at, 3, dir);
    return args;
}

TEST(ProgramLog, ALogThatIsAFileOfTheRunStopsItBeforeAnythingIsWritten)
{
    Program p;
    p.mkdir("dir");
    p.write("a.txt", e2e::text_lines(3000, 21));
    p.write("dir/b.txt", e2e::text_lines(500, 22));
    p.write("dir/c.txt", e2e::text_lines(500, 23));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("a.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    p.write("out.txt", fiotest::bytes("an existing output\n"));
    p.write("par.txt", fiotest::bytes("mode=adc\n"));
    ASSERT_EQ(::link(p.path("a.txt").c_str(), p.path("hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink(p.path("a.zrk").c_str(), p.path("link.zrk").c_str()), 0);

    const std::vector<Case> cases = {
        {"the input", {"compress", "zarkin={w}/a.txt", "zarkfile={w}/new.zrk", "log={w}/a.txt"}, "", "a.txt"},
        {"a hard link of the input",
         {"compress", "zarkin={w}/a.txt", "zarkfile={w}/new.zrk", "log={w}/hard.txt"},
         "",
         "hard.txt"},
        {"an input of a directory", {"compress", "zarkin={w}/dir", "zarkfile={w}/new.zrk", "log={w}/dir/c.txt"}, "", "c.txt"},
        {"an input of a wildcard",
         {"compress", "zarkin={w}/a.txt,{w}/dir/*.txt", "zarkfile={w}/new.zrk", "log={w}/dir/b.txt"},
         "",
         "b.txt"},
        {"the ZARKFILE written", {"compress", "zarkin={w}/a.txt", "zarkfile={w}/a.zrk", "log={w}/a.zrk"}, "", "a.zrk"},
        {"the ZARKFILE written, through a link",
         {"compress", "zarkin={w}/a.txt", "zarkfile={w}/a.zrk", "log={w}/link.zrk"},
         "",
         "link.zrk"},
        {"a new ZARKFILE", {"compress", "zarkin={w}/a.txt", "zarkfile={w}/new.zrk", "log={w}/new.zrk"}, "", "new.zrk"},
        {"a ZARKFILE of a rule",
         {"compress", "zarkin={w}/dir/b.txt", "zarkfile=[.txt=.zrk]", "log={w}/dir/b.zrk"},
         "",
         "b.zrk"},
        {"the parameter file",
         {"compress", "zarkin={w}/a.txt", "zarkfile={w}/new.zrk", "parfile={w}/par.txt", "log={w}/par.txt"},
         "",
         "par.txt"},
        {"standard input", {"compress", "zarkfile={w}/new.zrk", "log={w}/a.txt"}, "a.txt", "a.txt"},
        {"the ZARKFILE read", {"decompress", "zarkfile={w}/a.zrk", "zarkout={w}/new.txt", "log={w}/a.zrk"}, "", "a.zrk"},
        {"the ZARKFILE read from standard input", {"decompress", "zarkout={w}/new.txt", "log={w}/a.zrk"}, "a.zrk", "a.zrk"},
        {"the output", {"decompress", "zarkfile={w}/a.zrk", "zarkout={w}/out.txt", "log={w}/out.txt"}, "", "out.txt"},
        {"a new output", {"decompress", "zarkfile={w}/a.zrk", "zarkout={w}/new.txt", "log={w}/new.txt"}, "", "new.txt"},
        {"an output of a rule",
         {"decompress", "zarkfile={w}/a.zrk", "zarkout=[.zrk=.out]", "log={w}/a.out"},
         "",
         "a.out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = files_under(p.dir());
        const e2e::Result r = p.run(with_work(c.args, p.dir()), c.in.empty() ? "" : p.path(c.in));
        EXPECT_EQ(r.status, 85);
        EXPECT_NE(r.err.find("The log file is a file of this run"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.log), std::string::npos) << r.err;
        EXPECT_TRUE(files_under(p.dir()) == before);
    }

    // Standard output carrying the ZARKFILE: the log is not written into it.
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("a.txt"), "log=" + p.path("o.zrk")}, "", p.path("o.zrk")).status,
              85);
    EXPECT_TRUE(p.read("o.zrk").empty());
    // A log on a device is no file of the run.
    EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("a.zrk"), "zarkout=/dev/null", "log=/dev/null"}).status, 0);
}

// An output whose name a member gives: tested against the log when it is
// about to be opened; the log keeps what the run wrote into it and the
// output is not written over it.
TEST(ProgramLog, AnOutputAMemberNamesIsNoLog)
{
    Program p;
    p.mkdir("o");
    p.write("a.txt", e2e::text_lines(3000, 24));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("a.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    // The output directory by a relative name of one character, too.
    const e2e::InDirectory in(p.dir());
    for (const std::string rule : {"[]", "[a.txt]", "[a*]"}) {
        for (const std::string &outpath : {std::string("o"), p.path("o")}) {
            SCOPED_TRACE(rule + " " + outpath);
            std::filesystem::remove_all(p.path("o"));
            p.mkdir("o");
            const e2e::Result r = p.run({"decompress", "zarkfile=" + p.path("a.zrk"), "zarkout=" + rule,
                                         "outpath=" + outpath, "log=o/a.txt"});
            EXPECT_EQ(r.status, 85);
            const Bytes log = p.read("o/a.txt");
            const std::string text(log.begin(), log.end());
            EXPECT_NE(text.find("The log file is a file of this run"), std::string::npos) << text;
            std::vector<std::string> names;
            for (const auto &e : std::filesystem::directory_iterator(p.path("o")))
                names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
        }
    }
}

// An existing file that a member's output name turns out to be: the run
// stops with 85 when it is about to open the output, and the file is as
// it was (bytes, time, inode); the final message goes to the caller's
// standard error.
TEST(ProgramLog, AnExistingFileAMemberNamesIsNotReplacedByTheLog)
{
    Program p;
    p.mkdir("od");
    p.write("in.txt", e2e::text_lines(3000, 25));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("in.zrk"), "show=none"}).status,
              0);
    p.write("od/in.txt", fiotest::bytes("an existing file, not a log\n"));
    const e2e::InDirectory here(p.dir());
    const std::vector<std::vector<std::string>> cases = {
        {"decompress", "zarkfile=in.zrk", "zarkout=[]", "log=in.txt"},
        {"decompress", "zarkfile=in.zrk", "zarkout=[*]", "log=in.txt"},
        {"decompress", "zarkfile=in.zrk", "zarkout=[*.txt]", "outpath=od", "log=od/in.txt"},
        {"decompress", "zarkfile=in.zrk", "zarkout=[in.txt]", "outpath=" + p.path("od"), "log=od/in.txt"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args[2] + " " + args.back());
        const auto before = files_under(p.dir());
        const e2e::Result r = p.run(args);
        EXPECT_EQ(r.status, 85);
        EXPECT_NE(r.err.find("The log file is a file of this run"), std::string::npos) << r.err;
        EXPECT_TRUE(files_under(p.dir()) == before);
    }
}

// An existing file named as the log, the run none of its files: the log
// takes its name at the end (its permissions stay), no temporary file is
// left.
TEST(ProgramLog, AnExistingLogIsReplacedAtTheEnd)
{
    Program p;
    p.write("in.txt", e2e::text_lines(300, 26));
    p.write("run.log", fiotest::bytes("the log of an earlier run\n"));
    ASSERT_EQ(::chmod(p.path("run.log").c_str(), 0640), 0);
    const e2e::Result r = p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("in.zrk"),
                                 "show=all", "log=" + p.path("run.log")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const Bytes log = p.read("run.log");
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("in.zrk"), std::string::npos) << text;
    EXPECT_EQ(text.find("earlier run"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(p.path("run.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(e2e::temporary_files(p.dir()).empty());
}

// Standard output a pipe that carries the ZARKFILE: a log named by a name
// of descriptor 1 is that pipe; 85, and nothing is written into it.
TEST(ProgramLog, ALogNamingStandardOutputAsAPipeStopsTheRun)
{
    Program p;
    p.write("t.txt", e2e::text_lines(3000, 27));
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        e2e::ChildSpec spec{{"compress", "zarkin=" + p.path("t.txt"), "log=" + name},
                            p.dir(),
                            -1,
                            "/proc/self/fd/" + std::to_string(fds[1]),
                            p.path("zark.err"),
                            {},
                            {},
                            false};
        e2e::Child run(spec);
        ::close(fds[1]);
        ASSERT_TRUE(run.started());
        Bytes carried;
        uint8_t chunk[4096];
        for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) carried.insert(carried.end(), chunk, chunk + n);
        ::close(fds[0]);
        const int status = run.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 85) << status;
        EXPECT_TRUE(carried.empty()) << carried.size();
        const Bytes err = p.read("zark.err");
        EXPECT_NE(std::string(err.begin(), err.end()).find("The log file is a file of this run"), std::string::npos);
    }
}

// A terminal as the log is no file of the run, as /dev/null is not.
TEST(ProgramLog, ATerminalIsNoFileOfTheRun)
{
    Program p;
    p.write("t.txt", e2e::text_lines(300, 28));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname(master) == nullptr) {
        if (master >= 0) ::close(master);
        GTEST_SKIP() << "no terminal to be had";
    }
    const std::string terminal = ::ptsname(master);
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("t.txt"), "zarkfile=" + p.path("t.zrk"), "show=error",
                     "log=" + terminal})
                  .status,
              0);
    EXPECT_EQ(p.run({"compress", "zarkin=" + p.path("t.txt"), "show=error", "log=/dev/null"}, "", p.path("o.zrk"))
                  .status,
              0);
    ::close(master);
}

}  // namespace
