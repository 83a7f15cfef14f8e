// The table of block sizes to which a requested maximum buffer is rounded.
#include "zarktypes.h"

#include <cstddef>

extern "C" {

// Declared extern in zarktypes.h, so the constant keeps external linkage.
constexpr int32_t BUFTAB[ZK_BUFTAB_ENTRIES] = {
    2048,    4096,    6144,    8192,    10240,   12288,   14336,   16384,
    32768,   49152,   65536,   81920,   98304,   114688,  131072,  147456,
    180224,  229376,  262144,  294912,  327680,  360448,  393216,  425984,
    524288,  655360,  786432,  917504,  1048576, 1572864, 2097152, 2621440,
};

} // extern "C"

namespace {

constexpr bool ascending()
{
    for (std::size_t i = 1; i < ZK_BUFTAB_ENTRIES; ++i)
        if (BUFTAB[i] <= BUFTAB[i - 1]) return false;
    return true;
}
static_assert(ascending(), "BUFTAB sizes ascend");
static_assert(BUFTAB[ZK_BUFTAB_ENTRIES - 1] == ZK_BUFTAB_LARGEST, "the largest size is named");

} // namespace

extern "C" int32_t zk_buftab_index(uint32_t request)
{
    for (int32_t i = 0; i < ZK_BUFTAB_ENTRIES; ++i)
        if (static_cast<uint32_t>(BUFTAB[i]) >= request) return i;
    return ZK_BUFTAB_ENTRIES - 1;
}
