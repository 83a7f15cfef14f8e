// Seeds of fuzz_output_names: output elements of every kind with paths, stored
// names and segment headers, and command lines with lists and brackets.
#include <string>
#include <vector>

#include "seed_files.h"

namespace {

// The pieces joined by zero bytes.
std::string joined(const std::vector<std::string> &pieces)
{
    std::string s;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) s.push_back('\0');
        s += pieces[i];
    }
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 1;
    const std::vector<std::string> cases = {
        joined({"[.txt=.zrk]", "/d/r.txt", "/src/a.txt", "\x03\r\n"}),
        joined({"[*.c]", "/d/x.c", "../../etc/x.c", "\x03\n"}),
        joined({"[]", "r", "/abs/dir/", "\xd8\x40"}),
        joined({"[*]", "/a", "sub/../../b", std::string(1, '\x01')}),
        joined({"\"[name]\"", "/p/q", "name", "\x02\x0a"}),
        joined({"plain.out", "/x", ".", ""}),
        "compress\nzarkin=a,b\nzarkout=[*.txt=*.gz],y\nzarkout=c,[a]b",
    };
    int n = 0;
    for (const std::string &c : cases)
        if (!seeds::write(dir, "seed" + std::to_string(n++), reinterpret_cast<const uint8_t *>(c.data()), c.size()))
            return 1;
    return 0;
}
