// Bounded run and triple scans over a const chunk, for the segment encoders
// that get their chunk read-only: the same partition into runs and literals
// as a scan stopped by sentinel bytes behind the chunk, without touching
// those bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zark::nuc::scan {

inline uint64_t load_le64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// First position at or after p whose byte differs from *p, at most end.
inline const uint8_t *run_end(const uint8_t *p, const uint8_t *end)
{
    const uint64_t pattern = uint64_t{*p} * 0x0101010101010101ull;
    const uint8_t *q = p + 1;
    while (end - q >= 8) {
        uint64_t x = load_le64(q) ^ pattern;
        if (x != 0) return q + (std::countr_zero(x) >> 3);
        q += 8;
    }
    while (q < end && *q == *p) ++q;
    return q;
}

// True when three equal bytes begin at q (all of them before end).
inline bool triple_at(const uint8_t *q, const uint8_t *end)
{
    return end - q >= 3 && q[0] == q[1] && q[1] == q[2];
}

// First position at or after q at which three equal bytes begin, or end.
inline const uint8_t *next_triple(const uint8_t *q, const uint8_t *end)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    // Eight bytes at q and at q + 1: byte i of x is 0 where q[i] == q[i + 1];
    // byte i of y is 0 where that holds for i and i + 1, i.e. a triple at
    // q + i; byte 7 would need q[9] and is forced nonzero.
    while (end - q >= 9) {
        uint64_t x = load_le64(q) ^ load_le64(q + 1);
        uint64_t y = x | (x >> 8) | (uint64_t{0xFF} << 56);
        uint64_t z = (y - ones) & ~y & highs;
        if (z != 0) return q + (std::countr_zero(z) >> 3);
        q += 7;
    }
    while (end - q >= 3) {
        if (q[0] == q[1] && q[1] == q[2]) return q;
        ++q;
    }
    return end;
}

} // namespace zark::nuc::scan
