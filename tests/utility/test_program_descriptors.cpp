// Descriptors end to end: a name of a descriptor (/dev/fd/N,
// /proc/self/fd/N, /dev/stdin, /dev/stdout, /dev/stderr, a link to one)
// reaches only a descriptor the caller handed the run open. One the run
// opened itself (the message file, the log and the copy of its lines, the
// caller's standard error kept aside, a ZARKFILE, an input) and a standard
// one closed at the start are refused with EBADF for every file of the
// run; standard input or output that is the same file as another file of
// the run is refused (85) as its name is; a log pipe whose reader has gone
// is a log write that failed (180), not the end of the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zarkup.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

std::string text_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

struct Ended {
    int status = -1;  // exit status, -1 when the run did not end by exit
    int signal = 0;   // the signal that ended it
    std::string said; // its standard error and its log (run.log)
};

Ended ended(const Program &p, e2e::Child &child)
{
    Ended e;
    if (!child.started()) return e;
    const int status = child.wait();
    if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    e.said = text_of(p.read("zark.err"));
    if (p.exists("run.log")) e.said += text_of(p.read("run.log"));
    return e;
}

// A run in the work directory with standard input in (-1: /dev/null) and
// the descriptors given; standard output to zark.out unless placed.
Ended run_with(const Program &p, const std::vector<std::string> &args, const e2e::ChildDescriptors &fds,
               int in = -1, std::vector<std::string> env = {})
{
    e2e::Child child(e2e::ChildSpec{args, p.dir(), in, p.path("zark.out"), p.path("zark.err"), env, {}, false},
                     fds);
    return ended(p, child);
}

// The roles a name of a file plays in a run, each with what the run would
// make when it went on ("out"; the log's lines go into run.log).
struct Role {
    const char *what;
    std::function<std::vector<std::string>(const std::string &)> args;
};

std::vector<Role> roles()
{
    const std::vector<std::string> log = {"show=all", "log=run.log"};
    const auto with = [](std::vector<std::string> a, const std::vector<std::string> &more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    return {
        {"input", [=](const std::string &n) { return with({"compress", "zarkin=" + n, "zarkfile=out"}, log); }},
        {"ZARKFILE read",
         [=](const std::string &n) { return with({"decompress", "zarkfile=" + n, "zarkout=out"}, log); }},
        {"ZARKFILE written",
         [=](const std::string &n) { return with({"compress", "zarkin=in.txt", "zarkfile=" + n}, log); }},
        {"output", [=](const std::string &n) { return with({"decompress", "zarkfile=a.zrk", "zarkout=" + n}, log); }},
        {"log",
         [](const std::string &n) {
             return std::vector<std::string>{"compress", "zarkin=in.txt", "zarkfile=out", "show=all", "log=" + n};
         }},
        {"parameter file",
         [](const std::string &n) {
             return std::vector<std::string>{"compress", "zarkin=in.txt", "zarkfile=out", "show=all", "parfile=" + n};
         }},
        {"translation table",
         [=](const std::string &n) {
             return with({"compress", "zarkin=in.txt", "zarkfile=out", "translate=" + n}, log);
         }},
    };
}

// Descriptors the caller did not hand over, by every kind of name, in
// every role: 3 to 8 are the run's own (the message file, the log, the
// copy of its lines, the caller's standard error kept aside while the log
// stands in for it, the ZARKFILE or input open), or not open at all. None
// is read or written through: the run stops with EBADF naming the file,
// and makes nothing.
TEST(ProgramDescriptors, ADescriptorTheCallerDidNotHandOverIsReachedByNoName)
{
    Program p;
    p.write("in.txt", e2e::text_lines(200, 51));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    // Whatever the test process leaves open for its children is closed.
    const std::vector<int> unhanded = {3, 4, 5, 6, 7, 8};
    for (const Role &role : roles()) {
        for (int fd = 3; fd <= 8; ++fd) {
            // The kinds of name in turn: /dev/fd/N, /proc/self/fd/N, a
            // link to /dev/fd/N.
            const std::string dev = "/dev/fd/" + std::to_string(fd);
            std::string name = fd % 3 == 0 ? dev : fd % 3 == 1 ? "/proc/self/fd/" + std::to_string(fd) : "fdlink";
            std::filesystem::remove(p.path("fdlink"));
            std::filesystem::create_symlink(dev, p.path("fdlink"));
            SCOPED_TRACE(std::string(role.what) + " " + name + " -> " + dev);
            std::filesystem::remove(p.path("out"));
            std::filesystem::remove(p.path("run.log"));
            const Ended e = run_with(p, role.args(name), e2e::ChildDescriptors{{}, unhanded, -1});
            EXPECT_EQ(e.status, EBADF) << e.said;
            // The final message names the file (an input list's name with
            // its directory).
            const std::size_t at = e.said.find(">>> Bad file descriptor: ");
            EXPECT_NE(at, std::string::npos) << e.said;
            if (at != std::string::npos) {
                const std::string line = e.said.substr(at, e.said.find('\n', at) - at);
                EXPECT_TRUE(line.ends_with(name)) << line;
            }
            EXPECT_FALSE(p.exists("out"));
        }
    }
}

// A standard descriptor closed at the start is held on /dev/null; a name
// of it reaches nothing, in every role (nothing is read from /dev/null or
// written there in its stead).
TEST(ProgramDescriptors, AStandardDescriptorClosedAtTheStartIsReachedByNoName)
{
    Program p;
    p.write("in.txt", e2e::text_lines(200, 52));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    const std::vector<std::pair<std::string, int>> standard = {
        {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
    for (const Role &role : roles()) {
        for (const auto &[name, fd] : standard) {
            SCOPED_TRACE(std::string(role.what) + " " + name);
            std::filesystem::remove(p.path("out"));
            std::filesystem::remove(p.path("run.log"));
            const Ended e = run_with(p, role.args(name), e2e::ChildDescriptors{{}, {fd}, -1});
            EXPECT_EQ(e.status, EBADF) << e.said;
            EXPECT_FALSE(p.exists("out"));
        }
    }
}

// While the log stands in for standard error, descriptor 2 holds a file of
// the run (the log, or the file its lines wait in until the end): a name of
// it reaches nothing, to write (it would be the log) or to read (the log's
// lines would be read as a ZARKFILE or a translation table).
TEST(ProgramDescriptors, StandardErrorWhileTheLogStandsInIsReachedByNoName)
{
    Program p;
    p.mkdir("o");
    p.write("in.txt", e2e::text_lines(200, 58));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    // An existing log where outputs take their names from the members: its
    // lines wait in a file of the run.
    const std::vector<std::vector<std::string>> cases = {
        {"decompress", "zarkfile=a.zrk", "zarkout=/dev/stderr", "show=all", "log=run.log"},
        {"decompress", "zarkfile=/dev/stderr", "zarkout=[]", "outpath=o", "show=all", "log=run.log"},
        {"decompress", "zarkfile=a.zrk", "zarkout=[]", "outpath=o", "translate=/dev/stderr", "show=all",
         "log=run.log"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[4]);
        std::filesystem::remove(p.path("o/in.txt"));
        p.write("run.log", fiotest::bytes("an earlier run's log\n"));
        const Ended e = run_with(p, args, e2e::ChildDescriptors{{}, {3, 4, 5, 6, 7, 8}, -1});
        EXPECT_EQ(e.status, EBADF) << e.said;
        EXPECT_NE(e.said.find(">>> Bad file descriptor: /dev/stderr"), std::string::npos) << e.said;
        EXPECT_FALSE(p.exists("o/in.txt"));
    }
}

// Standard input or output that is the same file as another file of the
// run is refused as a name of that file is (85), in both directions, and
// the file stays as it was. A terminal or /dev/null on both standard
// descriptors is no one file (its reading and writing are two streams).
TEST(ProgramDescriptors, StandardInputOrOutputThatIsAnotherFileOfTheRunIsRefused)
{
    Program p;
    const Bytes text = e2e::text_lines(300, 53);
    p.write("in.txt", text);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    const Bytes zarkfile = p.read("a.zrk");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string in;      // the file on standard input ("": /dev/null)
        std::string out;     // the file standard output appends to ("": zark.out)
        std::string kept;    // the file that must stay as it was ("": any)
        int status;
    };
    const std::vector<Case> cases = {
        {"compress: standard input is the ZARKFILE", {"compress", "zarkfile=f.txt"}, "f.txt", "", "f.txt", 85},
        {"compress: standard input is the ZARKFILE by a hard link", {"compress", "zarkfile=h.txt"}, "f.txt", "",
         "f.txt", 85},
        {"compress: standard output is the input", {"compress", "zarkin=f.txt"}, "", "f.txt", "f.txt", 85},
        {"compress: standard output is the second input", {"compress", "zarkin=(in.txt,f.txt)"}, "", "f.txt", "", 85},
        {"compress: standard input and output", {"compress"}, "f.txt", "f.txt", "f.txt", 85},
        {"decompress: standard input is the output", {"decompress", "zarkout=f.zrk"}, "f.zrk", "", "f.zrk", 85},
        {"decompress: standard output is the ZARKFILE", {"decompress", "zarkfile=f.zrk"}, "", "f.zrk", "f.zrk", 85},
        {"decompress: standard output is the second ZARKFILE", {"decompress", "zarkfile=(a.zrk,f.zrk)"}, "", "f.zrk",
         "", 85},
        {"decompress: standard input and output", {"decompress"}, "f.zrk", "f.zrk", "f.zrk", 85},
        {"compress: /dev/null on both", {"compress"}, "/dev/null", "/dev/null", "", 0},
        {"decompress: other files", {"decompress", "zarkout=back.txt"}, "f.zrk", "", "f.zrk", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        p.write("f.txt", text);
        p.write("f.zrk", zarkfile);
        std::filesystem::remove(p.path("h.txt"));
        std::filesystem::create_hard_link(p.path("f.txt"), p.path("h.txt"));
        const Bytes before = c.kept.empty() ? Bytes{} : p.read(c.kept);
        const std::string in_path = c.in.empty() || c.in[0] == '/' ? c.in : p.path(c.in);
        const int in = in_path.empty() ? -1 : ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string out_path = c.out.empty() || c.out[0] == '/' ? c.out : p.path(c.out);
        const int out = out_path.empty() ? -1 : ::open(out_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        e2e::ChildDescriptors fds;
        if (out >= 0) fds.placed = {{1, out}};
        std::vector<std::string> args = c.args;
        args.push_back("show=error");
        const Ended e = run_with(p, args, fds, in);
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        EXPECT_EQ(e.status, c.status) << e.said;
        if (c.status == 85) {
            // The final message names the output: standard output, or the
            // name given.
            const std::string output = c.out.empty() ? c.args[1].substr(c.args[1].find('=') + 1) : "(stdout)";
            EXPECT_NE(e.said.find(">>> The output file is a file this run reads: " + output + "\n"), std::string::npos)
                << e.said;
        }
        if (!c.kept.empty()) {
            EXPECT_TRUE(p.read(c.kept) == before);
        }
    }
}

// Standard output closed at the start takes no output, whatever its size:
// the run stops before writing (EBADF) for a few text lines as for many
// more than a buffer holds, and for a ZARKFILE.
TEST(ProgramDescriptors, ClosedStandardOutputIsRefusedForAnySize)
{
    Program p;
    p.write("small.txt", e2e::text_lines(3, 54));
    p.write("large.txt", e2e::text_lines(20000, 55));
    for (const char *name : {"small", "large"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(name) + ".txt";
        const std::string zrk = std::string(name) + ".zrk";
        ASSERT_EQ(p.run({"compress", "zarkin=" + p.path(in), "zarkfile=" + p.path(zrk), "show=none"}).status, 0);
        for (const std::string &format : {std::string("stream"), std::string("variable")}) {
            SCOPED_TRACE(format);
            const Ended e = run_with(p, {"decompress", "zarkfile=" + zrk, "outrecformat=" + format, "show=error"},
                                     e2e::ChildDescriptors{{}, {1}, -1});
            EXPECT_EQ(e.status, EBADF) << e.said;
            EXPECT_NE(e.said.find(">>> Bad file descriptor: (stdout)"), std::string::npos) << e.said;
        }
        const Ended e = run_with(p, {"compress", "zarkin=" + in, "show=error"}, e2e::ChildDescriptors{{}, {1}, -1});
        EXPECT_EQ(e.status, EBADF) << e.said;
        EXPECT_NE(e.said.find(">>> Bad file descriptor: (stdout)"), std::string::npos) << e.said;
    }
}

// A log pipe whose reader has gone - a pipe whose read end was closed
// before the run, named /dev/fd/3 or /dev/stderr (standard error itself),
// a FIFO whose reader quits after the run's first line - is a log write
// that failed: the run ends with 180 and its output is written whole,
// instead of the run ending by SIGPIPE. The log's lines are kept in the
// temporary directory under the name a line on standard error gives; where
// that line cannot reach standard error (it is the pipe), no copy is kept,
// as nothing could name it.
TEST(ProgramDescriptors, ALogPipeWhoseReaderQuitsIsALogThatFailed)
{
    Program p;
    p.mkdir("tmp");
    const Bytes text = e2e::text_lines(3000, 56);
    p.write("in.txt", text);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    ASSERT_EQ(::mkfifo(p.path("log.fifo").c_str(), 0600), 0);
    const std::vector<std::string> run = {"decompress", "zarkfile=a.zrk", "zarkout=back.txt", "show=all"};
    enum class Log { Descriptor, StandardError, Fifo };
    for (const Log log : {Log::Descriptor, Log::StandardError, Log::Fifo}) {
        SCOPED_TRACE(log == Log::Descriptor      ? "a pipe whose reader has gone"
                     : log == Log::StandardError ? "standard error a pipe whose reader has gone"
                                                 : "a FIFO whose reader quits");
        std::filesystem::remove(p.path("back.txt"));
        std::vector<std::string> args = run;
        std::vector<std::string> env = {"TMPDIR=" + p.path("tmp")};
        Ended e;
        if (log != Log::Fifo) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[0]);
            const int fd = log == Log::Descriptor ? 3 : STDERR_FILENO;
            args.push_back(log == Log::Descriptor ? "log=/dev/fd/3" : "log=/dev/stderr");
            e = run_with(p, args, e2e::ChildDescriptors{{{fd, ends[1]}}, {}, -1}, -1, env);
            ::close(ends[1]);
        } else {
            const int reader = ::open(p.path("log.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            args.push_back("log=log.fifo");
            env = e2e::file_faults(p.path("log.fifo"), {"TMPDIR=" + p.path("tmp"), "ZK_FAULT_AT=2",
                                              "ZK_FAULT_SIGNAL=" + std::to_string(SIGSTOP)});
            e2e::Child child(
                e2e::ChildSpec{args, p.dir(), -1, p.path("zark.out"), p.path("zark.err"), env, {}, false});
            ASSERT_TRUE(child.started());
            // Stopped before its second line: the reader has its first and
            // quits.
            ASSERT_TRUE(e2e::stopped(child));
            char buf[4096];
            EXPECT_GT(::read(reader, buf, sizeof buf), 0);
            ::close(reader);
            child.signal(SIGCONT);
            e = ended(p, child);
        }
        EXPECT_EQ(e.signal, 0);
        EXPECT_EQ(e.status, ztest::exit_status(ZK_RC_LOG_KEPT)) << e.said;
        EXPECT_TRUE(p.read("back.txt") == text);
        if (log == Log::StandardError) {
            EXPECT_TRUE(std::filesystem::is_empty(p.path("tmp")));
            continue;
        }
        // The line that names the log, the system's error and the copy.
        const std::string said =
            "Log " + args.back().substr(4) + " not written whole (Broken pipe): all its lines are kept as ";
        const std::size_t at = e.said.find(said);
        if (at == std::string::npos) {
            ADD_FAILURE() << e.said;
            continue;
        }
        const std::string kept = e.said.substr(at + said.size(), e.said.find('\n', at) - at - said.size());
        EXPECT_EQ(kept.rfind(p.path("tmp") + "/", 0), 0u) << kept;
        EXPECT_NE(text_of(fiotest::read_file(kept)).find("Decompression"), std::string::npos);
        std::filesystem::remove(kept);
        EXPECT_TRUE(std::filesystem::is_empty(p.path("tmp")));
    }
}

// zarkup in a program: the program's own descriptors open when it calls
// are its to name; a descriptor it closed before the call is not, though
// the run opens a file of its own there (the message file takes the lowest
// free number): a name of it is refused, not read.
TEST(ProgramDescriptors, ZarkupReachesTheDescriptorsItsCallerHasOpen)
{
    Program p;
    const Bytes text = e2e::text_lines(300, 57);
    p.write("in.txt", text);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const auto call = [&](const std::string &params) {
            UtilityControl *work = nullptr;
            int32_t rc = -99;
            const auto len = static_cast<int32_t>(params.size());
            zarkup(&work, &rc, params.data(), &len);
            return rc;
        };
        const int fd = ::open(p.path("in.txt").c_str(), O_RDONLY);
        const std::string named = "/dev/fd/" + std::to_string(fd);
        const int32_t open_rc = call("compress,zarkin=" + named + ",zarkfile=" + p.path("a.zrk") + ",show=none");
        ::close(fd);
        const int32_t closed_rc = call("compress,zarkin=" + named + ",zarkfile=" + p.path("b.zrk") + ",show=error");
        const bool ok = open_rc == 0 && (closed_rc & 0xFFFF) == EBADF && ::access(p.path("b.zrk").c_str(), F_OK) != 0;
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(
        p.run({"decompress", "zarkfile=" + p.path("a.zrk"), "zarkout=" + p.path("back.txt"), "show=none"}).status, 0);
    EXPECT_TRUE(p.read("back.txt") == text);
}

// A name of a descriptor is the descriptor the system reaches by it, in
// every role: one that is not open is refused (EBADF) before any pattern
// is looked for (an input or ZARKFILE element is no pattern that finds
// nothing there); "/dev/fd/03" reaches no descriptor (the system writes no
// leading zero), so the caller's descriptor 3 is neither read nor written
// through it; a descriptor open for reading and writing serves a file to
// read as one to write.
TEST(ProgramDescriptors, ADescriptorNameIsTheDescriptorTheSystemReaches)
{
    Program p;
    const Bytes text = e2e::text_lines(300, 59);
    p.write("in.txt", text);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    for (const Role &role : roles()) {
        SCOPED_TRACE(role.what);
        // Not open: refused, naming it, in every role.
        std::filesystem::remove(p.path("out"));
        std::filesystem::remove(p.path("run.log"));
        Ended e = run_with(p, role.args("/dev/fd/20"), e2e::ChildDescriptors{{}, {20}, -1});
        EXPECT_EQ(e.status, EBADF) << e.said;
        EXPECT_NE(e.said.find(">>> Bad file descriptor: /dev/fd/20"), std::string::npos) << e.said;
        EXPECT_FALSE(p.exists("out"));
        // A leading zero: no descriptor (not found), the file on the
        // caller's descriptor 3 neither read nor written.
        p.write("three.txt", text);
        std::filesystem::remove(p.path("run.log"));
        const int fd = ::open(p.path("three.txt").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        e = run_with(p, role.args("/dev/fd/03"), e2e::ChildDescriptors{{{3, fd}}, {}, -1});
        ::close(fd);
        EXPECT_TRUE(e.status == 31 || e.status == ENOENT) << e.status << e.said;
        EXPECT_NE(e.said.find(": /dev/fd/03\n"), std::string::npos) << e.said;
        EXPECT_TRUE(p.read("three.txt") == text);
        EXPECT_FALSE(p.exists("out"));
    }
    // Open for reading and writing: read as an input, a ZARKFILE, a
    // parameter file and a translation table; written as an output.
    Bytes table(256);
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    p.write("tab", table);
    p.write("pf", fiotest::bytes("recformat=variable\n"));
    p.write("empty.txt", {});
    struct Both {
        const char *what;
        std::string file;  // on descriptor 3
        std::vector<std::string> args;
        std::string made;  // compared with the input text
    };
    const std::vector<Both> cases = {
        {"input", "in.txt", {"compress", "zarkin=/dev/fd/3", "zarkfile=out.zrk"}, ""},
        {"ZARKFILE read", "a.zrk", {"decompress", "zarkfile=/dev/fd/3", "zarkout=back.txt"}, "back.txt"},
        {"parameter file", "pf", {"compress", "zarkin=in.txt", "zarkfile=out.zrk", "parfile=/dev/fd/3"}, ""},
        {"translation table", "tab", {"compress", "zarkin=in.txt", "zarkfile=out.zrk", "translate=/dev/fd/3"}, ""},
        {"output", "empty.txt", {"decompress", "zarkfile=a.zrk", "zarkout=/dev/fd/3"}, "empty.txt"},
    };
    for (const Both &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(p.path("out.zrk"));
        const int fd = ::open(p.path(c.file).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<std::string> args = c.args;
        args.push_back("show=error");
        const Ended e = run_with(p, args, e2e::ChildDescriptors{{{3, fd}}, {}, -1});
        ::close(fd);
        EXPECT_EQ(e.status, 0) << e.said;
        if (!c.made.empty()) {
            EXPECT_TRUE(p.read(c.made) == text);
        } else {
            std::filesystem::remove(p.path("back.txt"));
            EXPECT_EQ(p.run({"decompress", "zarkfile=" + p.path("out.zrk"), "zarkout=" + p.path("back.txt"),
                             "show=none"})
                          .status,
                      0);
            EXPECT_TRUE(p.exists("back.txt") && p.read("back.txt") == text);
        }
    }
}

}  // namespace
