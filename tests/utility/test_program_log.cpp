// The log file of a run, end to end: a log named like a file the run reads
// or writes (an input, found by name, wildcard, directory, link or hard
// link; the parameter file; a ZARKFILE read or written; an output by name
// or [old=new] rule; standard input or output, also by /dev/stdout,
// /dev/fd/1 or /proc/self/fd/1) stops the run with 85 before anything is
// written, and every file stays as it was. An output whose name a member
// gives is tested when it is about to be opened: an existing file named as
// the log (whatever its name: under /dev/shm, through a symbolic link,
// /dev/stdout or /dev/fd/N on it) has not been touched then, so it stays
// as it was too. The log is written into the file the user named (its
// inode, owner, mode and links stay): refused at the start when the user
// may not write it, written as the run goes where the run knows at once
// that it is none of its files (it can be followed). A log that does not
// take its lines (a write into it, into the place they are held in, or into
// the disk under both failing, at every write) ends the run with a status
// of its own, or the run's own failure named, never by a signal; one line
// names the log, the system's error and where its lines are, kept whole
// or shown. A member's output kept aside when the run stops for the log is
// named all the same; a run with no place to hold the log's lines names
// that place and leaves no file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zarkup.h"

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
    ASSERT_EQ(::symlink("od/in.txt", p.path("link.log").c_str()), 0);
    const e2e::InDirectory here(p.dir());
    const std::vector<std::vector<std::string>> cases = {
        {"decompress", "zarkfile=in.zrk", "zarkout=[]", "log=in.txt"},
        {"decompress", "zarkfile=in.zrk", "zarkout=[*]", "log=in.txt"},
        {"decompress", "zarkfile=in.zrk", "zarkout=[*.txt]", "outpath=od", "log=od/in.txt"},
        {"decompress", "zarkfile=in.zrk", "zarkout=[in.txt]", "outpath=" + p.path("od"), "log=od/in.txt"},
        // The log named through a symbolic link to the file.
        {"decompress", "zarkfile=in.zrk", "zarkout=[*.txt]", "outpath=od", "log=link.log"},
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

// A member whose stored name is the log (an existing file) stops the run
// with 85 at that member's output, the log as it was. The member before
// it, which nothing confirmed, is kept beside its name; the lines that
// name it and the copy reach standard error before the final message,
// though the log's other lines are dropped with the log.
TEST(ProgramLog, AMemberKeptAsideWhenTheLogStopsTheRunIsNamed)
{
    Program p;
    p.mkdir("in");
    const Bytes first = e2e::text_lines(300, 40);
    p.write("in/ma.txt", first);
    p.write("in/mb.txt", e2e::text_lines(300, 41));
    ASSERT_EQ(p.run({"compress", "zarkin=(" + p.path("in/ma.txt") + "," + p.path("in/mb.txt") + ")",
                     "zarkfile=" + p.path("ab.zrk"), "show=none"})
                  .status,
              0);
    const Bytes log = fiotest::bytes("an existing log\n");
    const e2e::InDirectory here(p.dir());
    for (const std::string rule : {"[]", "[m*]"}) {
        for (const std::string show : {"show=all", "show=error"}) {
            SCOPED_TRACE(rule + " " + show);
            std::filesystem::remove_all(p.path("o"));
            p.mkdir("o");
            p.write("o/mb.txt", log);
            const e2e::Result r =
                p.run({"decompress", "zarkfile=ab.zrk", "zarkout=" + rule, "outpath=o", "log=o/mb.txt", show});
            EXPECT_EQ(r.status, 85) << r.err;
            EXPECT_TRUE(p.read("o/mb.txt") == log);
            std::vector<std::string> names;
            for (const auto &e : std::filesystem::directory_iterator(p.path("o")))
                names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            ASSERT_EQ(names.size(), 2u);
            EXPECT_TRUE(names[0].starts_with("ma.txt.zark-")) << names[0];
            EXPECT_TRUE(p.read("o/" + names[0]) == first);
            const std::string lines = "\nMember not confirmed by what follows it, not written: o/ma.txt\n"
                                      "What was read of that member is kept as o/" +
                                      names[0] + "\n";
            EXPECT_TRUE(r.err.ends_with(lines + "\n>>> The log file is a file of this run: o/mb.txt\n\n")) << r.err;
        }
    }
}

// A file that is not the run's own: its name is under /dev/shm (a file
// system of memory), the only place where these names can be made.
class ShmDirectory {
public:
    ShmDirectory()
    {
        char name[] = "/dev/shm/zark-test-XXXXXX";
        if (::mkdtemp(name) != nullptr) path_ = name;
    }
    ~ShmDirectory()
    {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    ShmDirectory(const ShmDirectory &) = delete;
    ShmDirectory &operator=(const ShmDirectory &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The names of a log are no guard: a regular file under /dev/shm that a
// member's output name turns out to be is not written into by the log
// either; 85, and the file is as it was.
TEST(ProgramLog, ALogUnderDevShmNamedLikeAMemberOutputStaysAsItWas)
{
    const ShmDirectory shm;
    if (shm.path().empty()) GTEST_SKIP() << "no /dev/shm";
    Program p;
    p.write("in.txt", e2e::text_lines(3000, 29));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("in.zrk"), "show=none"}).status,
              0);
    const std::string log = shm.path() + "/in.txt";
    fiotest::write_file(log, fiotest::bytes("a file under /dev/shm, not a log\n"));
    const auto before = files_under(shm.path());
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    const e2e::Result r = p.run({"decompress", "zarkfile=" + p.path("in.zrk"), "zarkout=[*.txt]",
                                 "outpath=" + shm.path(), "log=" + log});
    EXPECT_EQ(r.status, 85) << r.err;
    EXPECT_NE(r.err.find("The log file is a file of this run"), std::string::npos) << r.err;
    EXPECT_TRUE(files_under(shm.path()) == before);
    struct stat now {};
    ASSERT_EQ(::stat(log.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, st.st_ino);
}

// A log named by a name of standard output (or of another descriptor)
// that is a file a member names, appended to by the shell: 85, and the
// file is as it was (not truncated when the log was opened).
TEST(ProgramLog, ALogThroughADescriptorOnAFileAMemberNamesStaysAsItWas)
{
    Program p;
    p.write("in2.txt", e2e::text_lines(2000, 30));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in2.txt"), "zarkfile=" + p.path("s.zrk"), "show=none"}).status,
              0);
    const Bytes old = fiotest::bytes("what the shell appends to, not a log\n");
    const e2e::InDirectory here(p.dir());
    for (const std::string &name : {std::string("/dev/stdout"), std::string("/proc/self/fd/1"), std::string("/dev/fd/")}) {
        SCOPED_TRACE(name);
        p.write("in2.txt", old);
        // The shell's 3>>in2.txt, or >>in2.txt.
        const bool other = name == "/dev/fd/";
        const int fd = other ? ::open(p.path("in2.txt").c_str(), O_WRONLY | O_APPEND) : -1;
        const std::string log = other ? name + std::to_string(fd) : name;
        pid_t pid = 0;
        ASSERT_TRUE(ztest::spawn_zark({"decompress", "zarkfile=s.zrk", "zarkout=[]", "log=" + log}, "",
                                      other ? p.path("zark.out") : p.path("in2.txt"), other ? O_CREAT | O_TRUNC : O_APPEND,
                                      p.path("zark.err"), pid));
        if (fd >= 0) ::close(fd);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 85) << status;
        EXPECT_TRUE(p.read("in2.txt") == old);
        const Bytes err = p.read("zark.err");
        EXPECT_NE(std::string(err.begin(), err.end()).find("The log file is a file of this run"), std::string::npos);
    }
}

struct LogState {
    Bytes bytes;
    ino_t ino = 0;
    nlink_t links = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

LogState log_state(const std::string &path)
{
    LogState s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.bytes = fiotest::read_file(path);
    s.ino = st.st_ino;
    s.links = st.st_nlink;
    s.mode = st.st_mode & 07777;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    return s;
}

std::string text_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

// The runs of the log tests: one whose log is written as it goes (a
// compression: the run knows at once that the log is none of its files)
// and one whose lines wait until the end (outputs named by the members).
std::vector<std::vector<std::string>> log_runs(const Program &p, const std::string &log)
{
    return {
        {"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("in.zrk"), "show=all", "log=" + log},
        {"decompress", "zarkfile=" + p.path("in.zrk"), "zarkout=[]", "outpath=" + p.path("o"), "show=all",
         "log=" + log},
    };
}

// An existing log, the run none of its files: the log is written into
// that file, which keeps its inode, permissions and second name (a hard
// link), and no temporary file is left. The file held more than the log:
// none of it is left.
TEST(ProgramLog, AnExistingLogIsWrittenIntoItsFile)
{
    Program p;
    p.mkdir("o");
    p.write("in.txt", e2e::text_lines(300, 26));
    for (const std::vector<std::string> &args : log_runs(p, p.path("run.log"))) {
        SCOPED_TRACE(args[0]);
        std::filesystem::remove(p.path("run.log"));
        std::filesystem::remove(p.path("second.log"));
        // Longer than any log of these runs: a log written over it without
        // its old end cut off would keep some of it.
        std::string earlier;
        for (int i = 0; i < 4000; ++i) earlier += "the log of an earlier run, line " + std::to_string(i) + "\n";
        p.write("run.log", fiotest::bytes(earlier));
        ASSERT_EQ(::chmod(p.path("run.log").c_str(), 0640), 0);
        ASSERT_EQ(::link(p.path("run.log").c_str(), p.path("second.log").c_str()), 0);
        const LogState before = log_state(p.path("run.log"));
        std::filesystem::remove(p.path("o/in.txt"));
        const e2e::Result r = p.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const LogState after = log_state(p.path("run.log"));
        const LogState second = log_state(p.path("second.log"));
        EXPECT_NE(text_of(after.bytes).find("in.zrk"), std::string::npos) << text_of(after.bytes);
        EXPECT_EQ(text_of(after.bytes).find("earlier run"), std::string::npos) << text_of(after.bytes);
        EXPECT_TRUE(second.bytes == after.bytes);
        EXPECT_EQ(after.ino, before.ino);
        EXPECT_EQ(second.ino, before.ino);
        EXPECT_EQ(after.links, 2u);
        EXPECT_EQ(after.mode, 0640u);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
        EXPECT_TRUE(e2e::temporary_files(p.dir()).empty());
    }
}

// A log the run writes as it goes can be followed: its lines are in the
// file while the run still works (here, waiting for the rest of its
// input).
TEST(ProgramLog, AnExistingLogCanBeFollowedWhileTheRunWorks)
{
    Program p;
    p.write("run.log", fiotest::bytes("the log of an earlier run\n"));
    const LogState before = log_state(p.path("run.log"));
    const Bytes text = e2e::text_lines(20000, 33);
    e2e::InputPipe in;
    e2e::Child run(e2e::ChildSpec{{"compress", "zarkfile=" + p.path("z.zrk"), "show=all", "log=" + p.path("run.log")},
                                  p.dir(),
                                  in.read_end(),
                                  p.path("zark.out"),
                                  p.path("zark.err"),
                                  {},
                                  {},
                                  false});
    ASSERT_TRUE(run.started());
    in.close_read();
    ASSERT_TRUE(in.put(text.data(), text.size() / 2));
    EXPECT_TRUE(e2e::eventually([&] { return text_of(p.read("run.log")).find("zark ") != std::string::npos; }))
        << text_of(p.read("run.log"));
    ASSERT_TRUE(in.put(text.data() + text.size() / 2, text.size() - text.size() / 2));
    in.close_write();
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const LogState after = log_state(p.path("run.log"));
    EXPECT_EQ(after.ino, before.ino);
    EXPECT_EQ(text_of(after.bytes).find("earlier run"), std::string::npos);
    EXPECT_NE(text_of(after.bytes).find("z.zrk"), std::string::npos);
}

// Runs zark with args in p's directory and the environment env added,
// standard input closed, standard output and error into zark.out and
// zark.err; the wait status (-1 when it did not start).
int run_to_files(Program &p, std::vector<std::string> args, std::vector<std::string> env)
{
    e2e::Child run(e2e::ChildSpec{std::move(args), p.dir(), -1, p.path("zark.out"), p.path("zark.err"),
                                  std::move(env), {}, false});
    if (!run.started()) return -1;
    return run.wait();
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

// Logs of a user without root rights (a run as root drops to nobody; the
// tests are skipped where that cannot be done): ro/ a directory of the
// user, w/ one everyone may write, sticky/ one everyone may write with the
// sticky bit (mode 1777), its files owned by root.
class LogOfAUser : public testing::Test {
protected:
    void SetUp() override
    {
        drop_ = e2e::can_drop();
        if (::geteuid() == 0 && !drop_) {
            GTEST_SKIP() << "no way to run without root rights";
        }
        p_.open_to_others();
        p_.write("in.txt", e2e::text_lines(300, 35));
        ASSERT_EQ(p_.run({"compress", "zarkin=" + p_.path("in.txt"), "zarkfile=" + p_.path("in.zrk"), "show=none"})
                      .status,
                  0);
        for (const char *dir : {"mine", "w", "sticky"}) p_.mkdir(dir);
        ASSERT_EQ(::chmod(p_.path("w").c_str(), 0777), 0);
        ASSERT_EQ(::chmod(p_.path("sticky").c_str(), 01777), 0);
        if (drop_) {
            ASSERT_EQ(::chown(p_.path("mine").c_str(), e2e::kNobody, e2e::kNogroup), 0);
        }
    }

    int run(const std::vector<std::string> &args, std::string &err) const
    {
        e2e::Child child(
            e2e::ChildSpec{args, p_.dir(), -1, p_.path("zark.out"), p_.path("zark.err"), {}, {}, drop_});
        if (!child.started()) return -1;
        const int status = child.wait();
        err = text_of(p_.read("zark.err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Program p_;
    bool drop_ = false;
};

// A log the user may not write, in a directory the user may write: the
// run is refused at the start ("Can't open log file", the system's code),
// nothing is written and the file is as it was.
TEST_F(LogOfAUser, AReadOnlyLogIsRefusedAtTheStart)
{
    const std::string log = p_.path("mine/run.log");
    p_.write("mine/run.log", fiotest::bytes("a log nobody may write\n"));
    if (drop_) {
        ASSERT_EQ(::chown(log.c_str(), e2e::kNobody, e2e::kNogroup), 0);
    }
    ASSERT_EQ(::chmod(log.c_str(), 0444), 0);
    const auto before = files_under(p_.path("mine"));
    std::string err;
    const int status = run({"compress", "zarkin=" + p_.path("in.txt"), "zarkfile=" + p_.path("mine/in.zrk"),
                            "show=all", "log=" + log},
                           err);
    EXPECT_EQ(status, EACCES) << err;
    EXPECT_NE(err.find("Can't open log file"), std::string::npos) << err;
    EXPECT_TRUE(files_under(p_.path("mine")) == before);
}

// A log of another user in a sticky directory that the user may write:
// the run's lines are in it (it cannot be replaced there), and it stays
// that user's file.
TEST_F(LogOfAUser, ALogOfAnotherUserInAStickyDirectoryGetsTheLines)
{
    if (!drop_) GTEST_SKIP() << "no file of another user can be made";
    const std::string log = p_.path("sticky/other.log");
    const std::vector<std::vector<std::string>> runs = {
        {"compress", "zarkin=" + p_.path("in.txt"), "zarkfile=" + p_.path("w/in.zrk"), "show=all", "log=" + log},
        {"decompress", "zarkfile=" + p_.path("in.zrk"), "zarkout=[]", "outpath=" + p_.path("w"), "show=all",
         "log=" + log},
    };
    for (const std::vector<std::string> &args : runs) {
        SCOPED_TRACE(args[0]);
        p_.write("sticky/other.log", fiotest::bytes("the log of an earlier run\n"));
        ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
        const LogState before = log_state(log);
        std::string err;
        EXPECT_EQ(run(args, err), 0) << err;
        const LogState after = log_state(log);
        EXPECT_NE(text_of(after.bytes).find("zark "), std::string::npos) << text_of(after.bytes);
        EXPECT_EQ(text_of(after.bytes).find("earlier run"), std::string::npos);
        EXPECT_EQ(after.ino, before.ino);
        EXPECT_EQ(after.uid, 0u);
        EXPECT_EQ(after.mode, 0666u);
        EXPECT_TRUE(e2e::temporary_files(p_.path("sticky")).empty());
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

// The files a run reads besides its lists: the translation table, the data
// files zark_msg.dat and zark_def.dat and the key-management library. A
// log named like one of them stops the run with 85 before anything is
// written, and the file stays as it was.
TEST(ProgramLog, ALogThatIsAFileTheRunReadsBesideItsListsStopsIt)
{
    Program p;
    p.write("in.txt", e2e::text_lines(300, 36));
    Bytes table(256);
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(255 - i);
    p.write("table.bin", table);
    const char *shlib = std::getenv("ZARK_TEST_SHLIB");
    const std::string library = p.installation().lib("zktestkm.so");
    fiotest::write_file(library, fiotest::read_file(std::string(shlib != nullptr ? shlib : ".") + "/zktestkm.so"));
    ASSERT_EQ(::chmod(library.c_str(), 0755), 0);
    ::chmod(p.installation().dir().c_str(), 0755);
    ::chmod((p.installation().dir() + "/lib").c_str(), 0755);
    const std::vector<std::string> run = {"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("z.zrk"),
                                          "show=all"};
    struct Case {
        const char *what;
        std::string log;
        std::vector<std::string> more;
    };
    const std::vector<Case> cases = {
        {"the translation table", p.path("table.bin"), {"translate=" + p.path("table.bin")}},
        {"the defaults file", p.installation().lib("zark_def.dat"), {}},
        {"the message file", p.installation().lib("zark_msg.dat"), {}},
        {"the defaults file by the lookup's name", p.installation().dir() + "/bin/../lib/zark_def.dat", {}},
        {"the key-management library", library, {"kmexit=zk_test_km(zktestkm)ok"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = files_under(p.installation().dir());
        const Bytes held = fiotest::read_file(c.log);
        std::vector<std::string> args = run;
        args.insert(args.end(), c.more.begin(), c.more.end());
        args.push_back("log=" + c.log);
        const e2e::Result r = p.run(args);
        EXPECT_EQ(r.status, 85) << r.err;
        EXPECT_TRUE(fiotest::read_file(c.log) == held);
        EXPECT_TRUE(files_under(p.installation().dir()) == before);
        EXPECT_FALSE(p.exists("z.zrk"));
    }
}

// ---------------------------------------------------------------------
// A log that does not take its lines: every write into it, into the place
// its lines are held, or into the disk both the log and the temporary
// directory are on, failing in turn.

// The parts of a run's lines that differ from one run to the next.
std::string masked(std::string text)
{
    for (const std::string head : {"Elapsed time: ", "Run of "}) {
        for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
            const std::size_t from = at + head.size();
            const std::size_t end = text.find('\n', from);
            std::string out(text, 0, from);
            out.push_back('#');
            if (end != std::string::npos) out.append(text, end, std::string::npos);
            text.swap(out);
        }
    }
    return text;
}

// The text of the last final message in text ("\n>>> <text>\n").
std::string final_of(const std::string &text)
{
    const std::size_t at = text.rfind("\n>>> ");
    if (at == std::string::npos) return {};
    return text.substr(at + 5, text.find('\n', at + 5) - at - 5);
}

// What a run left: how it ended, its standard error, its log.
struct Left {
    int status = -1;  // the exit status, -1 when a signal ended it
    std::string err;
    std::string log;
};

// A run whose log loses lines, in w/ (the log w/run.log, which exists).
struct LogRun {
    const char *what;
    std::vector<std::string> args;  // {w}: the work directory w/
    bool member_output = false;     // w/o/in.txt is a directory (the output fails)
    std::string output;             // the output, whole when the run succeeds
};

// A fault from the n-th write on into what it concerns (ZK_FAULT_AT=n, or
// the log's n-th write on besides, ZK_FAULT_ALSO), and the settings that
// count the writes it can fail (ZK_FAULT_AT=0).
struct LogFault {
    const char *what;
    std::vector<std::string> from;
    std::vector<std::string> count;
    bool log_later = false;    // the log from its n-th write on, besides
    bool tmp_on_disk = false;  // TMPDIR is w/tmp, on the disk that fails
    bool both_errors = false;  // ENOSPC and EIO at every write (else in turn)
};

class LogFailure : public testing::Test {
protected:
    void SetUp() override
    {
        p_.write("in.txt", e2e::text_lines(300, 38));
        ASSERT_EQ(p_.run({"compress", "zarkin=" + p_.path("in.txt"), "zarkfile=" + p_.path("in.zrk"), "show=none"})
                      .status,
                  0);
        p_.mkdir("tmp");
    }

    void lay(const LogRun &r)
    {
        std::filesystem::remove_all(p_.path("w"));
        p_.mkdir("w");
        p_.mkdir("w/o");
        p_.mkdir("w/tmp");
        if (r.member_output) p_.mkdir("w/o/in.txt");
        p_.write("w/run.log", fiotest::bytes("the log of an earlier run\n"));
    }

    Left run(const LogRun &r, const std::vector<std::string> &faults, bool tmp_on_disk)
    {
        lay(r);
        std::vector<std::string> env = faults.empty() ? faults : e2e::preloaded("zkfault.so", faults);
        env.push_back("TMPDIR=" + p_.path(tmp_on_disk ? "w/tmp" : "tmp"));
        const int status = run_to_files(p_, with_work(r.args, p_.path("w")), env);
        Left l;
        if (WIFEXITED(status)) l.status = WEXITSTATUS(status);
        l.err = text_of(p_.read("zark.err"));
        l.log = text_of(p_.read("w/run.log"));
        return l;
    }

    // Checks what a run with a fault left against the run without it (ref):
    // each run names the log and the system's error where its lines did not
    // all reach it, and says truthfully where they are (a copy called whole
    // is the whole log); the failure that ended the run is named; no signal.
    void check(const LogRun &r, const Left &ref, const Left &got, int error)
    {
        ASSERT_NE(got.status, -1) << "ended by a signal";
        const std::string log = p_.path("w/run.log");
        const std::string head = "\nLog " + log + " not written whole (";
        const std::size_t at = got.err.find(head);
        if (at == std::string::npos) {
            // The log took every line: nothing on standard error.
            EXPECT_EQ(got.status, ref.status);
            EXPECT_TRUE(got.err.empty()) << got.err;
            EXPECT_EQ(masked(got.log), masked(ref.log));
        } else {
            EXPECT_EQ(got.err.find(head, at + 1), std::string::npos) << got.err;
            // The log's 180, unless the run failed otherwise.
            EXPECT_EQ(got.status, ref.status == 0 ? ztest::exit_status(ZK_RC_LOG_KEPT) : ref.status);
            const std::size_t from = at + head.size();
            const std::string line = got.err.substr(from, got.err.find('\n', from) - from);
            const std::string said = std::string(std::strerror(error)) + "): ";
            ASSERT_EQ(line.rfind(said, 0), 0u) << line;
            const std::string where = line.substr(said.size());
            const std::string shown = got.err.substr(0, at);
            const std::string kept = "all its lines are kept as ";
            if (where.starts_with(kept)) {
                const std::string name = where.substr(kept.size());
                EXPECT_EQ(name.rfind(p_.path("tmp") + "/run.log.zark-", 0), 0u) << name;
                EXPECT_EQ(masked(text_of(fiotest::read_file(name))), masked(ref.log));
                EXPECT_TRUE(shown.empty()) << shown;
                std::filesystem::remove(name);
            } else if (where == "all its lines are above") {
                EXPECT_EQ(masked(shown), masked(ref.log));
            } else if (where == "the lines it lacks are above") {
                EXPECT_EQ(masked(got.log + shown), masked(ref.log));
            } else {
                ADD_FAILURE() << line;
            }
            // The final message last: the log's, naming it (its end), or
            // the run's own again.
            EXPECT_TRUE(got.err.ends_with("\n\n")) << got.err;
            const std::string final = final_of(got.err);
            if (ref.status != 0) {
                EXPECT_EQ(final, final_of(ref.log));
            } else {
                const std::string words = "Log not written whole: ";
                ASSERT_EQ(final.rfind(words, 0), 0u) << final;
                std::string name = final.substr(words.size());
                if (name.starts_with("...")) name.erase(0, 3);
                EXPECT_TRUE(log.ends_with(name)) << final;
            }
        }
        if (ref.status != 0) {
            // The failure that ended the run names its file.
            EXPECT_NE(final_of(ref.log).find(r.output), std::string::npos) << ref.log;
        } else {
            EXPECT_TRUE(p_.read("w/" + r.output) == p_.read("in.txt")) << r.output;
        }
        // Nothing in the temporary directories but a copy named above.
        EXPECT_TRUE(std::filesystem::is_empty(p_.path("tmp")));
        EXPECT_TRUE(std::filesystem::is_empty(p_.path("w/tmp")));
    }

    Program p_;
};

TEST_F(LogFailure, EveryFailedWriteNamesTheLogAndWhereItsLinesAre)
{
    const std::string held = "ZK_FAULT_NAME=zark-log (deleted)";
    const std::string log = "ZK_FAULT_NAME=/run.log";
    const std::string disk = "ZK_FAULT_UNDER=" + p_.path("w");
    const LogFault on_log{"the log", {log}, {log}, false, false, true};
    const LogFault on_disk{"a full disk", {disk}, {disk}, false, true, false};
    const auto on_held = [&](bool both_errors) {
        return LogFault{"the lines held", {held}, {held}, false, false, both_errors};
    };
    // The log written as the run goes: a restore, and a compression into a
    // file that fails; at the end: a restore of members, and one whose
    // output cannot be made (a directory holds its name).
    const std::vector<std::pair<LogRun, std::vector<LogFault>>> runs = {
        {{"a restore",
          {"decompress", "zarkfile=in.zrk", "zarkout={w}/out.txt", "show=statistics", "log={w}/run.log"},
          false,
          "out.txt"},
         {on_log, on_held(false), on_disk,
          LogFault{"the lines held, then the log", {held, "ZK_FAULT_AT=1"}, {log}, true, false, false}}},
        {{"a compression into /dev/full",
          {"compress", "zarkin=in.txt", "zarkfile=/dev/full", "show=statistics", "log={w}/run.log"},
          false,
          "/dev/full"},
         {LogFault{"the log", {log}, {log}, false, false, false}, on_disk}},
        {{"a restore of members",
          {"decompress", "zarkfile=in.zrk", "zarkout=[]", "outpath={w}/o", "show=statistics", "log={w}/run.log"},
          false,
          "o/in.txt"},
         {on_log, on_held(true), on_disk}},
        {{"a restore of members into a directory",
          {"decompress", "zarkfile=in.zrk", "zarkout=[]", "outpath={w}/o", "show=statistics", "log={w}/run.log"},
          true,
          "in.txt"},
         {on_log}},
    };
    for (const auto &[r, faults] : runs) {
        SCOPED_TRACE(r.what);
        const Left ref = run(r, {}, false);
        ASSERT_TRUE(ref.err.empty()) << ref.err;
        for (const LogFault &f : faults) {
            SCOPED_TRACE(f.what);
            std::vector<std::string> count = f.count;
            count.push_back("ZK_FAULT_AT=0");
            count.push_back("ZK_FAULT_COUNT=" + p_.path("count"));
            ASSERT_EQ(run(r, count, f.tmp_on_disk).status, ref.status);
            const long writes = std::strtol(text_of(p_.read("count")).c_str(), nullptr, 10);
            ASSERT_GT(writes, 0);
            for (long n = 1; n <= writes; ++n) {
                for (const int error : {ENOSPC, EIO}) {
                    if (!f.both_errors && (error == ENOSPC) != (n % 2 == 1)) continue;
                    SCOPED_TRACE("from write " + std::to_string(n) + " of " + std::to_string(writes) + ": " +
                                 std::strerror(error));
                    std::vector<std::string> env = f.from;
                    env.push_back((f.log_later ? "ZK_FAULT_ALSO=/run.log@" : "ZK_FAULT_AT=") + std::to_string(n));
                    env.push_back("ZK_FAULT_ERRNO=" + std::to_string(error));
                    check(r, ref, run(r, env, f.tmp_on_disk), error);
                }
            }
        }
    }
}

// No place to hold the log's lines: no file in memory (memfd_create
// fails) and TMPDIR missing. The line and the final message name TMPDIR
// and its error, not the log; the run makes no log file (an existing one
// stays as it was) and writes nothing.
TEST(ProgramLog, NoPlaceForTheLogsLinesNamesTheTemporaryDirectory)
{
    Program p;
    p.write("in.txt", e2e::text_lines(300, 42));
    const std::string tmp = p.path("missing");
    const std::vector<std::string> env = e2e::preloaded("zkfault.so", {"ZK_FAULT_NO_MEMFD=1", "TMPDIR=" + tmp});
    const std::string line = "TMPDIR " + tmp + " cannot hold the log's lines: " + std::strerror(ENOENT) + "\n";
    struct Case {
        const char *what;
        bool existing;  // run.log exists before the run
        std::string show;
        bool said;
    };
    const std::vector<Case> cases = {
        {"a new log", false, "show=all", true},
        {"an existing log", true, "show=error", true},
        {"a new log, nothing said", false, "show=none", false},
    };
    const Bytes old = fiotest::bytes("the log of an earlier run\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(p.path("run.log"));
        if (c.existing) p.write("run.log", old);
        const int status =
            run_to_files(p, {"compress", "zarkin=in.txt", "zarkfile=in.zrk", "log=run.log", c.show}, env);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ENOENT) << status;
        const std::string err = text_of(p.read("zark.err"));
        if (c.said) {
            EXPECT_TRUE(err.starts_with(line)) << err;
            const std::string final = final_of(err);
            EXPECT_TRUE(e2e::names_file(final, std::string(std::strerror(ENOENT)) + ": ", tmp)) << final;
            EXPECT_EQ(err.find("run.log"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        EXPECT_EQ(p.exists("run.log"), c.existing);
        if (c.existing) {
            EXPECT_TRUE(p.read("run.log") == old);
        }
        EXPECT_FALSE(p.exists("in.zrk"));
    }
}

}  // namespace
