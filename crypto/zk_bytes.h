// zark - byte helpers shared by the crypto modules: big-endian words and a
// constant-time comparison.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {

inline uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Constant-time inequality of two byte strings.
inline bool differs(const uint8_t *a, const uint8_t *b, size_t n)
{
    volatile uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i) acc = acc | uint8_t(a[i] ^ b[i]);
    return acc != 0;
}

} // namespace zk
