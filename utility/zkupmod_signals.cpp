// The signals that end a run: the table of temporary names they remove,
// the handler, and the holding of those signals (see the header).
#include "utility/zkupmod_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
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

// The holders of the signals in the process and the signal put off, in
// one word so that each change of them is one compare-and-swap: a handler
// that saw holders puts its signal off only while they still hold, and the
// last holder to leave takes a signal put off in the same step, so a
// signal that comes while any thread holds is raised when the last hold
// ends, in every order of the two. Bits 0..23 count the SignalsHeld that
// live, bits 24..30 hold the signal put off (0: none), bit 31 is set once
// a handler has begun to end the process.
constexpr uint32_t kCountMask = 0x00FFFFFFu;
constexpr int kSignalShift = 24;
constexpr uint32_t kSignalMask = 0x7Fu << kSignalShift;
constexpr uint32_t kEnding = 0x80000000u;
static_assert(std::atomic<uint32_t>::is_always_lock_free);
std::atomic<uint32_t> g_state{0};

constexpr uint32_t holders_of(uint32_t state) { return state & kCountMask; }
constexpr int put_off_of(uint32_t state) { return static_cast<int>((state & kSignalMask) >> kSignalShift); }
static_assert([] {
    for (const int sig : kCleanupSignals)
        if (sig <= 0 || (static_cast<uint32_t>(sig) << kSignalShift & ~kSignalMask) != 0) return false;
    return true;
}());

// Called by the handler between its look at the state and its change of
// it (tests force an order of threads with it); null otherwise.
std::atomic<HandlerPause> g_handler_pause{nullptr};

// The handler: only atomics, unlinkat, sigaction and raise
// (async-signal-safe). While the signals are held (in another thread) it
// only puts the signal off (the first one, when several come); otherwise
// it removes the temporary names and ends the process: the signal stays
// blocked until the handler returns, and then takes its default action.
extern "C" void remove_temporaries(int sig)
{
    const int saved = errno;
    for (uint32_t state = g_state.load();;) {
        if (const HandlerPause pause = g_handler_pause.load()) pause();
        if ((state & kEnding) != 0) break;  // another thread is ending it
        if (holders_of(state) == 0) {
            if (g_state.compare_exchange_weak(state, state | kEnding)) break;
            continue;
        }
        if (put_off_of(state) != 0 ||
            g_state.compare_exchange_weak(state, state | (static_cast<uint32_t>(sig) << kSignalShift))) {
            errno = saved;
            return;
        }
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
    for (uint32_t state = g_state.load();;) {
        // A signal is ending the process (in another thread): nothing more
        // may begin here.
        while ((state & kEnding) != 0) {
            ::pause();
            state = g_state.load();
        }
        if (g_state.compare_exchange_weak(state, state + 1)) break;
    }
}

SignalsHeld::~SignalsHeld()
{
    // The last holder takes the signal put off together with leaving.
    uint32_t state = g_state.load();
    uint32_t left = 0;
    do {
        left = holders_of(state) == 1 ? (state & kEnding) : state - 1;
    } while (!g_state.compare_exchange_weak(state, left));
    const int sig = holders_of(state) == 1 ? put_off_of(state) : 0;
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    // A signal another thread took meanwhile takes effect now.
    if (sig != 0) (void)::raise(sig);
}

void set_handler_pause(HandlerPause pause) { g_handler_pause.store(pause); }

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
