// zark - the parameter string of a run, built from the program's arguments
// (module zarkhp, program only; C++).
//
// Every argument after the program name loses one leading '-' or '+' and is
// appended with a comma behind it. An argument that holds a comma and an
// equals sign is a list: the text up to its first '=' is kept, the rest is
// wrapped in parentheses (unless it is one parenthesised list already,
// which is kept as it stands), each element as written (blanks and quotes
// included), and an element in square brackets (an output-name rule) is
// kept whole by the bracket rule. A bracket without its closing bracket, or
// one followed by anything but a comma or the end, refuses the command
// line.
#ifndef ZARK_UTILITY_ZARKHP_ARGS_H
#define ZARK_UTILITY_ZARKHP_ARGS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "common/zk_boundary.h"
#include "fileio/fiomod_waiting.h"
#include "zarktypes.h"

namespace zark::front {

// The parameter string holds at most this many bytes with its terminator.
inline constexpr std::size_t kParamBytes = 1500;

// The line the program and its one-argument commands end with when they
// find no memory (exit status 255).
inline constexpr char kOutOfMemory[] = "zark: out of memory\n";

// A one-argument command (the listing, the defaults command) as a C call:
// its lines reach standard error whole, also one left non-blocking; no
// exception leaves it, and no memory is said and answered -1.
template <class Body>
int command_call(Body &&body)
{
    const zark::fio::StandardErrorWaits waits;
    return zark::c_boundary(body, [](zark::Thrown thrown) {
        if (thrown == zark::Thrown::NoMemory) std::fputs(kOutOfMemory, stderr);
        return static_cast<int>(ZK_RC_FAIL);
    });
}

enum BuildResult : int {
    kBuilt = 0,
    kBracket = 82,   // the bracket rule refused an element (the exit status)
    kTooLong = 83    // the joined arguments do not fit kParamBytes
};

// Builds the parameter string of args (the arguments after the program
// name) into out. On kBuilt, out holds the text; otherwise out is empty.
BuildResult build_params(std::span<const char *const> args, std::string &out);

// The text a single argument hands to the listing ('l') or the defaults
// command ('d'): the argument must begin, after one '-' or '+', with "lis"
// or "def" in any case; text is what follows its first '=' (empty when
// there is none). 0 for any other argument.
char one_argument_command(const char *arg, const char *&text);

}  // namespace zark::front

#endif  // ZARK_UTILITY_ZARKHP_ARGS_H
