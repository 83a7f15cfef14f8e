// Bounded run and triple scans over a const chunk, for the segment encoders
// that get their chunk read-only: the same partition into runs and literals
// as a scan stopped by sentinel bytes behind the chunk, without touching
// those bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The runs and literals of one chunk of at most 2048 bytes, found from two
// bit masks: bit i of eq says that bytes i and i + 1 are equal, bit i of
// triple that three equal bytes begin at i.
class ChunkScan {
public:
    static constexpr size_t kMaxBytes = 2048;

    ChunkScan(const uint8_t *chunk, size_t n) : n_(n), words_((n + 63) / 64)
    {
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 17 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk + i + 1));
            const uint64_t m = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            eq_[i / 64] |= m << (i % 64);
        }
#endif
        for (; i + 1 < n; ++i)
            if (chunk[i] == chunk[i + 1]) eq_[i / 64] |= uint64_t{1} << (i % 64);
        for (size_t w = 0; w < words_; ++w) triple_[w] = eq_[w] & ((eq_[w] >> 1) | (eq_[w + 1] << 63));
    }

    bool run_at(size_t p) const { return (triple_[p / 64] >> (p % 64)) & 1; }

    // Length of the run that begins at p (three equal bytes begin there).
    size_t run_length(size_t p) const
    {
        size_t w = p / 64;
        uint64_t x = ~eq_[w] & (~uint64_t{0} << (p % 64));
        while (x == 0) x = ~eq_[++w]; // bit n - 1 is clear
        return w * 64 + static_cast<size_t>(std::countr_zero(x)) - p + 1;
    }

    // First position after p at which three equal bytes begin, or n.
    size_t literal_end(size_t p) const
    {
        size_t i = p + 1;
        size_t w = i / 64;
        if (w >= words_) return n_;
        uint64_t x = triple_[w] & (~uint64_t{0} << (i % 64));
        while (x == 0) {
            if (++w >= words_) return n_;
            x = triple_[w];
        }
        return w * 64 + static_cast<size_t>(std::countr_zero(x));
    }

private:
    size_t n_;
    size_t words_;
    uint64_t eq_[kMaxBytes / 64 + 1] = {};
    uint64_t triple_[kMaxBytes / 64 + 1] = {};
};

} // namespace zark::nuc::scan
