// zark - the local time of a moment, for the dates a run shows and a
// ZARKFILE stores (C++ only, shared by the layers). The C library loads
// the time zone at its first conversion; without memory for it, it
// converts as if the zone were UTC (or one it could not finish reading)
// and tells so only in errno. Such a date is no date of the run: it is
// no memory, as anywhere else.
#ifndef ZARK_COMMON_ZK_LOCAL_TIME_H
#define ZARK_COMMON_ZK_LOCAL_TIME_H

#include <cerrno>
#include <ctime>
#include <new>

namespace zark {

// The local time of t (all fields 0 when the C library cannot convert
// it); std::bad_alloc when the conversion found no memory (ENOMEM).
inline std::tm local_time(std::time_t t)
{
    std::tm tm{};
    const int saved = errno;
    errno = 0;
    const bool converted = ::localtime_r(&t, &tm) != nullptr;
    const bool no_memory = errno == ENOMEM;
    errno = saved;
    if (no_memory) throw std::bad_alloc();
    if (!converted) tm = std::tm{};
    return tm;
}

}  // namespace zark

#endif  // ZARK_COMMON_ZK_LOCAL_TIME_H
