// zark - the local time of a moment, for the dates a run shows and a
// ZARKFILE stores (C++ only, shared by the layers). The C library loads
// the time zone at its first conversion; without memory for it, it
// converts as if the zone were UTC (or one it could not finish reading)
// and tells so only in errno. Such a date is no date of the run: it is
// no memory, as anywhere else. The C library does not load the zone again
// by itself (a later conversion, even tzset, finds TZ unchanged and keeps
// what it has): after no memory the next conversion loads it anew first.
#ifndef ZARK_COMMON_ZK_LOCAL_TIME_H
#define ZARK_COMMON_ZK_LOCAL_TIME_H

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace zark {

namespace zone {

// A conversion of this process found no memory for the time zone: the C
// library holds what it could make of it until the zone is loaded anew.
// The C library's zone is one for the process, and so is this.
inline bool g_reload_owed = false;

// The entry of TZ in the environment ("TZ=..."), or null when TZ is not set.
inline char *tz_entry()
{
    for (char **e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, "TZ=", 3) == 0) return *e;
    return nullptr;
}

// Loads the time zone anew; false when that found no memory either. The
// C library loads it again only where TZ changed since its last load (or
// is not set): for a moment TZ holds another value, then its own entry
// again (putenv replaces an entry in place, taking no memory), and the
// environment is as it was.
inline bool reload()
{
    static char kOther[] = "TZ=UTC0";
    static char kOtherElse[] = "TZ=UTC1";
    const int saved = errno;
    errno = 0;
    if (char *entry = tz_entry(); entry != nullptr) {
        // The value as the C library compares it (a leading ':' dropped).
        const char *value = entry + 3;
        if (*value == ':') ++value;
        (void)::putenv(std::strcmp(value, kOther + 3) == 0 ? kOtherElse : kOther);
        ::tzset();
        (void)::putenv(entry);
        errno = 0;
    }
    ::tzset();
    const bool loaded = errno != ENOMEM;
    errno = saved;
    return loaded;
}

}  // namespace zone

// The local time of t (all fields 0 when the C library cannot convert
// it); std::bad_alloc when the conversion found no memory (ENOMEM), also
// where the zone could not be loaded anew after such a conversion.
inline std::tm local_time(std::time_t t)
{
    if (zone::g_reload_owed) {
        if (!zone::reload()) throw std::bad_alloc();
        zone::g_reload_owed = false;
    }
    std::tm tm{};
    const int saved = errno;
    errno = 0;
    const bool converted = ::localtime_r(&t, &tm) != nullptr;
    const bool no_memory = errno == ENOMEM;
    errno = saved;
    if (no_memory) {
        zone::g_reload_owed = true;
        throw std::bad_alloc();
    }
    if (!converted) tm = std::tm{};
    return tm;
}

}  // namespace zark

#endif  // ZARK_COMMON_ZK_LOCAL_TIME_H
