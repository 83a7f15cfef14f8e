// The files a run writes: a temporary file beside the real name, renamed
// into place on commit and removed on discard; names the user gives are
// followed through their symbolic links, stored names never; what is
// written directly, by what the name opens; a stored directory that
// cannot be used is named; the temporary file removed when a signal ends
// the process, the signals held for the whole process; where a name leads
// (a name of a descriptor, by what the descriptor is).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fio_test_util.h"
#include "utility/zkupmod_files_log.h"
#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_signals.h"
#include "zark.h"
#include "zark_install.h"

namespace {

using zark::run::FilePlace;
using zark::run::OutputFile;
using zark::run::place_of;
using zark::run::StoredTarget;

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void put(const OutputFile &f, const std::string &text)
{
    ASSERT_GE(f.descriptor(), 0);
    ASSERT_EQ(::write(f.descriptor(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string text(const std::string &path)
{
    const fiotest::Bytes b = fiotest::read_file(path);
    return std::string(b.begin(), b.end());
}

mode_t mode_of(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(OutputFile, CommitRenamesIntoPlaceAndDiscardLeavesTheNameAsItWas)
{
    fiotest::TempDir dir;
    const std::string name = dir.file("f.txt");
    OutputFile f;
    ASSERT_EQ(f.begin_named(name), 0);
    put(f, "new\n");
    zark::run::FileId id{};
    ASSERT_TRUE(f.identity(id));
    EXPECT_EQ(names_in(dir.path()).size(), 1u);  // the temporary file only
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(f.commit(), 0);
    EXPECT_EQ(text(name), "new\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.txt"});
    struct stat now {};
    ASSERT_EQ(::stat(name.c_str(), &now), 0);
    EXPECT_TRUE((zark::run::FileId{now.st_dev, now.st_ino}) == id);

    // Replacing it: discarded, the file stays; committed, it is replaced
    // and keeps its permissions.
    ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
    ASSERT_EQ(f.begin_named(name), 0);
    put(f, "lost\n");
    f.discard();
    EXPECT_EQ(text(name), "new\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.txt"});
    ASSERT_EQ(f.begin_named(name), 0);
    put(f, "replaced\n");
    EXPECT_EQ(f.commit(), 0);
    EXPECT_EQ(text(name), "replaced\n");
    EXPECT_EQ(mode_of(name) & 07777, 0604u);

    // A directory that took the name meanwhile: the rename fails, the
    // temporary file goes.
    const std::string other = dir.file("g");
    ASSERT_EQ(f.begin_named(other), 0);
    put(f, "x");
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    fiotest::write_file(other + "/inside", fiotest::bytes("y"));
    const int32_t rc = f.commit();
    EXPECT_EQ(rc & 0xFF000000, 0x0F000000);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f.txt", "g"}));
}

TEST(OutputFile, NamesTheUserGives)
{
    fiotest::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
    fiotest::write_file(dir.file("real/target"), fiotest::bytes("old\n"));
    // A chain of links, relative and absolute: the file they name is
    // replaced, the links stay.
    ASSERT_EQ(::symlink("real/target", dir.file("one").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("one").c_str(), dir.file("two").c_str()), 0);
    OutputFile f;
    ASSERT_EQ(f.begin_named(dir.file("two")), 0);
    put(f, "through links\n");
    EXPECT_EQ(f.commit(), 0);
    EXPECT_EQ(text(dir.file("real/target")), "through links\n");
    EXPECT_TRUE(S_ISLNK(mode_of(dir.file("one"))));
    EXPECT_TRUE(S_ISLNK(mode_of(dir.file("two"))));
    EXPECT_EQ(names_in(dir.file("real")), std::vector<std::string>{"target"});

    // Written directly, by what the name opens: standard output, a
    // directory (whose open then fails as it always did).
    for (const std::string &name : {std::string(""), std::string(" "), dir.file("real")}) {
        EXPECT_EQ(f.begin_named(name), 0) << name;
        EXPECT_EQ(f.descriptor(), -1) << name;
        EXPECT_EQ(f.commit(), 0);
    }
    // A device, and a name of one of the process's descriptors (a pipe
    // here): written through a descriptor of their own.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    for (const std::string &name : {std::string("/dev/null"), "/dev/fd/" + std::to_string(fds[1]),
                                   "/proc/self/fd/" + std::to_string(fds[1])}) {
        EXPECT_EQ(f.begin_named(name), 0) << name;
        EXPECT_FALSE(f.copies());
        put(f, "x");
        EXPECT_EQ(f.commit(), 0);
    }
    char piped[4] = {};
    EXPECT_EQ(::read(fds[0], piped, sizeof piped), 2);
    EXPECT_EQ(std::string(piped), "xx");
    ::close(fds[0]);
    ::close(fds[1]);

    // A regular file through a name of a descriptor of the process: written
    // through that descriptor as it was opened (appended to here), never
    // replaced; one open for reading only is not written.
    fiotest::write_file(dir.file("by_fd"), fiotest::bytes("old by fd\n"));
    struct stat first {};
    ASSERT_EQ(::stat(dir.file("by_fd").c_str(), &first), 0);
    const int held = ::open(dir.file("by_fd").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(f.begin_named("/dev/fd/" + std::to_string(held)), 0);
    EXPECT_FALSE(f.copies());
    put(f, "new by fd\n");
    EXPECT_EQ(f.commit(), 0);
    EXPECT_EQ(text(dir.file("by_fd")), "old by fd\nnew by fd\n");
    struct stat now {};
    ASSERT_EQ(::stat(dir.file("by_fd").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, first.st_ino);
    ::close(held);
    const int reading = ::open(dir.file("by_fd").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reading, 0);
    EXPECT_EQ(f.begin_named("/proc/self/fd/" + std::to_string(reading)), static_cast<int32_t>(zk_rc_system(EBADF)));
    EXPECT_EQ(f.descriptor(), -1);
    ::close(reading);

    // A file that no path holds any more (removed from its directory),
    // reached through a descriptor of another process: built elsewhere and
    // copied over, keeping its inode.
    fiotest::write_file(dir.file("gone"), fiotest::bytes("old content, longer than the new one\n"));
    const int gone = ::open(dir.file("gone").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gone, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(gone, &before), 0);
    ASSERT_EQ(::unlink(dir.file("gone").c_str()), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(other, 0);
    const std::string tmpdir = ztest::saved_env("TMPDIR");
    ::setenv("TMPDIR", dir.file("real").c_str(), 1);
    ASSERT_EQ(f.begin_named("/proc/" + std::to_string(other) + "/fd/" + std::to_string(gone)), 0);
    EXPECT_TRUE(f.copies());
    put(f, "copied\n");
    EXPECT_EQ(f.commit(), 0);
    ztest::restore_env("TMPDIR", tmpdir);
    ::kill(other, SIGKILL);
    (void)::waitpid(other, nullptr, 0);
    struct stat after {};
    ASSERT_EQ(::fstat(gone, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    char back[64] = {};
    EXPECT_EQ(::pread(gone, back, sizeof back, 0), 7);
    EXPECT_EQ(std::string(back), "copied\n");
    ::close(gone);
    EXPECT_EQ(names_in(dir.file("real")), std::vector<std::string>{"target"});

    // A link loop, a directory that does not exist.
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    EXPECT_EQ(f.begin_named(dir.file("loop")), static_cast<int32_t>(zk_rc_system(ELOOP)));
    EXPECT_EQ(f.begin_named(dir.file("missing/x")), static_cast<int32_t>(zk_rc_system(ENOENT)));
    EXPECT_EQ(f.descriptor(), -1);
}

TEST(OutputFile, StoredNamesNeverFollowALink)
{
    fiotest::TempDir out;
    fiotest::TempDir outside;
    fiotest::write_file(outside.file("x"), fiotest::bytes("outside\n"));
    ASSERT_EQ(::mkdir(out.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), out.file("sub/away").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("x").c_str(), out.file("sub/x").c_str()), 0);
    OutputFile f;
    // A directory of the stored name that is a link, or missing: 9, and
    // the final message says which and what it is.
    zark::run::reset_state();
    EXPECT_EQ(f.begin_stored(StoredTarget{out.path(), {"sub", "away"}, "x"}), ZRK_RC_NO_HEADER);
    EXPECT_EQ(zark::run::state().final_message, zark::run::kMsgStoredLink);
    EXPECT_EQ(zark::run::state().final_name, "sub/away");
    EXPECT_EQ(f.begin_stored(StoredTarget{out.path(), {"none"}, "x"}), ZRK_RC_NO_HEADER);
    EXPECT_EQ(zark::run::state().final_message, zark::run::kMsgStoredMissing);
    EXPECT_EQ(zark::run::state().final_name, "none");
    EXPECT_EQ(zark::run::state().final_code, ZRK_RC_NO_HEADER);
    zark::run::reset_state();
    // The output directory itself missing: the system's code.
    EXPECT_EQ(f.begin_stored(StoredTarget{out.file("none"), {}, "x"}), static_cast<int32_t>(zk_rc_system(ENOENT)));
    // A directory under the stored base name.
    EXPECT_EQ(f.begin_stored(StoredTarget{out.path(), {}, "sub"}), static_cast<int32_t>(zk_rc_system(EISDIR)));
    EXPECT_EQ(f.descriptor(), -1);
    // A link under the stored name is replaced.
    ASSERT_EQ(f.begin_stored(StoredTarget{out.path(), {"sub"}, "x"}), 0);
    put(f, "stored\n");
    EXPECT_EQ(f.commit(), 0);
    EXPECT_EQ(text(outside.file("x")), "outside\n");
    EXPECT_TRUE(S_ISREG(mode_of(out.file("sub/x"))));
    EXPECT_EQ(text(out.file("sub/x")), "stored\n");
    EXPECT_EQ(names_in(out.file("sub")), (std::vector<std::string>{"away", "x"}));
}

// A signal that ends the process removes the temporary file first and
// then ends it with that signal; the file it would replace stays.
TEST(OutputFile, ASignalRemovesTheTemporaryFile)
{
    fiotest::TempDir dir;
    fiotest::write_file(dir.file("f.txt"), fiotest::bytes("old\n"));
    for (const int sig : zark::run::kCleanupSignals) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // SIGXCPU and SIGXFSZ would dump a core.
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            ::sigaction(sig, &dfl, nullptr);
            const zark::run::SignalCleanup cleanup;
            OutputFile f;
            if (f.begin_named(dir.file("f.txt")) != 0 || ::write(f.descriptor(), "new\n", 4) != 4) ::_exit(2);
            ::raise(sig);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.txt"}) << sig;
        EXPECT_EQ(text(dir.file("f.txt")), "old\n");
    }
}

// A signal that comes while the signals are held takes effect when they
// are no longer held: the code in between runs to its end.
TEST(OutputFile, AHeldSignalTakesEffectAfterwards)
{
    fiotest::TempDir dir;
    fiotest::write_file(dir.file("f.txt"), fiotest::bytes("old\n"));
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGTERM, &dfl, nullptr);
        const zark::run::SignalCleanup cleanup;
        OutputFile f;
        if (f.begin_named(dir.file("f.txt")) != 0) ::_exit(2);
        {
            const zark::run::SignalsHeld held;
            ::raise(SIGTERM);
            if (::write(f.descriptor(), "new\n", 4) != 4 || f.commit() != 0) ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(text(dir.file("f.txt")), "new\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.txt"});
}

// Signals the caller ignores or handles keep their action; the actions
// are put back at the end.
TEST(OutputFile, TheCallersSignalActionsStay)
{
    struct sigaction saved_hup {};
    struct sigaction saved_term {};
    ::sigaction(SIGHUP, nullptr, &saved_hup);
    ::sigaction(SIGTERM, nullptr, &saved_term);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ign, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &dfl, nullptr);
    struct sigaction saved_int {};
    struct sigaction mine {};
    mine.sa_handler = [](int) {};
    ::sigaction(SIGINT, &mine, &saved_int);
    const auto handler = [](int sig) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        return now.sa_handler;
    };
    {
        const zark::run::SignalCleanup cleanup;
        EXPECT_EQ(handler(SIGHUP), SIG_IGN);
        EXPECT_EQ(handler(SIGINT), mine.sa_handler);
        EXPECT_NE(handler(SIGTERM), SIG_DFL);
        EXPECT_NE(handler(SIGTERM), SIG_IGN);
    }
    EXPECT_EQ(handler(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler(SIGINT), mine.sa_handler);
    EXPECT_EQ(handler(SIGTERM), SIG_DFL);
    ::sigaction(SIGHUP, &saved_hup, nullptr);
    ::sigaction(SIGTERM, &saved_term, nullptr);
    ::sigaction(SIGINT, &saved_int, nullptr);
}

// The signals are held for the whole process: one that another thread
// takes while they are held (a program that links the utility) is put off
// until they are let go, and the code in between runs to its end.
TEST(OutputFile, AHeldSignalThatAnotherThreadTakesWaitsToo)
{
    fiotest::TempDir dir;
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGTERM, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const zark::run::SignalCleanup cleanup;
        OutputFile f;
        if (f.begin_named(dir.file("f.txt")) != 0) ::_exit(2);
        // A thread that takes the signal, the only one that waits for it:
        // its wait ends when the handler has returned (the signal put off).
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
        std::thread other([&] {
            ::sigsuspend(&none);
            (void)::write(told[1], "x", 1);
        });
        {
            const zark::run::SignalsHeld held;
            ::kill(::getpid(), SIGTERM);
            char c = 0;
            if (::read(told[0], &c, 1) != 1) ::_exit(2);
            if (::write(f.descriptor(), "whole\n", 6) != 6 || f.commit() != 0) ::_exit(2);
        }
        other.join();
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::_exit(3);
    }
    ::close(told[0]);
    ::close(told[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(text(dir.file("f.txt")), "whole\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.txt"});
}

// Where a name leads: one file by any of its names (a hard link, a
// symbolic link followed), or a name not yet there by its directory.
TEST(OutputFile, PlacesOfNames)
{
    fiotest::TempDir dir;
    fiotest::write_file(dir.file("a"), fiotest::bytes("a\n"));
    ASSERT_EQ(::link(dir.file("a").c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(::symlink("a", dir.file("soft").c_str()), 0);
    ASSERT_EQ(::symlink("new", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    const FilePlace a = place_of(dir.file("a"));
    EXPECT_TRUE(a.exists);
    EXPECT_TRUE(place_of(dir.file("hard")) == a);
    EXPECT_TRUE(place_of(dir.file("soft")) == a);
    EXPECT_FALSE(place_of(dir.file("soft"), false) == a);
    EXPECT_TRUE(place_of(dir.file("sub/../new")) == place_of(dir.file("new")));
    EXPECT_TRUE(place_of(dir.file("dangling")) == place_of(dir.file("new")));
    EXPECT_FALSE(place_of(dir.file("new")) == place_of(dir.file("sub/new")));
    EXPECT_FALSE(place_of(dir.file("none/new")).known);
    EXPECT_FALSE(place_of(dir.file("none/new")) == place_of(dir.file("none/new")));
    EXPECT_TRUE(place_of("/dev/null").device);
    // A name of a descriptor leads to what the descriptor is, a pipe too.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const FilePlace pipe = place_of(prefix + std::to_string(fds[1]));
        EXPECT_TRUE(pipe.exists) << prefix;
        EXPECT_TRUE(pipe == zark::run::place_of_descriptor(fds[1])) << prefix;
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
