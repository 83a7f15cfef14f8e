// File lists and output names of the utility: the expansion of one input
// element (build_namelist), the same-file test (same_name), the [old=new]
// substitution (do_subst) and the kinds of output list elements
// (parse_outspec).
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/zk_boundary.h"
#include "utility/zkupmod_internal.h"
#include "zarkup.h"

namespace {

constexpr std::size_t kMaxPath = ZK_NAME_MAX;

// The name with every character that glob would read as a wildcard or an
// escape preceded by a backslash, so that a directory found is searched
// by its own name whatever it holds.
std::string glob_escaped(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 8);
    for (const char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace

namespace zark::util {

bool absolute_pattern(std::string_view pattern, std::string &out)
{
    if (!pattern.empty() && pattern.front() == '/') {
        out.assign(pattern);
        return true;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    std::string dir(cwd);
    while (pattern.starts_with("../") && !dir.empty()) {
        pattern.remove_prefix(3);
        const std::size_t slash = dir.rfind('/');
        dir.resize(slash == std::string::npos ? 0 : slash);
    }
    out = dir;
    out.push_back('/');
    out.append(pattern);
    return true;
}

}  // namespace zark::util

extern "C" {

static int build_namelist_body(glob_t *list, const char *pattern)
{
    if (list == nullptr) return ZK_RC_NAMELIST;
    if (list->gl_pathv != nullptr) globfree(list);
    *list = glob_t{};
    if (pattern == nullptr || *pattern == '\0') return 0;

    std::string path;
    if (!zark::util::absolute_pattern(pattern, path)) return ZK_RC_NAMELIST;
    if (path.size() > kMaxPath) return ZK_RC_NAMELIST;

    int rc = ::glob(path.c_str(), GLOB_MARK, nullptr, list);
    if (rc == GLOB_NOMATCH) return 0;
    if (rc == GLOB_NOSPACE) return ZK_RC_FAIL;
    if (rc != 0) return ZK_RC_NAMELIST;

    // Every directory found is searched once (by device and inode), so a
    // symbolic link back to a directory above ends the walk.
    std::set<std::pair<dev_t, ino_t>> searched;
    for (std::size_t i = 0; i < list->gl_pathc; ++i) {
        const std::string name(list->gl_pathv[i]);
        if (name.empty() || name.back() != '/') continue;
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!searched.insert({st.st_dev, st.st_ino}).second) continue;
        const std::string inner = glob_escaped(name) + "*";
        rc = ::glob(inner.c_str(), GLOB_MARK | GLOB_APPEND, nullptr, list);
        if (rc == GLOB_NOSPACE) return ZK_RC_FAIL;
        if (rc != 0 && rc != GLOB_NOMATCH) return ZK_RC_NAMELIST;
    }
    return 0;
}

extern "C" int build_namelist(glob_t *list, const char *pattern)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return build_namelist_body(list, pattern); });
}

static int same_name_body(const char *first, const char *second)
{
    if (first == nullptr || second == nullptr) return 0;
    char a[PATH_MAX];
    char b[PATH_MAX];
    if (::realpath(first, a) == nullptr || ::realpath(second, b) == nullptr) return 0;
    if (std::strcmp(a, b) == 0) return 1;
    // Two names of one file (a hard link) are the same file too.
    struct stat sa {};
    struct stat sb {};
    if (::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return 1;
    return 0;
}

extern "C" int same_name(const char *first, const char *second)
{
    return zark::answer_or(0, [&] { return same_name_body(first, second); });
}

static int do_subst_body(const char *path, char *out, const char *old_text, const char *new_text)
{
    if (path == nullptr || out == nullptr || old_text == nullptr || new_text == nullptr)
        return ZK_RC_NAME;
    const std::string_view p(path);
    const std::string_view o(old_text);
    const std::string_view n(new_text);
    if (p.size() > kMaxPath) return ZK_RC_NAME;
    const std::size_t slash = p.rfind('/');
    const std::size_t from = slash == std::string_view::npos ? 0 : slash;
    const std::size_t at = p.find(o, from);
    if (at == std::string_view::npos) return ZK_RC_NO_OLD_TEXT;
    if (p.size() - o.size() + n.size() > kMaxPath) return ZK_RC_NAME;
    std::string result(p.substr(0, at));
    result.append(n);
    result.append(p.substr(at + o.size()));
    std::memcpy(out, result.c_str(), result.size() + 1);
    return 0;
}

extern "C" int do_subst(const char *path, char *out, const char *old_text, const char *new_text)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return do_subst_body(path, out, old_text, new_text); });
}

static int parse_outspec_body(const char *element, char *part1, char *part2)
{
    if (element == nullptr || part1 == nullptr || part2 == nullptr) return ZK_OUT_BAD;
    part1[0] = '\0';
    part2[0] = '\0';
    std::string_view e(element);
    if (e.starts_with('"')) {
        if (e.size() < 2 || !e.ends_with('"')) return ZK_OUT_BAD;
        e = e.substr(1, e.size() - 2);
    }
    if (e == "[]") return ZK_OUT_BASENAME;
    if (e == "[*]") return ZK_OUT_STORED;
    if (!e.starts_with('[')) return ZK_OUT_NAME;
    if (e.size() < 2 || !e.ends_with(']') || e.find('/') != std::string_view::npos) return ZK_OUT_BAD;
    const std::string_view inner = e.substr(1, e.size() - 2);
    const auto put = [](char *to, std::string_view text) {
        if (text.size() >= ZK_OUT_PART) return false;
        std::memcpy(to, text.data(), text.size());
        to[text.size()] = '\0';
        return true;
    };
    const std::size_t eq = inner.find('=');
    if (eq != std::string_view::npos) {
        if (!put(part1, inner.substr(0, eq)) || !put(part2, inner.substr(eq + 1))) return ZK_OUT_BAD;
        return ZK_OUT_SUBST;
    }
    if (!put(part1, inner)) return ZK_OUT_BAD;
    return inner.find_first_of("*?") != std::string_view::npos ? ZK_OUT_PATTERN : ZK_OUT_MEMBER;
}

extern "C" int parse_outspec(const char *element, char *part1, char *part2)
{
    return zark::answer_or(ZK_OUT_BAD, [&] { return parse_outspec_body(element, part1, part2); });
}

}  // extern "C"
