// Command-line front of zark.
//
// The utility layer (parameters, file loops, messages) is not part of this
// build yet; until it is, the program only says so and fails.
#include <cstdio>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    std::fputs("zark: the utility is not available in this build\n", stderr);
    return 16;
}
