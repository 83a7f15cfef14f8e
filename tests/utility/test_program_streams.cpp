// The process's own descriptors, end to end: a name that opens a file
// already open on one of them (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N) is written through that descriptor as it was opened,
// for zarkout=, zarkfile= and log= (an append stays an append: what the
// file held stays); compressed data reaches no terminal, whatever name
// opens it; standard descriptors closed when the run starts are held, so
// no file the run opens takes their place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zarkup.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

std::string text_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

bool starts_with(const Bytes &b, const Bytes &prefix)
{
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

// A run with chosen descriptors; its exit status (-1 when it did not end
// by exit).
int run_with(const Program &p, const std::vector<std::string> &args, const e2e::ChildDescriptors &fds,
             std::vector<std::string> env = {})
{
    e2e::Child child(e2e::ChildSpec{args, p.dir(), -1, p.path("zark.out"), p.path("zark.err"), env, {}, false},
                     fds);
    if (!child.started()) return -1;
    const int status = child.wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file opened for appending, as the shell's >> opens it.
int append_to(const std::string &path)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// What a run wrote through a descriptor onto a file that held old: the old
// bytes first, then the run's. Each case names the descriptor the shell
// opened for appending (1, 2 or 3) and what the run writes through it.
TEST(ProgramStreams, AnAppendThroughADescriptorNameStaysAnAppend)
{
    Program p;
    p.mkdir("o");
    p.write("in.txt", e2e::text_lines(2000, 41));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    struct Case {
        const char *what;
        int fd;  // the run's descriptor on the file
        std::vector<std::string> args;
        enum { Restored, Zarkfile, Log } wrote;
    };
    const std::vector<Case> cases = {
        {"zarkout=/dev/stdout", 1, {"decompress", "zarkfile=a.zrk", "zarkout=/dev/stdout", "show=none"}, Case::Restored},
        {"zarkout=/dev/fd/3", 3, {"decompress", "zarkfile=a.zrk", "zarkout=/dev/fd/3", "show=none"}, Case::Restored},
        {"zarkout=/proc/self/fd/3", 3, {"decompress", "zarkfile=a.zrk", "zarkout=/proc/self/fd/3", "show=none"},
         Case::Restored},
        {"zarkfile=/dev/stdout", 1, {"compress", "zarkin=in.txt", "zarkfile=/dev/stdout", "show=none"}, Case::Zarkfile},
        {"zarkfile=/dev/fd/3", 3, {"compress", "zarkin=in.txt", "zarkfile=/dev/fd/3", "show=none"}, Case::Zarkfile},
        {"log=/dev/stdout", 1, {"compress", "zarkin=in.txt", "zarkfile=z.zrk", "show=all", "log=/dev/stdout"}, Case::Log},
        {"log=/dev/stderr", 2, {"compress", "zarkin=in.txt", "zarkfile=z.zrk", "show=all", "log=/dev/stderr"}, Case::Log},
        {"log=/dev/fd/3", 3, {"compress", "zarkin=in.txt", "zarkfile=z.zrk", "show=all", "log=/dev/fd/3"}, Case::Log},
        // Outputs named by the members: the log's lines wait, and then go
        // through the descriptor all the same.
        {"log=/dev/stdout, lines waiting",
         1,
         {"decompress", "zarkfile=a.zrk", "zarkout=[]", "outpath=o", "show=all", "log=/dev/stdout"},
         Case::Log},
    };
    const Bytes old = fiotest::bytes("what the file held before the run\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(p.path("o/in.txt"));
        p.write("target", old);
        struct stat before {};
        ASSERT_EQ(::stat(p.path("target").c_str(), &before), 0);
        const int fd = append_to(p.path("target"));
        ASSERT_GE(fd, 0);
        const int status = run_with(p, c.args, e2e::ChildDescriptors{{{c.fd, fd}}, {}, -1});
        ::close(fd);
        EXPECT_EQ(status, 0) << text_of(p.read("zark.err"));
        const Bytes got = p.read("target");
        struct stat after {};
        ASSERT_EQ(::stat(p.path("target").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        ASSERT_TRUE(starts_with(got, old)) << text_of(got).substr(0, 200);
        const Bytes added(got.begin() + static_cast<long>(old.size()), got.end());
        switch (c.wrote) {
        case Case::Restored: EXPECT_TRUE(added == p.read("in.txt")); break;
        case Case::Zarkfile:
            p.write("added.zrk", added);
            ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("added.zrk"), "zarkout=" + p.path("back.txt"),
                             "show=none"})
                          .status,
                      0);
            EXPECT_TRUE(p.read("back.txt") == p.read("in.txt"));
            break;
        case Case::Log: EXPECT_NE(text_of(added).find("Records"), std::string::npos) << text_of(added); break;
        }
    }
}

// A descriptor the shell opened for reading only is not written through:
// the run stops (EBADF) and the file stays as it was.
TEST(ProgramStreams, ADescriptorOpenForReadingIsNotWritten)
{
    Program p;
    p.write("in.txt", e2e::text_lines(200, 42));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    const Bytes old = fiotest::bytes("read only\n");
    for (const std::string &arg : {std::string("zarkout=/dev/fd/3"), std::string("log=/dev/fd/3")}) {
        SCOPED_TRACE(arg);
        p.write("target", old);
        const int fd = ::open(p.path("target").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const int status =
            run_with(p, {"decompress", "zarkfile=a.zrk", arg, "show=error"}, e2e::ChildDescriptors{{{3, fd}}, {}, -1});
        ::close(fd);
        EXPECT_EQ(status, EBADF) << text_of(p.read("zark.err"));
        EXPECT_TRUE(p.read("target") == old);
    }
}

// A pseudo-terminal for a run: the master end the test keeps, the name of
// the other end and a descriptor of it.
class Terminal {
public:
    Terminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname(master_) == nullptr)
            return;
        name_ = ::ptsname(master_);
        slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Terminal()
    {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool usable() const { return slave_ >= 0; }
    const std::string &name() const { return name_; }
    int slave() const { return slave_; }

    // The bytes that reached the terminal so far.
    std::size_t drained() const
    {
        std::size_t n = 0;
        char buf[4096];
        for (ssize_t got; (got = ::read(master_, buf, sizeof buf)) > 0;) n += static_cast<std::size_t>(got);
        return n;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// Compressed data is not written to a terminal whatever name opens it:
// standard output on a terminal named as /dev/stdout, the terminal by its
// own name, the controlling terminal as /dev/tty: 213 of the ZARKFILE,
// and nothing reaches the terminal. cx7 neither: its lines carry the
// input's bytes as they are (here an escape sequence that sets the
// terminal's title).
TEST(ProgramStreams, CompressedDataReachesNoTerminalByAnyName)
{
    const Terminal t;
    if (!t.usable()) GTEST_SKIP() << "no terminal to be had";
    Program p;
    p.write("in.txt", e2e::text_lines(300, 43));
    // Small enough for the terminal's buffer, which no one reads meanwhile.
    p.write("small.txt", fiotest::bytes("title \033]0;PWNED\007 end\n"));
    struct Case {
        const char *what;
        std::string zarkfile;
        e2e::ChildDescriptors fds;
    };
    const std::vector<Case> cases = {
        {"/dev/stdout on a terminal", "/dev/stdout", {{{1, t.slave()}}, {}, -1}},
        {"the terminal by its name", t.name(), {}},
        {"/dev/tty", "/dev/tty", {{}, {}, t.slave()}},
        {"/dev/fd/3 on a terminal", "/dev/fd/3", {{{3, t.slave()}}, {}, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)t.drained();
        const int status = run_with(p, {"compress", "zarkin=in.txt", "zarkfile=" + c.zarkfile, "show=error"}, c.fds);
        EXPECT_EQ(status, ZK_RC_TERMINAL & 0xFF) << text_of(p.read("zark.err"));
        EXPECT_NE(text_of(p.read("zark.err")).find("not written to a terminal"), std::string::npos);
        EXPECT_EQ(t.drained(), 0u);
        const int cx7 =
            run_with(p, {"compress", "zarkin=small.txt", "zarkfile=" + c.zarkfile, "mode=cx7", "show=error"}, c.fds);
        EXPECT_EQ(cx7, ZK_RC_TERMINAL & 0xFF) << text_of(p.read("zark.err"));
        EXPECT_EQ(t.drained(), 0u);
    }
}

// A run started with standard input, output or error closed: the files it
// opens never take their place. Standard input and output then fail as on
// a closed descriptor (nothing else is read or written in their stead), and
// messages never reach the log file through another file.
TEST(ProgramStreams, AStandardDescriptorClosedAtTheStartIsHeld)
{
    Program p;
    p.write("in.txt", e2e::text_lines(300, 44));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    const Bytes restored = p.read("in.txt");

    // Standard input closed: the input is not the message file (or any
    // other file the run opens); the ZARKFILE is not made.
    std::filesystem::remove(p.path("z.zrk"));
    EXPECT_EQ(run_with(p, {"compress", "zarkfile=z.zrk", "show=all", "log=run0.log"}, {{}, {0}, -1}), EBADF);
    EXPECT_FALSE(p.exists("z.zrk"));
    EXPECT_NE(text_of(p.read("run0.log")).find("Compression"), std::string::npos);

    // Standard output closed: the restored records go nowhere else (not
    // into the log).
    EXPECT_NE(run_with(p, {"decompress", "zarkfile=a.zrk", "show=none", "log=run1.log"}, {{}, {1}, -1}), 0);
    EXPECT_EQ(text_of(p.read("run1.log")).find(text_of(restored).substr(0, 40)), std::string::npos);

    // Standard error closed: the log holds the run's lines, and nothing of
    // the message file.
    EXPECT_EQ(run_with(p, {"compress", "zarkin=in.txt", "zarkfile=z2.zrk", "show=all", "log=run2.log"}, {{}, {2}, -1}),
              0);
    const Bytes log = p.read("run2.log");
    EXPECT_NE(text_of(log).find("Compression"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), 0), 0);
    EXPECT_EQ(text_of(log).find("Meldung"), std::string::npos);
}

// A name of a descriptor that is not open for reading - standard input
// closed at the start (held on /dev/null, which an open of the name would
// read as empty), or a descriptor the shell opened for writing only - is
// not read: the run stops (EBADF) naming it, before its output is made.
TEST(ProgramStreams, ADescriptorNotOpenForReadingIsNotRead)
{
    Program p;
    p.write("in.txt", e2e::text_lines(200, 45));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    struct Case {
        std::string name;
        bool compress;
        bool written_only;  // descriptor 3 open for writing on a file
    };
    const std::vector<Case> cases = {
        {"/dev/stdin", true, false},  {"/dev/fd/0", true, false},  {"/proc/self/fd/0", true, false},
        {"/dev/stdin", false, false}, {"/dev/fd/3", true, true},   {"/dev/fd/3", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + (c.compress ? " compress" : " decompress"));
        std::filesystem::remove(p.path("out"));
        // The file behind descriptor 3 holds what the run could read.
        p.write("target", c.compress ? p.read("in.txt") : p.read("a.zrk"));
        const int fd = ::open(p.path("target").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        e2e::ChildDescriptors fds;
        if (c.written_only) fds.placed = {{3, fd}};
        else fds.closed = {0};
        const std::vector<std::string> args =
            c.compress ? std::vector<std::string>{"compress", "zarkin=" + c.name, "zarkfile=out", "show=error"}
                       : std::vector<std::string>{"decompress", "zarkfile=" + c.name, "zarkout=out", "show=error"};
        const int status = run_with(p, args, fds);
        ::close(fd);
        const std::string err = text_of(p.read("zark.err"));
        EXPECT_EQ(status, EBADF) << err;
        EXPECT_NE(err.find(">>> Bad file descriptor: " + c.name), std::string::npos) << err;
        EXPECT_FALSE(p.exists("out"));
    }
}

// The state letter of a process (R running, S sleeping, Z ended), '?' when
// it cannot be read.
char run_state(pid_t pid)
{
    const std::string stat = text_of(fiotest::read_file("/proc/" + std::to_string(pid) + "/stat"));
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Standard input a pipe the shell left non-blocking: a read that finds the
// pipe empty waits for what follows, as on any pipe, instead of taking the
// input as ending there (a ZARKFILE "damaged", 13) or failing (EAGAIN).
TEST(ProgramStreams, ANonBlockingStandardInputIsWaitedFor)
{
    Program p;
    p.write("in.txt", e2e::text_lines(3000, 46));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compress" : "decompress");
        const Bytes given = p.read(compress ? "in.txt" : "a.zrk");
        std::filesystem::remove(p.path("out"));
        e2e::InputPipe in;
        const int flags = ::fcntl(in.read_end(), F_GETFL);
        ASSERT_EQ(::fcntl(in.read_end(), F_SETFL, flags | O_NONBLOCK), 0);
        const std::vector<std::string> args =
            compress ? std::vector<std::string>{"compress", "zarkfile=out", "show=error"}
                     : std::vector<std::string>{"decompress", "zarkout=out", "show=error"};
        e2e::Child run(e2e::ChildSpec{args, p.dir(), in.read_end(), p.path("zark.out"), p.path("zark.err"), {}, {},
                                      false});
        ASSERT_TRUE(run.started());
        in.close_read();
        // Half a line: the pipe ends nowhere near a record's end.
        const std::size_t half = given.size() / 2 + 3;
        ASSERT_TRUE(in.put(given.data(), half));
        // Its first half read, the run finds the pipe empty: it waits there
        // (sleeping) or, as it did, ends.
        EXPECT_TRUE(e2e::eventually([&] {
            int held = 0;
            return ::ioctl(in.write_end(), FIONREAD, &held) == 0 && held == 0 && run_state(run.pid()) != 'R';
        }));
        EXPECT_TRUE(in.put(given.data() + half, given.size() - half));
        in.close_write();
        const int status = run.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << text_of(p.read("zark.err"));
        if (!compress) {
            EXPECT_TRUE(p.read("out") == p.read("in.txt"));
            continue;
        }
        ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("out"), "zarkout=" + p.path("back.txt"), "show=none"})
                      .status,
                  0);
        EXPECT_TRUE(p.read("back.txt") == p.read("in.txt"));
    }
}

// A run whose descriptor fd (1 or 2) is a small pipe left non-blocking,
// with a slow reader: the pipe is full before its first read (the run then
// waits there, sleeping, or, as it did, has ended), then read to its end.
// Full: no room for one more line (a write of up to 4 KiB into a pipe is
// all or nothing).
// What came through into got, the run's wait status into status.
void through_full_pipe(const Program &p, const std::vector<std::string> &args, int fd, Bytes &got, int &status)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int flags = ::fcntl(fds[1], F_GETFL);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK), 0);
    const int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    e2e::ChildDescriptors placed;
    placed.placed = {{fd, fds[1]}};
    e2e::Child run(e2e::ChildSpec{args, p.dir(), -1, p.path("zark.out"), p.path("zark.err"), {}, {}, false}, placed);
    ::close(fds[1]);
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(e2e::eventually([&] {
        int held = 0;
        return ::ioctl(fds[0], FIONREAD, &held) == 0 && held > capacity - 256 && run_state(run.pid()) != 'R';
    }));
    got.clear();
    uint8_t chunk[8192];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        got.insert(got.end(), chunk, chunk + n);
    }
    ::close(fds[0]);
    status = run.wait();
}

// Standard output a pipe left non-blocking, whose reader is slow: a write
// that finds the pipe full waits until it has room, as on any pipe, for
// compressed data and restored records alike, written to standard output
// or through a name of that descriptor, instead of failing part-way
// (EAGAIN, or 99 for text lines) with what the pipe took.
TEST(ProgramStreams, ANonBlockingStandardOutputIsWaitedFor)
{
    Program p;
    p.write("in.txt", e2e::text_lines(3000, 47));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    struct Case {
        bool compress;
        const char *named;  // the output named by the descriptor, or none
    };
    const Case cases[] = {{false, ""}, {true, ""}, {false, "zarkout=/dev/stdout"}, {true, "zarkfile=/dev/fd/1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.compress ? "compress " : "decompress ") + c.named);
        std::vector<std::string> args =
            c.compress ? std::vector<std::string>{"compress", "zarkin=" + p.path("in.txt"), "show=error"}
                       : std::vector<std::string>{"decompress", "zarkfile=" + p.path("a.zrk"), "show=error"};
        if (*c.named != '\0') args.emplace_back(c.named);
        Bytes got;
        int status = -1;
        ASSERT_NO_FATAL_FAILURE(through_full_pipe(p, args, 1, got, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << text_of(p.read("zark.err"));
        if (!c.compress) {
            EXPECT_TRUE(got == p.read("in.txt"));
            continue;
        }
        ASSERT_GT(got.size(), 4096u);
        p.write("b.zrk", got);
        ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("b.zrk"), "zarkout=" + p.path("back.txt"), "show=none"})
                      .status,
                  0);
        EXPECT_TRUE(p.read("back.txt") == p.read("in.txt"));
    }
}

// The lines of a run's messages, but those that tell the time.
std::string timeless(const std::string &text)
{
    std::string kept;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(from, end - from);
        if (line.find("Run of ") == std::string::npos && line.find("Elapsed time") == std::string::npos) kept += line;
        from = end;
    }
    return kept;
}

// Standard error a pipe left non-blocking, whose reader is slow: every
// message of a run (shown as it goes, or written through the log named by
// the descriptor) and every line of a listing reach it, as they reach a
// file, instead of what the pipe took before it was full, with exit 0.
TEST(ProgramStreams, ANonBlockingStandardErrorIsWaitedFor)
{
    Program p;
    // A run of many members says much more than the pipe holds.
    for (int i = 0; i < 300; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'm');
        name += ".txt";
        p.write(name, fiotest::bytes("member\n"));
    }
    const std::vector<std::vector<std::string>> cases = {
        {"compress", "zarkin=" + p.path("m*.txt"), "zarkfile=" + p.path("a.zrk"), "show=all"},
        {"compress", "zarkin=" + p.path("m*.txt"), "zarkfile=" + p.path("b.zrk"), "show=all", "log=/dev/stderr"},
        {"-list=ascii_ebcdic,ebcdic_ascii"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 4 ? " " + args.back() : ""));
        Bytes got;
        int status = -1;
        ASSERT_NO_FATAL_FAILURE(through_full_pipe(p, args, 2, got, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_GT(got.size(), 4096u) << text_of(got);
        const e2e::Result to_file = p.run(args);
        ASSERT_EQ(to_file.status, 0);
        EXPECT_EQ(timeless(text_of(got)), timeless(to_file.err));
    }
}

// zarkup in a process that closed descriptor 2: the log of the run is
// whole, and afterwards descriptor 2 is closed again (the caller's process
// as it was).
TEST(ProgramStreams, ZarkupHoldsAClosedDescriptorOnlyWhileItRuns)
{
    Program p;
    p.write("in.txt", e2e::text_lines(300, 45));
    const std::string params = "compress,zarkin=" + p.path("in.txt") + ",zarkfile=" + p.path("z.zrk") +
                               ",show=all,log=" + p.path("run.log");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(STDERR_FILENO);
        UtilityControl *work = nullptr;
        int32_t rc = -99;
        const auto len = static_cast<int32_t>(params.size());
        zarkup(&work, &rc, params.data(), &len);
        const bool closed_again = ::fcntl(STDERR_FILENO, F_GETFD) < 0 && errno == EBADF;
        ::_exit(rc == 0 && closed_again ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Bytes log = p.read("run.log");
    EXPECT_NE(text_of(log).find("Compression"), std::string::npos) << text_of(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), 0), 0);
}

}  // namespace
