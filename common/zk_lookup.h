// zark - what a lookup of a name answers (C++ only, shared by the layers).
//
// stat, lstat, fstatat, realpath, readlink, opendir, a directory read and
// getcwd answer a name that is not there and a lookup that failed alike:
// -1 (or a null pointer) and errno. Only ENOENT (nothing under the name)
// and ENOTDIR (a path through a file) say that the name is not there;
// every other error (EACCES, EIO, ELOOP, ENAMETOOLONG, ENOMEM, ...) says
// nothing of the name: it may well be there. Every lookup of a file of a
// run goes through these functions, and a caller that meets Failed never
// goes on as if the name were not there: it stops with the system's error
// (errno, EIO where the call set none), naming the name.
#ifndef ZARK_COMMON_ZK_LOOKUP_H
#define ZARK_COMMON_ZK_LOOKUP_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace zark {

enum class Found : uint8_t { Yes, No, Failed };

// What a lookup that failed with the error e says of its name.
constexpr Found found_of_error(int e)
{
    return e == 0 ? Found::Yes : e == ENOENT || e == ENOTDIR ? Found::No : Found::Failed;
}

// What a call answered: ok, or what errno then says (EIO where the call
// failed without setting it). errno is left set for Failed and No.
inline Found found(bool ok)
{
    if (ok) return Found::Yes;
    if (errno == 0) errno = EIO;
    return found_of_error(errno);
}

// The file a name reaches (follow) or the name itself (a symbolic link not
// followed), into st.
inline Found stat_of(const char *name, struct stat &st, bool follow = true)
{
    errno = 0;
    return found((follow ? ::stat(name, &st) : ::lstat(name, &st)) == 0);
}

// ... of the name in the directory dir (flags as fstatat takes them).
inline Found stat_at(int dir, const char *name, struct stat &st, int flags)
{
    errno = 0;
    return found(::fstatat(dir, name, &st, flags) == 0);
}

// The absolute path of name without symbolic links.
inline Found real_path(const char *name, std::string &out)
{
    char real[PATH_MAX];
    errno = 0;
    const Found f = found(::realpath(name, real) != nullptr);
    if (f == Found::Yes) out = real;
    return f;
}

// What the symbolic link name holds (EINVAL, Failed, for a name that is
// none).
inline Found link_target(const char *name, std::string &out)
{
    char target[PATH_MAX];
    errno = 0;
    const ssize_t n = ::readlink(name, target, sizeof target);
    if (n >= static_cast<ssize_t>(sizeof target)) errno = ENAMETOOLONG;
    const Found f = found(n > 0 && n < static_cast<ssize_t>(sizeof target));
    if (f == Found::Yes) out.assign(target, static_cast<std::size_t>(n));
    return f;
}

// The next name of path as the system follows it: where path is a symbolic
// link, its target (joined to the link's directory when relative) into
// next, Yes; No where path is no link (not there, or removed or replaced
// since it was looked at); Failed (errno).
inline Found next_link(const std::string &path, std::string &next)
{
    struct stat st {};
    const Found f = stat_of(path.c_str(), st, false);
    if (f != Found::Yes) return f;
    if (!S_ISLNK(st.st_mode)) return Found::No;
    std::string to;
    const Found t = link_target(path.c_str(), to);
    if (t == Found::No || (t == Found::Failed && errno == EINVAL)) return Found::No;
    if (t == Found::Failed) return t;
    const std::size_t slash = path.rfind('/');
    if (to.front() == '/' || slash == std::string::npos) next = std::move(to);
    else next = path.substr(0, slash + 1).append(to);
    return Found::Yes;
}

// The working directory: true, or false with errno (ERANGE: longer than a
// path holds). A working directory that was removed (ENOENT) is a failure
// here too: nothing is there to name.
inline bool working_directory(std::string &out)
{
    char cwd[PATH_MAX];
    errno = 0;
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        if (errno == 0) errno = EIO;
        return false;
    }
    out = cwd;
    return true;
}

// The next entry of the open directory d into entry: Yes, No at its end,
// Failed when the read failed (the entries before it were given).
inline Found next_entry(DIR *d, const dirent *&entry)
{
    errno = 0;
    entry = ::readdir(d);
    if (entry != nullptr) return Found::Yes;
    return errno == 0 ? Found::No : Found::Failed;
}

}  // namespace zark

#endif  // ZARK_COMMON_ZK_LOOKUP_H
