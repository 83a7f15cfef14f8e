// The signals held for the process: a signal that one thread takes while
// another holds them is raised when the last hold ends, whichever way the
// handler and the hold meet. The handler is paused (through its test hook)
// between its look at the holders and what it does about it, while the
// test's own thread ends or begins a hold, in a child process that the
// signal ends.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "utility/zkupmod_signals.h"

namespace {

// The handler tells the test's thread that it has looked (paused) and
// waits until that thread lets it go on (resume); only its first look
// pauses.
int g_paused[2] = {-1, -1};
int g_resume[2] = {-1, -1};
std::atomic<bool> g_paused_once{false};

void pause_once()
{
    if (g_paused_once.exchange(true)) return;
    char c = 'p';
    if (::write(g_paused[1], &c, 1) != 1) ::_exit(2);
    if (::read(g_resume[0], &c, 1) != 1) ::_exit(2);
}

void say(int fd, char c)
{
    if (::write(fd, &c, 1) != 1) ::_exit(2);
}

void wait_for(int fd)
{
    char c = 0;
    if (::read(fd, &c, 1) != 1) ::_exit(2);
}

// What the test's thread does while the handler is paused.
enum class Meet {
    HoldEnds,    // it held the signals when the other thread took SIGTERM
    HoldBegins,  // it held none then, and begins a hold
};

// In the child: another thread takes SIGTERM, its handler pauses after its
// look at the holders, and this thread ends or begins a hold meanwhile.
// Writes 'w' to report for the work done inside a hold that began; ends
// with 3 when the process outlives every hold (the signal lost).
[[noreturn]] void meet_in_child(Meet meet, int report)
{
    const zark::run::SignalCleanup cleanup;
    int idle[2];
    if (::pipe(g_paused) != 0 || ::pipe(g_resume) != 0 || ::pipe(idle) != 0) ::_exit(2);
    zark::run::set_handler_pause(pause_once);
    // The thread that takes the signal, waiting with the signals open.
    std::thread taker([&] { wait_for(idle[0]); });
    if (meet == Meet::HoldEnds) {
        {
            const zark::run::SignalsHeld held;
            ::pthread_kill(taker.native_handle(), SIGTERM);
            wait_for(g_paused[0]);
        }
        say(g_resume[1], 'r');
    } else {
        ::pthread_kill(taker.native_handle(), SIGTERM);
        wait_for(g_paused[0]);
        {
            const zark::run::SignalsHeld held;
            say(g_resume[1], 'r');
            say(report, 'w');
        }
    }
    // Every hold has ended: the signal has ended the process by now unless
    // it was lost.
    say(idle[1], 'i');
    taker.join();
    ::_exit(3);
}

TEST(Signals, ASignalTakenWhileAnotherThreadHoldsIsRaisedWhenTheLastHoldEnds)
{
    struct Case {
        const char *name;
        Meet meet;
        std::string reported;  // by the child before the signal ended it
    };
    const Case cases[] = {
        {"the hold ends while the handler looks", Meet::HoldEnds, ""},
        {"a hold begins while the handler looks", Meet::HoldBegins, "w"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            meet_in_child(c.meet, report[1]);
        }
        ::close(report[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::string reported;
        char buf[16];
        for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) reported.append(buf, static_cast<std::size_t>(n));
        ::close(report[0]);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the signal was lost";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(reported, c.reported);
    }
}

}  // namespace
