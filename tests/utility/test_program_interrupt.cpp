// A run of zark ended by a signal, end to end: SIGINT, SIGTERM, SIGHUP
// and SIGPIPE during a compression or a decompression remove the run's
// temporary file and end the program with that signal; the file the run
// was replacing stays as it was. A signal the caller ignores stays
// ignored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"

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

}  // namespace
