// The signals that end a run: the table of temporary names they remove,
// the handler, and the holding of those signals (see the header).
#include "utility/zkupmod_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace zark::run {

namespace {

// The temporary names a signal removes: a directory descriptor and a name
// in it per entry, written before the entry is marked used (the handler
// reads only what the atomic store published).
constexpr std::size_t kEntries = 8;
struct Pending {
    std::atomic<int> dir{-1};  // -1: free
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
Pending g_pending[kEntries];

// The holders of the signals in the process: how many SignalsHeld live,
// or kEnding once a handler has begun to end the process. A signal that
// comes while they are held waits in g_put_off.
constexpr int kEnding = -1;
std::atomic<int> g_holders{0};
std::atomic<int> g_put_off{0};

// The handler: only atomics, unlinkat, sigaction and raise
// (async-signal-safe). While the signals are held (in another thread) it
// only puts the signal off; otherwise it removes the temporary names and
// ends the process: the signal stays blocked until the handler returns,
// and then takes its default action.
extern "C" void remove_temporaries(int sig)
{
    const int saved = errno;
    int holders = 0;
    if (!g_holders.compare_exchange_strong(holders, kEnding) && holders > 0) {
        int none = 0;
        (void)g_put_off.compare_exchange_strong(none, sig);
        errno = saved;
        return;
    }
    for (Pending &p : g_pending) {
        const int dir = p.dir.load(std::memory_order_acquire);
        if (dir >= 0) (void)::unlinkat(dir, p.name, 0);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)::sigaction(sig, &dfl, nullptr);
    (void)::raise(sig);
    errno = saved;
}

sigset_t cleanup_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

int temporary_enter(int dir, const std::string &name)
{
    if (dir < 0 || name.size() > NAME_MAX) return -1;
    for (std::size_t i = 0; i < kEntries; ++i) {
        Pending &p = g_pending[i];
        if (p.dir.load(std::memory_order_acquire) != -1) continue;
        std::memcpy(p.name, name.c_str(), name.size() + 1);
        p.dir.store(dir, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void temporary_leave(int &entry)
{
    if (entry >= 0 && static_cast<std::size_t>(entry) < kEntries)
        g_pending[entry].dir.store(-1, std::memory_order_release);
    entry = -1;
}

SignalsHeld::SignalsHeld()
{
    const sigset_t set = cleanup_set();
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
    for (int holders = g_holders.load();;) {
        // A signal is ending the process (in another thread): nothing more
        // may begin here.
        while (holders == kEnding) {
            ::pause();
            holders = g_holders.load();
        }
        if (g_holders.compare_exchange_weak(holders, holders + 1)) break;
    }
}

SignalsHeld::~SignalsHeld()
{
    const bool last = g_holders.fetch_sub(1) == 1;
    const int sig = last ? g_put_off.exchange(0) : 0;
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    // A signal another thread took meanwhile takes effect now.
    if (sig != 0) (void)::raise(sig);
}

SignalCleanup::SignalCleanup()
{
    struct sigaction ours {};
    ours.sa_handler = remove_temporaries;
    ours.sa_mask = cleanup_set();
    // A signal put off returns to what it interrupted in another thread.
    ours.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kCleanupSignals.size(); ++i) {
        // Only a signal whose action is the default one (ending the
        // process): one that is ignored or handled stays so.
        if (::sigaction(kCleanupSignals[i], nullptr, &saved_[i]) != 0 || saved_[i].sa_handler != SIG_DFL ||
            (saved_[i].sa_flags & SA_SIGINFO) != 0)
            continue;
        ours_[i] = ::sigaction(kCleanupSignals[i], &ours, nullptr) == 0;
    }
}

SignalCleanup::~SignalCleanup()
{
    for (std::size_t i = 0; i < kCleanupSignals.size(); ++i)
        if (ours_[i]) (void)::sigaction(kCleanupSignals[i], &saved_[i], nullptr);
}

}  // namespace zark::run
