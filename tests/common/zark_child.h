// Test helpers for runs of the built program zark that a test steers while
// they run: standard input from a pipe the test writes, a signal sent at a
// chosen moment, chosen signal actions, another user (a test that runs as
// root drops to an unprivileged one), extra environment entries, chosen
// descriptors (placed, closed, a controlling terminal).
#ifndef ZARK_TESTS_ZARK_CHILD_H
#define ZARK_TESTS_ZARK_CHILD_H

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fio_test_util.h"
#include "zark_install.h"

namespace e2e {

// The unprivileged user and group a run as root drops to (nobody).
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

struct ChildSpec {
    std::vector<std::string> args;
    std::string dir;                   // working directory
    int in = -1;                       // standard input (-1: /dev/null)
    std::string out;                   // standard output and error (files)
    std::string err;
    std::vector<std::string> env;      // NAME=value entries added (or replaced)
    std::vector<int> ignored;          // signals the run starts with ignored
    bool drop = false;                 // run as kNobody / kNogroup
};

// Descriptors of a run beyond its standard input, output and error, set
// after them: descriptors of the test placed on descriptors of the run
// ({run's, test's}), then descriptors closed in the run, then a terminal
// that becomes the run's controlling terminal (in a session of its own).
struct ChildDescriptors {
    std::vector<std::pair<int, int>> placed;
    std::vector<int> closed;
    int terminal = -1;
};

// A run of build/bin/zark as a child process. Every signal starts with its
// default action (but the ones given as ignored) and unblocked, whatever
// the test process has.
class Child {
public:
    explicit Child(const ChildSpec &spec, const ChildDescriptors &fds = ChildDescriptors())
    {
        const std::string program = ztest::build_install() + "/bin/zark";
        std::vector<std::string> argv_s{program};
        argv_s.insert(argv_s.end(), spec.args.begin(), spec.args.end());
        std::vector<char *> argv;
        for (auto &a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The entries given replace those of the same name.
        std::vector<std::string> env_s;
        const auto given = [&](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('='));
            for (const std::string &e : spec.env)
                if (std::string_view(e).substr(0, e.find('=')) == name) return true;
            return false;
        };
        for (char **e = environ; *e != nullptr; ++e)
            if (!given(*e)) env_s.emplace_back(*e);
        env_s.insert(env_s.end(), spec.env.begin(), spec.env.end());
        std::vector<char *> envp;
        for (auto &e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int in = spec.in >= 0 ? spec.in : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(spec.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(spec.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls until the program starts.
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
            struct sigaction ign {};
            ign.sa_handler = SIG_IGN;
            for (const int sig : spec.ignored) (void)::sigaction(sig, &ign, nullptr);
            sigset_t none;
            sigemptyset(&none);
            (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(spec.dir.c_str()) != 0)
                ::_exit(126);
            for (const auto &[to, from] : fds.placed) {
                // dup2 onto itself keeps the close-on-exec flag: cleared here.
                if (from == to ? ::fcntl(from, F_SETFD, 0) < 0 : ::dup2(from, to) < 0) ::_exit(126);
            }
            for (const int fd : fds.closed) ::close(fd);
            if (fds.terminal >= 0 && (::setsid() < 0 || ::ioctl(fds.terminal, TIOCSCTTY, 0) != 0)) ::_exit(126);
            if (spec.drop && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0))
                ::_exit(126);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        if (spec.in < 0 && in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
    ~Child()
    {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            (void)wait();
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int sig) const { ::kill(pid_, sig); }

    // The wait status of the ended run.
    int wait()
    {
        if (status_ >= 0 || pid_ <= 0) return status_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Waits (checking every 10 ms, at most 30 s) until the condition holds.
inline bool eventually(const std::function<bool()> &condition)
{
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The names in a directory that a run makes for a file it writes.
inline std::vector<std::string> temporary_files(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.find(".zark-") != std::string::npos) names.push_back(n);
    }
    return names;
}

// True when a run may drop to kNobody: as root, when a child can change
// its user and group; as any other user, never (the test then runs as
// that user, whose rights already are limited).
inline bool can_drop()
{
    if (::geteuid() != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Standard input of a run from a pipe whose write end the test keeps
// (close-on-exec both); the test ignores SIGPIPE while it lives, so that a
// run that ends early does not end the test.
class InputPipe {
public:
    InputPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        }
        old_ = ::signal(SIGPIPE, SIG_IGN);
    }
    ~InputPipe()
    {
        close_read();
        close_write();
        ::signal(SIGPIPE, old_);
    }
    InputPipe(const InputPipe &) = delete;
    InputPipe &operator=(const InputPipe &) = delete;

    int read_end() const { return read_; }
    int write_end() const { return write_; }
    void close_read()
    {
        if (read_ >= 0) ::close(read_);
        read_ = -1;
    }
    void close_write()
    {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }
    bool put(const uint8_t *data, std::size_t n) const
    {
        while (n > 0) {
            const ssize_t w = ::write(write_, data, n);
            if (w <= 0) return false;
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

private:
    int read_ = -1;
    int write_ = -1;
    sighandler_t old_ = SIG_DFL;
};

// The environment that preloads a test library of the build's
// tests/shlib (ZARK_TEST_SHLIB), "zkfault.so" or "zkmem.so", with its
// settings more; the sanitizer runtime then need not come first.
inline std::vector<std::string> preloaded(const std::string &library, std::vector<std::string> more)
{
    const char *shlib = std::getenv("ZARK_TEST_SHLIB");
    const char *asan = std::getenv("ASAN_OPTIONS");
    more.push_back(std::string("LD_PRELOAD=") + (shlib != nullptr ? shlib : ".") + "/" + library);
    more.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    return more;
}

// The environment that preloads the fault wrapper for the file at path
// (more: its other settings).
inline std::vector<std::string> file_faults(const std::string &path, std::vector<std::string> more)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    more.push_back("ZK_FAULT_FILE=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    return preloaded("zkfault.so", std::move(more));
}

// Whether the child stopped itself (the fault wrapper raised SIGSTOP):
// true once it is, false when it ended instead.
inline bool stopped(Child &child)
{
    int status = 0;
    pid_t got = -1;
    while ((got = ::waitpid(child.pid(), &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    return got == child.pid() && WIFSTOPPED(status);
}

}  // namespace e2e

#endif  // ZARK_TESTS_ZARK_CHILD_H
