// File lists and output names of the utility: the expansion of one input
// element (build_namelist), the same-file test (same_name), the [old=new]
// substitution (do_subst) and the kinds of output list elements
// (parse_outspec).
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/zk_boundary.h"
#include "common/zk_lookup.h"
#include "utility/zkupmod_internal.h"
#include "zarkup.h"

namespace {

constexpr std::size_t kMaxPath = ZK_NAME_MAX;

// The names of one input element, held as the C library's expansion holds
// them (each name and the vector of names from malloc, the vector ended by
// a null pointer), so that globfree releases them. Nothing here throws or
// aborts: memory that runs out is an answer (false), and the list stays
// whole with the names added so far.
class Names {
public:
    explicit Names(glob_t &list) : list_(list) {}

    std::size_t size() const { return list_.gl_pathc; }
    const char *at(std::size_t i) const { return list_.gl_pathv[i]; }

    bool add(std::string_view name)
    {
        auto *copy = static_cast<char *>(std::malloc(name.size() + 1));
        if (copy == nullptr) return false;
        std::memcpy(copy, name.data(), name.size());
        copy[name.size()] = '\0';
        if (list_.gl_pathc + 2 > room_) {
            const std::size_t want = std::max<std::size_t>(16, room_ * 2);
            void *grown = std::realloc(list_.gl_pathv, want * sizeof(char *));
            if (grown == nullptr) {
                std::free(copy);
                return false;
            }
            list_.gl_pathv = static_cast<char **>(grown);
            room_ = want;
        }
        list_.gl_pathv[list_.gl_pathc++] = copy;
        list_.gl_pathv[list_.gl_pathc] = nullptr;
        return true;
    }

    // The names from first on in the order the C library's expansion gives
    // them (by strcoll, the directories' marks included).
    void sort_from(std::size_t first)
    {
        std::sort(list_.gl_pathv + first, list_.gl_pathv + list_.gl_pathc,
                  [](const char *a, const char *b) { return std::strcoll(a, b) < 0; });
    }

private:
    glob_t &list_;
    std::size_t room_ = 0;
};

// Whether a component of a pattern holds a wildcard: '*', '?', or a '['
// with a ']' after it; a character behind a backslash is none.
bool has_wildcard(std::string_view part)
{
    bool bracket = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '*' || c == '?') return true;
        if (c == '\\' && i + 1 < part.size()) ++i;
        else if (c == '[') bracket = true;
        else if (c == ']' && bracket) return true;
    }
    return false;
}

// A component followed by '/' without the backslash at its end that
// escapes that '/' (an odd number of backslashes ends it).
std::string_view before_slash(std::string_view part)
{
    std::size_t n = 0;
    while (n < part.size() && part[part.size() - 1 - n] == '\\') ++n;
    if (n % 2 == 1) part.remove_suffix(1);
    return part;
}

// A component without wildcards as the name it stands for: each backslash
// dropped, the character behind it taken as it is.
std::string unescaped(std::string_view part)
{
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '\\' && i + 1 < part.size()) ++i;
        out.push_back(part[i]);
    }
    return out;
}

// Where an expansion stops: a lookup that failed (the name and the
// system's error, ENOMEM where memory ran out). Only ENOENT and ENOTDIR
// say that a name is not there; any other failure of a lookup says
// nothing of what is there, and the expansion is not made of what it saw
// (an unreadable directory is not an empty one).
using zark::util::ExpandFailure;

bool failed(ExpandFailure &failure, int error, std::string_view name)
{
    failure.error = error != 0 ? error : EIO;
    failure.name.assign(name);
    while (failure.name.size() > 1 && failure.name.back() == '/') failure.name.pop_back();
    return false;
}

// Calls each(entry) for the entries of the directory dir ("" the root), in
// the order the directory gives them. A directory that is not there (or a
// name that is no directory) has no entries. True, or false where the
// directory could not be opened or read, or where each answered false.
template <class Each>
bool each_entry(const std::string &dir, ExpandFailure &failure, Each &&each)
{
    const std::string path = dir.empty() ? "/" : dir;
    errno = 0;
    DIR *d = ::opendir(path.c_str());
    if (d == nullptr) {
        const zark::Found f = zark::found(false);
        return f == zark::Found::No || failed(failure, errno, path);
    }
    const std::unique_ptr<DIR, int (*)(DIR *)> closing(d, &::closedir);
    for (;;) {
        const dirent *e = nullptr;
        switch (zark::next_entry(d, e)) {
        case zark::Found::Yes:
            if (!each(e->d_name)) return false;
            break;
        case zark::Found::No:
            return true;
        case zark::Found::Failed:
            return failed(failure, errno, path);
        }
    }
}

// The name marked as the expansion marks it: a directory (what stat finds,
// so also a link to one) ends in '/'; a link to nothing is a name. False
// where the lookup failed.
bool mark(std::string &name, bool &is_dir, ExpandFailure &failure)
{
    struct stat st {};
    is_dir = false;
    switch (zark::stat_of(name.c_str(), st)) {
    case zark::Found::Yes:
        is_dir = S_ISDIR(st.st_mode);
        if (is_dir && !name.ends_with('/')) name.push_back('/');
        return true;
    case zark::Found::No:
        return true;
    case zark::Found::Failed:
        break;
    }
    return failed(failure, errno, name);
}

// Expands the absolute pattern path into names, component by component as
// the C library's glob (GLOB_MARK) does. The components before the first
// one with a wildcard are taken as they are (backslashes dropped). From
// there on, each is matched in every directory reached so far: one that
// holds a wildcard or a backslash against the directory's entries (a
// leading '.' only by a '.'; "." and ".." are entries too), any other one
// by lstat of the name it makes (a symbolic link to nothing is there). A
// pattern ending in '/' keeps, of the names its last component's entries
// match, the directories. The names found are added marked, in glob's
// sorted order. False where a lookup failed or memory ran out.
bool expand_pattern(std::string_view path, Names &names, ExpandFailure &failure)
{
    bool directories = false;
    while (path.size() > 1 && path.back() == '/') {
        path = before_slash(path.substr(0, path.size() - 1));
        directories = true;
    }
    std::vector<std::string_view> parts;
    for (std::string_view rest = path.substr(1); path.size() > 1;) {
        const std::size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::size_t wild = 0;
    while (wild < parts.size() && !has_wildcard(parts[wild])) ++wild;
    if (wild == parts.size() && !parts.empty()) wild = parts.size() - 1;

    std::vector<std::string> found{""};
    bool matched = false;      // the last component matched against entries
    bool parts_empty = false;  // the component before was empty
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string_view part = last ? parts[i] : before_slash(parts[i]);
        if (i < wild) {
            const std::string name = unescaped(part);
            for (std::string &f : found) f.append("/").append(name);
            continue;
        }
        // Slashes in a row after a wildcard give two, as glob joins them.
        if (part.empty() && i > wild && parts_empty) continue;
        parts_empty = part.empty();
        std::vector<std::string> next;
        matched = has_wildcard(part) || part.find('\\') != std::string_view::npos;
        if (matched) {
            const std::string pattern(part);
            for (const std::string &dir : found) {
                const bool read = each_entry(dir, failure, [&](const char *entry) {
                    errno = 0;
                    const int m = ::fnmatch(pattern.c_str(), entry, FNM_PERIOD);
                    if (m == 0) next.push_back(dir + "/" + entry);
                    else if (m != FNM_NOMATCH && errno == ENOMEM) return failed(failure, ENOMEM, dir);
                    return true;
                });
                if (!read) return false;
            }
        } else {
            for (const std::string &dir : found) {
                std::string name = dir + "/" + std::string(part);
                struct stat st {};
                const zark::Found f = zark::stat_of(name.c_str(), st, false);
                if (f == zark::Found::Yes || errno == EOVERFLOW) next.push_back(std::move(name));
                else if (f == zark::Found::Failed) return failed(failure, errno, name);
            }
        }
        found = std::move(next);
    }
    const std::size_t first = names.size();
    for (std::string &name : found) {
        if (name.empty()) name.push_back('/');  // the root (an assignment here trips a false -Wrestrict of g++ 12)
        bool is_dir = false;
        if (!mark(name, is_dir, failure)) return false;
        if (directories && matched && !is_dir) continue;
        if (!names.add(name)) return failed(failure, ENOMEM, name);
    }
    names.sort_from(first);
    return true;
}

// The entries of the directory dir (a name ending in '/') that do not
// begin with '.', added behind it, marked and in glob's sorted order, as
// glob gives dir followed by '*'. False where a lookup failed or memory
// ran out.
bool add_directory(const std::string &dir, Names &names, ExpandFailure &failure)
{
    const std::size_t first = names.size();
    const bool read = each_entry(dir, failure, [&](const char *entry) {
        if (entry[0] == '.') return true;
        std::string name = dir + entry;
        bool is_dir = false;
        if (!mark(name, is_dir, failure)) return false;
        return names.add(name) || failed(failure, ENOMEM, name);
    });
    names.sort_from(first);
    return read;
}

}  // namespace

namespace zark::util {

bool absolute_pattern(std::string_view pattern, std::string &out)
{
    if (!pattern.empty() && pattern.front() == '/') {
        out.assign(pattern);
        return true;
    }
    std::string dir;
    if (!zark::working_directory(dir)) return false;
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

int expand_names(glob_t &list, std::string_view pattern, ExpandFailure &failure)
{
    failure = ExpandFailure{};
    if (list.gl_pathv != nullptr) globfree(&list);
    list = glob_t{};
    if (pattern.empty()) return 0;

    std::string path;
    if (!absolute_pattern(pattern, path)) {
        // A working directory longer than a path holds makes a full name
        // longer than a name holds; any other failure is the lookup's.
        if (errno == ERANGE) return ZK_RC_NAMELIST;
        failed(failure, errno, ".");
        return ZK_RC_FAIL;
    }
    if (path.size() > kMaxPath) return ZK_RC_NAMELIST;

    Names names(list);
    if (!expand_pattern(path, names, failure)) return ZK_RC_FAIL;

    // Every directory found is searched once (by device and inode), so a
    // symbolic link back to a directory above ends the walk.
    std::set<std::pair<dev_t, ino_t>> searched;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name(names.at(i));
        if (name.empty() || name.back() != '/') continue;
        struct stat st {};
        switch (zark::stat_of(name.c_str(), st)) {
        case zark::Found::Yes:
            break;
        case zark::Found::No:
            // Removed since it was found: nothing below it.
            continue;
        case zark::Found::Failed:
            failed(failure, errno, name);
            return ZK_RC_FAIL;
        }
        if (!S_ISDIR(st.st_mode) || !searched.insert({st.st_dev, st.st_ino}).second) continue;
        if (!add_directory(name, names, failure)) return ZK_RC_FAIL;
    }
    return 0;
}

}  // namespace zark::util

extern "C" {

// The names are expanded here, not by the C library's glob: where memory
// runs out, that may abort the process or give fewer names as if nothing
// more matched, and a directory it cannot read is taken as empty. On a
// failure the list is left empty; a lookup that failed is 96 with errno
// its error (ENOMEM: -1).
extern "C" int build_namelist(glob_t *list, const char *pattern)
{
    if (list == nullptr) return ZK_RC_NAMELIST;
    zark::util::ExpandFailure failure;
    int rc = zark::answer_or(ZK_RC_FAIL, [&] {
        return zark::util::expand_names(*list, pattern != nullptr ? pattern : "", failure);
    });
    if (rc != 0) {
        if (list->gl_pathv != nullptr) globfree(list);
        *list = glob_t{};
    }
    if (rc == ZK_RC_FAIL && failure.error != 0 && failure.error != ENOMEM) {
        rc = ZK_RC_NAMELIST;
        errno = failure.error;
    }
    return rc;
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
