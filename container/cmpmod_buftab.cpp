// The table of block sizes to which a requested maximum buffer is rounded.
#include "zarktypes.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::array<int32_t, ZK_BUFTAB_ENTRIES> kBufTab = {
    2048,    4096,    6144,    8192,    10240,   12288,   14336,   16384,
    32768,   49152,   65536,   81920,   98304,   114688,  131072,  147456,
    180224,  229376,  262144,  294912,  327680,  360448,  393216,  425984,
    524288,  655360,  786432,  917504,  1048576, 1572864, 2097152, 2621440,
};

constexpr bool ascending()
{
    for (std::size_t i = 1; i < kBufTab.size(); ++i)
        if (kBufTab[i] <= kBufTab[i - 1]) return false;
    return true;
}
static_assert(ascending(), "BUFTAB sizes ascend");

} // namespace

extern "C" {

const int32_t BUFTAB[ZK_BUFTAB_ENTRIES] = {
    kBufTab[0],  kBufTab[1],  kBufTab[2],  kBufTab[3],  kBufTab[4],  kBufTab[5],
    kBufTab[6],  kBufTab[7],  kBufTab[8],  kBufTab[9],  kBufTab[10], kBufTab[11],
    kBufTab[12], kBufTab[13], kBufTab[14], kBufTab[15], kBufTab[16], kBufTab[17],
    kBufTab[18], kBufTab[19], kBufTab[20], kBufTab[21], kBufTab[22], kBufTab[23],
    kBufTab[24], kBufTab[25], kBufTab[26], kBufTab[27], kBufTab[28], kBufTab[29],
    kBufTab[30], kBufTab[31],
};

int32_t zk_buftab_index(uint32_t request)
{
    for (int32_t i = 0; i < ZK_BUFTAB_ENTRIES; ++i)
        if (static_cast<uint32_t>(kBufTab[i]) >= request) return i;
    return ZK_BUFTAB_ENTRIES - 1;
}

} // extern "C"
