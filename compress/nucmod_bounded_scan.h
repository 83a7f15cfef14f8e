// The runs and literals of one chunk, found by bounded scans over const
// input: the same partition as a scan stopped by sentinel bytes behind the
// chunk, without touching those bytes. Shared by the cx8, cx7 and vr8
// segment encoders.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zark::nuc::scan {

// Bit i set: three equal bytes begin at chunk position i. A sentinel bit
// at position len ends every literal at the chunk's end; positions len - 2
// and len - 1 are clear, so every run ends inside the chunk.
class TripleMask {
public:
    static constexpr size_t kMaxBytes = 2048;

    // len 1 to kMaxBytes.
    TripleMask(const uint8_t *chunk, size_t len)
    {
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 18 <= len; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk + i + 1));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk + i + 2));
            const uint64_t m = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
            w_[i >> 6] |= m << (i & 63);
        }
#endif
        for (; i + 2 < len; ++i)
            if (chunk[i] == chunk[i + 1] && chunk[i + 1] == chunk[i + 2]) w_[i >> 6] |= 1ull << (i & 63);
        w_[len >> 6] |= 1ull << (len & 63);
    }

    bool test(size_t i) const { return (w_[i >> 6] >> (i & 63)) & 1; }

    size_t next_set(size_t i) const
    {
        size_t k = i >> 6;
        uint64_t bits = w_[k] & (~0ull << (i & 63));
        while (bits == 0) bits = w_[++k];
        return (k << 6) + static_cast<size_t>(std::countr_zero(bits));
    }

    size_t next_clear(size_t i) const
    {
        size_t k = i >> 6;
        uint64_t bits = ~w_[k] & (~0ull << (i & 63));
        while (bits == 0) bits = ~w_[++k];
        return (k << 6) + static_cast<size_t>(std::countr_zero(bits));
    }

private:
    uint64_t w_[kMaxBytes / 64 + 1] = {};
};

// Walks a chunk of 1 to 2048 bytes in order: run(p, r) for every run of
// r >= 3 equal bytes at p (as long as possible), literal(p, l) for every
// stretch of l bytes between runs (it holds no three equal bytes in a row
// and ends where three equal bytes begin or at the chunk's end).
template <class Run, class Literal>
inline void for_each_piece(const uint8_t *chunk, size_t len, Run &&run, Literal &&literal)
{
    const TripleMask mask(chunk, len);
    size_t p = 0;
    while (p < len) {
        if (mask.test(p)) {
            const size_t q = mask.next_clear(p) + 2;
            run(p, q - p);
            p = q;
        } else {
            const size_t q = mask.next_set(p + 1);
            literal(p, q - p);
            p = q;
        }
    }
}

} // namespace zark::nuc::scan
