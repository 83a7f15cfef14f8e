// Command-line front of zark: joining the arguments into the parameter
// string of a run.
#include "utility/zarkhp_args.h"

#include <cstring>
#include <string_view>

#include "zkupmod.h"

namespace zark::front {

namespace {

constexpr auto npos = std::string_view::npos;

// The length of the bracketed element that starts at rest[0] == '[', or
// npos when the bracket rule refuses it.
std::size_t bracket_element(std::string_view rest)
{
    const std::size_t close = rest.find(']');
    if (close == npos) return npos;
    const std::size_t further = rest.find('[', 1);
    const std::size_t equals = rest.find('=');
    const std::size_t comma = rest.find(',');
    // A plain name in brackets: kept up to the comma behind it.
    if (further == npos && equals == npos && comma != npos && comma > close) return comma;
    // Otherwise every further opening bracket takes the next closing one,
    // and the element must end with the argument or a comma.
    std::size_t end = close;
    for (std::size_t open = further; open != npos; open = rest.find('[', open + 1)) {
        end = rest.find(']', end + 1);
        if (end == npos) return npos;
    }
    if (end + 1 < rest.size() && rest[end + 1] != ',') return npos;
    return end + 1;
}

// Whether value is one parenthesised list: its first '(' closes at its
// last character.
bool one_list(std::string_view value)
{
    if (value.size() < 2 || value.front() != '(' || value.back() != ')') return false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '(') ++depth;
        else if (value[i] == ')' && --depth == 0) return i + 1 == value.size();
    }
    return false;
}

// Appends a list argument (it holds a comma and an equals sign). A value
// that is one parenthesised list already is taken as it stands; any other
// is wrapped in parentheses, each element as written (its blanks and the
// quotes the shell left are part of a name).
bool append_list(std::string_view arg, std::string &out)
{
    const std::size_t eq = arg.find('=');
    out.append(arg.substr(0, eq + 1));
    if (one_list(arg.substr(eq + 1))) {
        out.append(arg.substr(eq + 1));
        return true;
    }
    out.push_back('(');
    std::size_t p = eq + 1;
    while (p < arg.size()) {
        if (arg[p] == ',') {
            out.push_back(',');
            ++p;
            continue;
        }
        if (arg[p] == '[') {
            const std::size_t n = bracket_element(arg.substr(p));
            if (n == npos) return false;
            out.append(arg.substr(p, n));
            p += n;
            continue;
        }
        std::size_t q = arg.find(',', p);
        if (q == npos) q = arg.size();
        out.append(arg.substr(p, q - p));
        p = q;
    }
    if (out.back() == ',') out.pop_back();
    out.push_back(')');
    return true;
}

}  // namespace

BuildResult build_params(std::span<const char *const> args, std::string &out)
{
    out.clear();
    for (const char *a : args) {
        std::string_view arg(a != nullptr ? a : "");
        if (!arg.empty() && (arg.front() == '-' || arg.front() == '+')) arg.remove_prefix(1);
        // A comma without an equals sign has no keyword part to keep: the
        // argument goes in as it stands, like one without a comma.
        if (arg.find(',') == npos || arg.find('=') == npos) {
            out.append(arg);
        } else if (!append_list(arg, out)) {
            out.clear();
            return kBracket;
        }
        out.push_back(',');
    }
    if (!out.empty()) out.pop_back();
    if (out.size() + 1 > kParamBytes) {
        out.clear();
        return kTooLong;
    }
    return kBuilt;
}

char one_argument_command(const char *arg, const char *&text)
{
    if (*arg == '-' || *arg == '+') ++arg;
    if (std::strlen(arg) < 3) return 0;
    char word[3];
    lowerCase(word, arg, 3);
    const std::string_view w(word, 3);
    const char *eq = std::strchr(arg, '=');
    text = eq != nullptr ? eq + 1 : "";
    if (w == "lis") return 'l';
    if (w == "def") return 'd';
    return 0;
}

}  // namespace zark::front
