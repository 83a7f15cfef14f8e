// A run of zark ended by a signal, end to end: SIGINT, SIGTERM, SIGHUP
// and SIGPIPE during a compression or a decompression, and SIGXFSZ from
// the file-size limit, remove the run's temporary file and end the program
// with that signal; the file the run was replacing stays as it was. A
// signal the caller ignores stays ignored, and a handler a program that
// calls zarkup installed stays in force during the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zarkup.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

// The test process ignores SIGPIPE while it lives (a run that ends early
// must not end the test with it); the runs start with the default action.
class NoSigpipe {
public:
    NoSigpipe() { old_ = ::signal(SIGPIPE, SIG_IGN); }
    ~NoSigpipe() { ::signal(SIGPIPE, old_); }
    NoSigpipe(const NoSigpipe &) = delete;
    NoSigpipe &operator=(const NoSigpipe &) = delete;

private:
    sighandler_t old_ = SIG_DFL;
};

struct Direction {
    const char *what;
    std::vector<std::string> args;  // the file written is d/<target>
    std::string target;
};

TEST(ProgramInterrupt, ASignalRemovesTheTemporaryFileAndEndsTheRunWithIt)
{
    const NoSigpipe no_sigpipe;
    Program p;
    p.write("big.txt", e2e::text_lines(60000, 17));
    ASSERT_EQ(p.run({"compress", "zarkin=" + p.path("big.txt"), "zarkfile=" + p.path("big.zrk"), "show=none"}).status,
              0);
    const Bytes text = p.read("big.txt");
    const Bytes zarkfile = p.read("big.zrk");
    const Bytes old = fiotest::bytes("an existing file, not to be lost\n");
    const std::vector<Direction> directions = {
        {"compression", {"compress", "zarkfile=" + p.path("d/z.zrk"), "show=none"}, "z.zrk"},
        {"decompression", {"decompress", "zarkout=" + p.path("d/out.txt"), "show=none"}, "out.txt"},
    };
    for (const Direction &d : directions) {
        // Half of the data through the pipe: the run is busy with its file
        // and waits for more when the signal comes.
        const Bytes &data = d.target == "z.zrk" ? text : zarkfile;
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            SCOPED_TRACE(std::string(d.what) + ", signal " + std::to_string(sig));
            std::filesystem::remove_all(p.path("d"));
            p.mkdir("d");
            p.write("d/" + d.target, old);
            struct stat before {};
            ASSERT_EQ(::stat(p.path("d/" + d.target).c_str(), &before), 0);
            e2e::InputPipe in;
            e2e::ChildSpec spec{d.args, p.dir(), in.read_end(), p.path("zark.out"), p.path("zark.err"), {}, {}, false};
            e2e::Child run(spec);
            ASSERT_TRUE(run.started());
            in.close_read();
            ASSERT_TRUE(in.put(data.data(), data.size() / 2));
            ASSERT_TRUE(e2e::eventually([&] { return !e2e::temporary_files(p.path("d")).empty(); }));
            run.signal(sig);
            const int status = run.wait();
            in.close_write();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            EXPECT_TRUE(e2e::temporary_files(p.path("d")).empty());
            EXPECT_TRUE(p.read("d/" + d.target) == old);
            struct stat after {};
            ASSERT_EQ(::stat(p.path("d/" + d.target).c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
    }
}

// A signal the caller ignores (nohup, a background job) is left ignored:
// the run goes on and completes.
TEST(ProgramInterrupt, AnIgnoredSignalStaysIgnored)
{
    const NoSigpipe no_sigpipe;
    Program p;
    p.mkdir("d");
    const Bytes text = e2e::text_lines(20000, 18);
    e2e::InputPipe in;
    e2e::ChildSpec spec{{"compress", "zarkfile=" + p.path("d/z.zrk"), "show=none"},
                        p.dir(),
                        in.read_end(),
                        p.path("zark.out"),
                        p.path("zark.err"),
                        {},
                        {SIGHUP},
                        false};
    e2e::Child run(spec);
    ASSERT_TRUE(run.started());
    in.close_read();
    ASSERT_TRUE(in.put(text.data(), text.size() / 2));
    ASSERT_TRUE(e2e::eventually([&] { return !e2e::temporary_files(p.path("d")).empty(); }));
    run.signal(SIGHUP);
    ASSERT_TRUE(in.put(text.data() + text.size() / 2, text.size() - text.size() / 2));
    in.close_write();
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("d/z.zrk"), "zarkout=" + p.path("back.txt"), "show=none"})
                  .status,
              0);
    EXPECT_TRUE(p.read("back.txt") == text);
}

// The file-size limit (ulimit -f) stops a compression whose ZARKFILE
// grows past it with SIGXFSZ: the temporary file is removed, the file it
// was to replace stays, and the run ends with that signal.
TEST(ProgramInterrupt, TheFileSizeLimitLeavesNoTemporaryFile)
{
    Program p;
    p.mkdir("d");
    p.write("big.txt", e2e::text_lines(60000, 37));
    const Bytes old = fiotest::bytes("an existing ZARKFILE, not to be lost\n");
    p.write("d/z.zrk", old);
    // The limit (and no core file) for the run only: set around its start.
    rlimit size{};
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &size), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    const rlimit small{65536, size.rlim_max};
    const rlimit no_core{0, core.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    e2e::Child run(e2e::ChildSpec{{"compress", "zarkin=" + p.path("big.txt"), "zarkfile=" + p.path("d/z.zrk"),
                                   "show=none"},
                                  p.dir(),
                                  -1,
                                  p.path("zark.out"),
                                  p.path("zark.err"),
                                  {},
                                  {},
                                  false});
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::setrlimit(RLIMIT_CORE, &core);
    ASSERT_TRUE(run.started());
    const int status = run.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_TRUE(e2e::temporary_files(p.path("d")).empty());
    EXPECT_TRUE(p.read("d/z.zrk") == old);
}

// A program that calls zarkup and handles SIGINT itself keeps its handler
// during the run: a SIGINT that comes meanwhile reaches it, and the run
// completes (in a child process, which ends with 0 when it did).
std::atomic<int> g_caught{0};

TEST(ProgramInterrupt, AHandlerTheCallerInstalledStaysInForceDuringARun)
{
    Program p;
    p.mkdir("d");
    const Bytes text = e2e::text_lines(20000, 38);
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction handler {};
        handler.sa_handler = [](int) { g_caught.fetch_add(1); };
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        int fds[2];
        if (::sigaction(SIGINT, &handler, nullptr) != 0 || ::pipe(fds) != 0 || ::dup2(fds[0], 0) != 0) ::_exit(10);
        ::close(fds[0]);
        bool in_force = false;
        // Half of the input, the signal while the run waits for the rest
        // (its handler the caller's), then the rest.
        std::thread writer([&] {
            (void)::write(fds[1], text.data(), text.size() / 2);
            // The run has made its ZARKFILE's temporary file.
            (void)e2e::eventually([&] { return !e2e::temporary_files(p.path("d")).empty(); });
            struct sigaction now {};
            ::sigaction(SIGINT, nullptr, &now);
            in_force = now.sa_handler == handler.sa_handler;
            ::raise(SIGINT);
            (void)::write(fds[1], text.data() + text.size() / 2, text.size() - text.size() / 2);
            ::close(fds[1]);
        });
        const std::string params = "compress,zarkfile=" + p.path("d/z.zrk") + ",show=none";
        UtilityControl *work = nullptr;
        int32_t rc = -1;
        const auto len = static_cast<int32_t>(params.size());
        zarkup(&work, &rc, params.c_str(), &len);
        writer.join();
        ::_exit(rc != 0 ? 11 : !in_force ? 12 : g_caught.load() != 1 ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(p.run({"decompress", "zarkfile=" + p.path("d/z.zrk"), "zarkout=" + p.path("back.txt"), "show=none"})
                  .status,
              0);
    EXPECT_TRUE(p.read("back.txt") == text);
}

}  // namespace
