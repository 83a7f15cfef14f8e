// Run scanners: the end of a run of equal bytes, forward and backward.
//
// Both are unbounded: the caller guarantees a differing byte behind (or
// before) the run. They step one byte at a time so that they never touch a
// byte beyond the one that ends the run.
#include "nucmod.h"

extern "C" {

const uint8_t *memeqi(const uint8_t *p)
{
    const uint8_t b = *p;
    ++p;
    while (*p == b) ++p;
    return p;
}

const uint8_t *memeqd(const uint8_t *p)
{
    const uint8_t b = *p;
    --p;
    while (*p == b) --p;
    return p;
}

} // extern "C"
