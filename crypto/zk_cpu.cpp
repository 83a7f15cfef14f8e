// zark - processor feature detection, done once.
#include "crypto/zk_cpu.h"

namespace zk::cpu {

bool has_clmul()
{
#if defined(__x86_64__) || defined(__i386__)
    // The lambda runs once, on the first call; the function-local static caches its result, and
    // the language makes that first initialization thread-safe.
    static const bool yes = [] {
        // Fills in the processor data that __builtin_cpu_supports reads, so the query holds even
        // if called before static constructors have run.
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return yes;
#else
    // Other architectures always take the portable code.
    return false;
#endif
}

bool has_aes()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3") &&
               __builtin_cpu_supports("sse4.1");
    }();
    return yes;
#else
    return false;
#endif
}

bool has_ssse3()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
    }();
    return yes;
#else
    return false;
#endif
}

} // namespace zk::cpu
