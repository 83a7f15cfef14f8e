// Command-line front of zark.
//
// A single argument that begins with "lis" or "def" (after one leading
// '-' or '+', in either case) runs the listing or the defaults command
// with the text behind the argument's first '='. Anything else is a run:
// the arguments are joined into the parameter string (lists wrapped in
// parentheses, bracketed output-name rules kept whole) and handed to
// zarkup. The return code's low 16 bits become the exit status; a bracket
// without its closing bracket ends the program with 82 before any run,
// after a line on standard error that names the argument.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/zk_boundary.h"
#include "fileio/fiomod_waiting.h"
#include "utility/msgmod_print.h"
#include "utility/zarkhp_args.h"
#include "utility/zkupmod_files_log.h"
#include "utility/zkupmod_internal.h"
#include "zarkhp.h"
#include "zarkup.h"
#include "zk_cr_pw.h"

namespace {

// The front's state, one per process.
struct Front {
    UtilityControl *work = nullptr;          // the run's control block during zarkup
    int32_t rc = 0;                          // becomes the exit status
    int32_t length = 0;                      // of the parameter string
    char params[zark::front::kParamBytes]{}; // the parameter string
};

Front sthp;

[[noreturn]] void finish(int32_t rc)
{
    std::fflush(stdout);
    std::exit(rc & 0xFFFF);
}

// Exit status 82 from the bracket rule says why on standard error, naming
// the argument (the value of a password keyword shown as asterisks).
void tell_bracket(std::span<const char *const> args)
{
    for (const char *a : args) {
        std::string one;
        if (zark::front::build_params(std::span<const char *const>(&a, 1), one) != zark::front::kBracket) continue;
        std::string arg(a);
        if (!arg.empty() && (arg[0] == '-' || arg[0] == '+')) arg.erase(0, 1);
        const bool unclosed = std::count(arg.begin(), arg.end(), '[') > std::count(arg.begin(), arg.end(), ']');
        const std::size_t eq = arg.find('=');
        std::string keyword = arg.substr(0, eq);
        for (char &c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Every abbreviation the keyword table takes for the password.
        const KeywordRow *row = eq != std::string::npos ? zark::util::lookup(kwtable, keyword.c_str()) : nullptr;
        if (row != nullptr && row->slot == ZK_SLOT_PASSWORD) arg = arg.substr(0, eq + 1) + "***";
        std::fprintf(stderr, "zark: %s: %s\n", zark::msg::shown_text(arg).c_str(),
                     unclosed ? "a [ without its closing ]"
                              : "a bracketed element must end the argument or be followed by a comma");
        return;
    }
}

// The program: a one-argument command or a run.
[[noreturn]] void run_program(int argc, char **argv)
{
    if (argc == 2) {
        const char *text = "";
        switch (zark::front::one_argument_command(argv[1], text)) {
        case 'l': finish(zark_list(text));
        case 'd': finish(zark_dflt(text));
        default: break;
        }
    }

    std::string joined;
    const std::span<const char *const> args(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    switch (zark::front::build_params(args, joined)) {
    case zark::front::kBuilt:
        break;
    case zark::front::kBracket:
        tell_bracket(args);
        finish(zark::front::kBracket);
    case zark::front::kTooLong:
        std::fprintf(stderr, "zark: the parameters are longer than %zu characters\n",
                     zark::front::kParamBytes - 1);
        finish(zark::front::kBracket);
    }
    std::memcpy(sthp.params, joined.data(), joined.size());
    sthp.length = static_cast<int32_t>(joined.size());
    zk_wipe(joined.data(), joined.size());

    zarkup(&sthp.work, &sthp.rc, sthp.params, &sthp.length);
    // The string may hold a password.
    zk_wipe(sthp.params, sizeof sthp.params);
    finish(sthp.rc);
}

}  // namespace

int main(int argc, char **argv)
{
    // Standard descriptors closed when the program starts are held on
    // /dev/null before any file is opened, for the life of the process.
    zark::run::StandardHeld standard;
    standard.keep();
    // The program's own lines wait where standard error does not block.
    const zark::fio::StandardErrorWaits waits;
    // No memory for the parameter string (zarkup itself answers -1 and
    // says so): the exit status of -1, with a line that says why.
    zark::c_boundary([&] { run_program(argc, argv); },
                     [](zark::Thrown thrown) {
                         std::fputs(thrown == zark::Thrown::NoMemory ? zark::front::kOutOfMemory : "zark: failed\n",
                                    stderr);
                     });
    finish(ZK_RC_FAIL);
}
