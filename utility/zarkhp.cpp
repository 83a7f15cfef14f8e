// Command-line front of zark.
//
// A single argument that begins with "lis" or "def" (after one leading
// '-' or '+', in either case) runs the listing or the defaults command
// with the text behind the argument's first '='. The utility run itself
// (parameters, file loops) is not part of this build yet; until it is,
// any other command line only says so and fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zarkhp.h"
#include "zkupmod.h"

namespace {

// The command a single argument names, or nullptr.
using Command = int (*)(const char *);

Command one_argument_command(const char *arg, const char *&text)
{
    if (*arg == '-' || *arg == '+') ++arg;
    if (std::strlen(arg) < 3) return nullptr;
    char word[3];
    lowerCase(word, arg, 3);
    const char *eq = std::strchr(arg, '=');
    text = eq != nullptr ? eq + 1 : "";
    const std::string_view w(word, 3);
    if (w == "lis") return zark_list;
    if (w == "def") return zark_dflt;
    return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2) {
        const char *text = "";
        if (const Command command = one_argument_command(argv[1], text)) {
            const int rc = command(text);
            std::fflush(stdout);
            std::exit(rc & 0xFFFF);
        }
    }
    std::fputs("zark: the utility is not available in this build\n", stderr);
    return 16;
}
