// The command-line front: the parameter string built from the program's
// arguments (list wrapping, the bracket rule) and the choice of the
// one-argument commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/zarkhp_args.h"

namespace {

using zark::front::build_params;
using zark::front::BuildResult;

struct Case {
    std::vector<const char *> args;
    BuildResult result;
    std::string params;
};

std::string describe(const std::vector<const char *> &args)
{
    std::string s;
    for (const char *a : args) s += std::string("[") + a + "] ";
    return s;
}

TEST(Front, ParameterStringOfTheArgumentExamples)
{
    const std::vector<Case> cases = {
        {{"compress", "zarkin=a,b", "zarkfile=out"}, zark::front::kBuilt, "compress,zarkin=(a,b),zarkfile=out"},
        // A list element as written: its blanks are part of the name.
        {{"zarkin=a b,c"}, zark::front::kBuilt, "zarkin=(a b,c)"},
        {{"zarkin=x y"}, zark::front::kBuilt, "zarkin=x y"},
        {{"zarkin=a,"}, zark::front::kBuilt, "zarkin=(a)"},
        {{"zarkout=[*.txt=*.gz],y"}, zark::front::kBuilt, "zarkout=([*.txt=*.gz],y)"},
        {{"zarkout=[a b],c"}, zark::front::kBuilt, "zarkout=([a b],c)"},
        {{"zarkout=[a]b,c"}, zark::front::kBuilt, "zarkout=([a]b,c)"},
        {{"zarkout=c,[a]b"}, zark::front::kBracket, ""},
        {{"zarkout=c,[a"}, zark::front::kBracket, ""},
        {{"zarkout=[a,c"}, zark::front::kBracket, ""},
        {{"compress,show=all"}, zark::front::kBuilt, "compress,show=(all)"},
        {{}, zark::front::kBuilt, ""},
        // One leading '-' or '+' is dropped, a second one is kept.
        {{"-compress", "+show=all", "--x"}, zark::front::kBuilt, "compress,show=all,-x"},
        // Quotes the shell left are the name's too (the file loops drop
        // the double quotes of an input element), and so are blanks.
        {{"zarkin=\"a, b\",c"}, zark::front::kBuilt, "zarkin=(\"a, b\",c)"},
        {{"zarkout=m y.txt,c.out"}, zark::front::kBuilt, "zarkout=(m y.txt,c.out)"},
        // A value that is one parenthesised list already is taken as it
        // stands; one that only begins and ends with parentheses is not.
        {{"zarkin=(a.txt,b.txt)"}, zark::front::kBuilt, "zarkin=(a.txt,b.txt)"},
        {{"zarkin=(a (1).txt,b)", "compress"}, zark::front::kBuilt, "zarkin=(a (1).txt,b),compress"},
        {{"kmexit=(f(l)p,q)"}, zark::front::kBuilt, "kmexit=(f(l)p,q)"},
        {{"zarkin=(a),(b)"}, zark::front::kBuilt, "zarkin=((a),(b))"},
        {{"zarkin=(a,b"}, zark::front::kBuilt, "zarkin=((a,b)"},
        // A bracket rule at the end of the argument, and one holding commas
        // and equals signs up to its closing bracket.
        {{"zarkout=x,[a b]"}, zark::front::kBuilt, "zarkout=(x,[a b])"},
        {{"zarkout=[a,b=c],d"}, zark::front::kBuilt, "zarkout=([a,b=c],d)"},
        {{"zarkout=[a=b]x,y"}, zark::front::kBracket, ""},
        // Without a comma the argument is no list: no bracket rule.
        {{"zarkout=[a=b]x"}, zark::front::kBuilt, "zarkout=[a=b]x"},
        // A comma without an equals sign: the argument as it stands.
        {{"compress,nopath"}, zark::front::kBuilt, "compress,nopath"},
        // Empty elements keep their commas; a list of commas only.
        {{"zarkin=a,,b"}, zark::front::kBuilt, "zarkin=(a,,b)"},
        {{"zarkin=,"}, zark::front::kBuilt, "zarkin=()"},
    };
    for (const Case &c : cases) {
        std::string out = "stale";
        const BuildResult r = build_params(c.args, out);
        EXPECT_EQ(r, c.result) << describe(c.args);
        EXPECT_EQ(out, c.params) << describe(c.args);
    }
}

TEST(Front, ParameterStringBound)
{
    // 1499 characters fit the 1500-byte string with its terminator.
    const std::string fits = "zarkin=" + std::string(1499 - 7, 'a');
    std::string out;
    EXPECT_EQ(build_params(std::vector<const char *>{fits.c_str()}, out), zark::front::kBuilt);
    EXPECT_EQ(out, fits);
    const std::string over = fits + "a";
    EXPECT_EQ(build_params(std::vector<const char *>{over.c_str()}, out), zark::front::kTooLong);
    EXPECT_TRUE(out.empty());
    // The commas between arguments count too.
    const std::string half(750, 'b');
    EXPECT_EQ(build_params(std::vector<const char *>{half.c_str(), half.c_str()}, out), zark::front::kTooLong);
}

TEST(Front, OneArgumentCommands)
{
    struct Command {
        const char *arg;
        char which;
        const char *text;
    };
    const Command cases[] = {
        {"-lis", 'l', ""},
        {"LIST", 'l', ""},
        {"-list=show,mode", 'l', "show,mode"},
        {"+def=mode=cx8,show=all", 'd', "mode=cx8,show=all"},
        {"DeFaults", 'd', ""},
        {"decompress", 0, nullptr},
        {"-li", 0, nullptr},
        {"--list", 0, nullptr},
        {"compress", 0, nullptr},
    };
    for (const Command &c : cases) {
        const char *text = nullptr;
        EXPECT_EQ(zark::front::one_argument_command(c.arg, text), c.which) << c.arg;
        if (c.which != 0) {
            EXPECT_STREQ(text, c.text) << c.arg;
        }
    }
}

}  // namespace
