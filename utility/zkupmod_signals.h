// zark - the signals that end a run (C++ only, inside the utility).
//
// While a SignalCleanup lives, SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGXCPU and
// SIGXFSZ, where their action is the default one, remove the temporary
// files of the run first and then end the process with that signal. No
// other signal removes them: SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2 and every
// other signal whose default action ends the process (and SIGKILL, which
// nothing can catch) leave a temporary file behind, the real name
// untouched. The temporary names live in a fixed table (a directory
// descriptor and a name per entry) that the handler reads without taking
// a lock.
//
// While a SignalsHeld lives the same signals are held for the whole
// process: the calling thread blocks them, and one that another thread
// takes meanwhile is put off by the handler and raised again when the last
// SignalsHeld ends. A temporary file is thus created and entered as one
// step, and a file that is rewritten in place is whole before a signal
// ends the process, whichever thread of a program that links the utility
// takes the signal.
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

// The cleanup signals held for the process while it lives (blocked in the
// calling thread, put off by the handler in any other); one that arrives
// meanwhile takes effect when the last one ends. Once a signal has begun
// to end the process, a SignalsHeld made in another thread waits for the
// end instead of letting its thread begin anything more.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t saved_{};
};

// For tests, which force an order of threads with it: pause, when set, is
// called by the handler in the thread that took a signal each time it has
// looked at the holders and before it acts on what it saw. It must be
// async-signal-safe. Null (the default) in a run.
using HandlerPause = void (*)();
void set_handler_pause(HandlerPause pause);

// Enters the temporary name in the directory dir for removal by a signal:
// the entry, or -1 when the name does not fit or no entry is free (a run
// has one at a time: its ZARKFILE or output file being written). Call it
// with the signals held, together with the create.
int temporary_enter(int dir, const std::string &name);

// The name of the entry is no longer removed by a signal (it was renamed
// or removed); entry becomes -1.
void temporary_leave(int &entry);

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_SIGNALS_H
