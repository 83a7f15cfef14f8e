// The descriptors a run may reach by name: only those the caller handed it
// open (see zkupmod_descriptors.h).
#include "utility/zkupmod_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/zk_lookup.h"
#include "utility/zkupmod_outfile.h"
#include "zarktypes.h"

namespace zark::run {

namespace {

// Symbolic links followed in a name at most (as the system follows them).
constexpr int kMostLinks = 40;

// Bit n: standard descriptor n is held on /dev/null (by the program for its
// life, or by a run while it lasts).
std::atomic<unsigned> g_held{0};
// Bit n: standard descriptor n holds a file of the run (the log).
std::atomic<unsigned> g_stands_in{0};

// The caller's descriptors of the run in progress, sorted; recorded is
// false outside a run (and where /proc/self/fd cannot be listed).
struct Recorded {
    bool recorded = false;
    std::vector<int> fds;
};
Recorded g_caller;

// A standard descriptor held on /dev/null, or holding a file of the run.
bool taken(int fd)
{
    return fd >= 0 && fd <= STDERR_FILENO && ((g_held.load() | g_stands_in.load()) & (1u << fd)) != 0;
}

void mark(std::atomic<unsigned> &mask, int fd, bool on)
{
    if (fd < 0 || fd > STDERR_FILENO) return;
    if (on) mask.fetch_or(1u << fd);
    else mask.fetch_and(~(1u << fd));
}

bool open_now(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// Whether a descriptor open with the status flags flags serves access.
bool serves(int flags, Access access)
{
    const int mode = flags & O_ACCMODE;
    return access == Access::Read ? mode != O_WRONLY : mode != O_RDONLY;
}

// The number a name gives a descriptor of the process (the name's links
// followed one by one until a directory that is /proc/self/fd or
// /proc/thread-self/fd, whatever names it), open or not; -1 for any other
// name, and -1 with error set where a lookup failed (nothing is known of
// what the name reaches).
int descriptor_number(const std::string &name, int &error)
{
    error = 0;
    if (name.empty()) return -1;
    const auto failed = [&error] {
        error = errno;
        return -1;
    };
    std::string self;
    std::string thread;
    const zark::Found have_self = zark::real_path("/proc/self/fd", self);
    if (have_self == zark::Found::Failed) return failed();
    const zark::Found have_thread = zark::real_path("/proc/thread-self/fd", thread);
    if (have_thread == zark::Found::Failed) return failed();
    if (have_self != zark::Found::Yes && have_thread != zark::Found::Yes) return -1;
    std::string path = name;
    for (int i = 0; i <= kMostLinks; ++i) {
        const auto [dir, base] = split_name(path);
        // A number as the system writes it (no leading zero: "03" names no
        // descriptor there).
        const bool digits = !base.empty() && base.size() <= 9 && (base.size() == 1 || base.front() != '0') &&
                            std::all_of(base.begin(), base.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            std::string real;
            const zark::Found f = zark::real_path(dir.c_str(), real);
            if (f == zark::Found::Failed) return failed();
            if (f == zark::Found::Yes && ((have_self == zark::Found::Yes && real == self) ||
                                          (have_thread == zark::Found::Yes && real == thread)))
                return std::stoi(std::string(base));
        }
        // The next link of the name, as the system follows it.
        std::string next;
        switch (zark::next_link(path, next)) {
        case zark::Found::Yes:
            path = std::move(next);
            break;
        case zark::Found::No:
            return -1;
        case zark::Found::Failed:
            return failed();
        }
    }
    return -1;
}

// fd when the caller handed it over open for access, else -1.
int caller_for(int fd, Access access)
{
    if (!caller_descriptor(fd)) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && serves(flags, access) ? fd : -1;
}

}  // namespace

CallerDescriptors::CallerDescriptors()
{
    g_caller = Recorded{};
    errno = 0;
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir("/proc/self/fd"), &::closedir);
    if (!dir) {
        // Without /proc (nothing there) every open descriptor counts as the
        // caller's; a list that could not be read otherwise is the run's
        // end (ENOMEM: no memory).
        if (zark::found(false) == zark::Found::Failed) error_ = errno;
        return;
    }
    const int own = ::dirfd(dir.get());
    std::vector<int> fds;
    try {
        for (;;) {
            const dirent *e = nullptr;
            const zark::Found f = zark::next_entry(dir.get(), e);
            if (f == zark::Found::No) break;
            if (f == zark::Found::Failed) {
                // No descriptor reached by name rather than any.
                error_ = errno;
                fds.clear();
                break;
            }
            char *end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            if (end == e->d_name || *end != '\0' || fd < 0 || fd > INT_MAX) continue;
            const int n = static_cast<int>(fd);
            if (n != own && !taken(n)) fds.push_back(n);
        }
    } catch (const std::bad_alloc &) {
        error_ = ENOMEM;
        fds.clear();
    }
    std::sort(fds.begin(), fds.end());
    g_caller.fds = std::move(fds);
    g_caller.recorded = true;
}

CallerDescriptors::~CallerDescriptors() { g_caller = Recorded{}; }

void mark_held(int fd, bool on) { mark(g_held, fd, on); }

void mark_stands_in(int fd, bool on) { mark(g_stands_in, fd, on); }

bool caller_descriptor(int fd)
{
    if (fd < 0 || taken(fd) || !open_now(fd)) return false;
    return !g_caller.recorded || std::binary_search(g_caller.fds.begin(), g_caller.fds.end(), fd);
}

NamedDescriptor descriptor_named(const std::string &name, Access access)
{
    NamedDescriptor d;
    const int fd = descriptor_number(name, d.error);
    if (fd < 0) return d;
    d.named = true;
    d.fd = caller_for(fd, access);
    return d;
}

int32_t descriptor_refused(std::string_view name, Access access)
{
    int fd = -1;
    if (standard_stream(name)) {
        fd = caller_for(access == Access::Read ? STDIN_FILENO : STDOUT_FILENO, access);
    } else {
        const NamedDescriptor d = descriptor_named(std::string(name), access);
        if (d.error != 0) return zk_rc_system(d.error);
        if (!d.named) return 0;
        fd = d.fd;
    }
    return fd >= 0 ? 0 : zk_rc_system(EBADF);
}

}  // namespace zark::run
