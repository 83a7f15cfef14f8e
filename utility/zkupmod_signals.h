// zark - the signals that end a run (C++ only, inside the utility).
//
// A signal that ends the process by default (SIGHUP, SIGINT, SIGPIPE,
// SIGTERM, SIGXCPU, SIGXFSZ) removes the temporary files of the run first,
// while a SignalCleanup lives, and then ends the process with that signal;
// only SIGKILL can leave a temporary file behind. The temporary names live
// in a fixed table (a directory descriptor and a name per entry) that the
// handler reads without taking a lock. While a SignalsHeld lives the same
// signals are blocked: a temporary file is created and entered as one step,
// and a file that is rewritten in place is whole before a signal ends the
// process.
#ifndef ZARK_UTILITY_ZKUPMOD_SIGNALS_H
#define ZARK_UTILITY_ZKUPMOD_SIGNALS_H

#include <signal.h>

#include <array>
#include <string>

namespace zark::run {

// The signals that end the process by default and remove the run's
// temporary files first while a SignalCleanup lives.
inline constexpr std::array<int, 6> kCleanupSignals = {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGXCPU, SIGXFSZ};

// While it lives, each of those signals whose action is the default one
// removes the temporary files of the run and then ends the process with
// that signal's own status. Signals the caller ignores or handles keep
// their action; the actions before are put back at the end.
class SignalCleanup {
public:
    SignalCleanup();
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup &) = delete;
    SignalCleanup &operator=(const SignalCleanup &) = delete;

private:
    std::array<struct sigaction, kCleanupSignals.size()> saved_{};
    std::array<bool, kCleanupSignals.size()> ours_{};
};

// The cleanup signals blocked while it lives (in the calling thread); one
// that arrives meanwhile takes effect when it ends.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t saved_{};
};

// Enters the temporary name in the directory dir for removal by a signal:
// the entry, or -1 when the name does not fit or no entry is free (a run
// has three temporary names at most at a time). Call it with the signals
// held, together with the create.
int temporary_enter(int dir, const std::string &name);

// The name of the entry is no longer removed by a signal (it was renamed
// or removed); entry becomes -1.
void temporary_leave(int &entry);

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_SIGNALS_H
