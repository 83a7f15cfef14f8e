// zark_mkdata - makes the installation data at build time and checks it.
//
//   zark_mkdata <zark_msg.txt> <lib directory>
//
// writes <lib directory>/zark_msg.dat (401 records of 80 bytes from the
// readable message source) and <lib directory>/zark_def.dat (the built-in
// defaults record). Every message text is checked against the arguments
// its number is printed with; a text that does not fit, a number given
// twice, a missing message of the catalogue or of a return code, a text
// over 80 bytes or one that is not a line (every text but the language)
// fails the run (exit status 1) and with it the build.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "zkupmod.h"

namespace {

constexpr int kRecords = ZK_MSG_HIGHEST + 1;

struct Source {
    std::array<std::optional<std::string>, kRecords> text;
    int errors = 0;
};

void error(Source &s, const std::string &where, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
    ++s.errors;
}

// Resolves \n, \t and \\; nullopt for any other escape.
std::optional<std::string> unescape(const std::string &raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (++i == raw.size()) return std::nullopt;
        switch (raw[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

Source read_source(const char *path)
{
    Source s;
    std::ifstream in(path);
    if (!in) {
        error(s, path, "cannot be read");
        return s;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const std::string where = std::string(path) + ":" + std::to_string(n);
        if (line.empty() || line[0] == '#') continue;
        if (line.size() < 4 || line[3] != ' ' || line.find_first_not_of("0123456789") != 3) {
            error(s, where, "a line is \"NNN text\"");
            continue;
        }
        const int number = std::stoi(line.substr(0, 3));
        if (number >= kRecords) {
            error(s, where, "number above 400");
            continue;
        }
        const std::optional<std::string> text = unescape(line.substr(4));
        if (!text) {
            error(s, where, "escape other than \\n, \\t, \\\\");
            continue;
        }
        if (s.text[static_cast<std::size_t>(number)]) {
            error(s, where, "message " + std::to_string(number) + " given twice");
            continue;
        }
        if (const char *why = zark::msg::check_text(number, *text))
            error(s, where, "message " + std::to_string(number) + " " + why);
        else if (number != 0 && text->size() < ZK_MSG_RECORD &&
                 (text->empty() || text->back() != '\n'))
            error(s, where, "message " + std::to_string(number) + " does not end with \\n");
        s.text[static_cast<std::size_t>(number)] = *text;
    }
    for (int n = 0; n < kRecords; ++n) {
        if (s.text[static_cast<std::size_t>(n)]) continue;
        if (n == 0 || zark::msg::in_catalogue(n) || zark::msg::is_return_code(n) || zark::msg::words_a_code(n))
            error(s, path, "message " + std::to_string(n) + " is missing");
    }
    return s;
}

// Writes data to path through a file beside it, renamed when complete.
bool write_file(const std::string &path, const void *data, std::size_t size)
{
    const std::string temp = path + ".new";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::vector<char> message_file(const Source &s)
{
    std::vector<char> out(static_cast<std::size_t>(kRecords) * ZK_MSG_RECORD, '\0');
    for (int n = 0; n < kRecords; ++n) {
        const std::string text =
            s.text[static_cast<std::size_t>(n)].value_or("Code " + std::to_string(n) + "\n");
        std::memcpy(out.data() + static_cast<std::size_t>(n) * ZK_MSG_RECORD, text.data(), text.size());
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zark_mkdata <zark_msg.txt> <lib directory>\n");
        return 2;
    }
    const Source source = read_source(argv[1]);
    if (source.errors != 0) return 1;
    const std::string dir = argv[2];
    ::mkdir(dir.c_str(), 0755);
    const std::vector<char> messages = message_file(source);
    DefaultsRecord defaults;
    zk_builtin_defaults(&defaults);
    if (!write_file(dir + "/zark_msg.dat", messages.data(), messages.size()) ||
        !write_file(dir + "/zark_def.dat", &defaults, sizeof defaults)) {
        std::fprintf(stderr, "zark_mkdata: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
