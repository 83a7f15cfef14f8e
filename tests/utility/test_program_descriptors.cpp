// Descriptors end to end: a log pipe whose reader has gone is a log write
// that failed (180), not the end of the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// The environment that preloads the fault wrapper for the file at path.
std::vector<std::string> faults(const std::string &path, std::vector<std::string> more)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    const char *shlib = std::getenv("ZARK_TEST_SHLIB");
    const char *asan = std::getenv("ASAN_OPTIONS");
    more.push_back("ZK_FAULT_FILE=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    more.push_back(std::string("LD_PRELOAD=") + (shlib != nullptr ? shlib : ".") + "/zkfault.so");
    more.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    return more;
}

// The run stopped by a signal it raised itself: true once it is.
bool stopped(e2e::Child &child)
{
    int status = 0;
    pid_t got = -1;
    while ((got = ::waitpid(child.pid(), &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    return got == child.pid() && WIFSTOPPED(status);
}

// A log pipe whose reader has gone - a pipe whose read end was closed
// before the run, a FIFO whose reader quits after the run's first line -
// is a log write that failed: the run ends with 180, the log's lines kept
// in the temporary directory, and its output written whole, instead of the
// run ending by SIGPIPE with nothing written.
TEST(ProgramDescriptors, ALogPipeWhoseReaderQuitsIsALogThatFailed)
{
    Program p;
    p.mkdir("tmp");
    const Bytes text = e2e::text_lines(3000, 56);
    p.write("in.txt", text);
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("in.txt"), "zarkfile=" + p.path("a.zrk"), "show=none"}).status, 0);
    ASSERT_EQ(::mkfifo(p.path("log.fifo").c_str(), 0600), 0);
    const std::vector<std::string> run = {"decompress", "zarkfile=a.zrk", "zarkout=back.txt", "show=all"};
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO whose reader quits" : "a pipe whose reader has gone");
        std::filesystem::remove(p.path("back.txt"));
        std::vector<std::string> args = run;
        std::vector<std::string> env = {"TMPDIR=" + p.path("tmp")};
        Ended e;
        if (!fifo) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[0]);
            args.push_back("log=/dev/fd/3");
            e = run_with(p, args, e2e::ChildDescriptors{{{3, ends[1]}}, {}, -1}, -1, env);
            ::close(ends[1]);
        } else {
            const int reader = ::open(p.path("log.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            args.push_back("log=log.fifo");
            env = faults(p.path("log.fifo"), {"TMPDIR=" + p.path("tmp"), "ZK_FAULT_AT=2",
                                              "ZK_FAULT_SIGNAL=" + std::to_string(SIGSTOP)});
            e2e::Child child(
                e2e::ChildSpec{args, p.dir(), -1, p.path("zark.out"), p.path("zark.err"), env, {}, false});
            ASSERT_TRUE(child.started());
            // Stopped before its second line: the reader has its first and
            // quits.
            ASSERT_TRUE(stopped(child));
            char buf[4096];
            EXPECT_GT(::read(reader, buf, sizeof buf), 0);
            ::close(reader);
            child.signal(SIGCONT);
            e = ended(p, child);
        }
        EXPECT_EQ(e.signal, 0);
        EXPECT_EQ(e.status, ztest::exit_status(ZK_RC_LOG_KEPT)) << e.said;
        EXPECT_TRUE(p.read("back.txt") == text);
        const std::string said = "Its whole new content is kept as ";
        const std::size_t at = e.said.find(said);
        if (at == std::string::npos) {
            ADD_FAILURE() << e.said;
            continue;
        }
        const std::string kept = e.said.substr(at + said.size(), e.said.find('\n', at) - at - said.size());
        EXPECT_EQ(kept.rfind(p.path("tmp") + "/", 0), 0u) << kept;
        EXPECT_NE(text_of(fiotest::read_file(kept)).find("Decompression"), std::string::npos);
        std::filesystem::remove(kept);
    }
}

}  // namespace
