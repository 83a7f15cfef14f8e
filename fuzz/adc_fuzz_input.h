// Shared by the adc fuzz targets and their seed makers: the input layouts
// and a small generator of sample data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "nucmod_adc.h"

namespace adc_fuzz {

using Bytes = std::vector<uint8_t>;

// The handle slot of one adc state, opened once for the whole fuzz run.
inline void **slot()
{
    static void *s = [] {
        void *h = nullptr;
        if (nucopn_adc(&h, 0, 1) != 0) std::abort();
        return h;
    }();
    return &s;
}

// fuzz_nucdcm_adc: 2 bytes of record count (big-endian, minus 2, so that
// counts just outside 1..4095 occur), the 26 envelope prefix bytes, then
// the block.
constexpr size_t kBlockHeader = 2 + 26;

inline int32_t record_count(const uint8_t *p)
{
    return static_cast<int32_t>((uint32_t(p[0]) << 8 | p[1]) % 4104) - 2;
}

inline void put_record_count(Bytes &out, int32_t n)
{
    const uint32_t v = static_cast<uint32_t>(n + 2);
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// fuzz_zrkadcd: 1 byte of capacity mode, 2 bytes of capacity, the section.
constexpr size_t kSectionHeader = 3;

inline uint32_t capacity(const uint8_t *p)
{
    switch (p[0] % 3) {
    case 0: return 65536;
    case 1: return 16384;
    default: return 1 + (uint32_t(p[1]) << 8 | p[2]);
    }
}

// Sample data of a few kinds: text, fixed records, binary, periodic, random.
inline Bytes sample(int kind, size_t n, uint32_t seed)
{
    std::mt19937 g(seed);
    static const char *words[] = {"the ", "record ", "block ", "of ", "data ", "value\n", "file, "};
    Bytes b;
    while (b.size() < n) {
        switch (kind % 5) {
        case 0: {
            const char *w = words[g() % 7];
            while (*w) b.push_back(static_cast<uint8_t>(*w++));
            break;
        }
        case 1: {
            char line[64];
            std::snprintf(line, sizeof line, "%-12s%08u  BERLIN      %04u", g() % 2 ? "MUELLER" : "SCHMIDT",
                          static_cast<unsigned>(g() % 100000), static_cast<unsigned>(g() % 1000));
            for (const char *c = line; *c; ++c) b.push_back(static_cast<uint8_t>(*c));
            break;
        }
        case 2:
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(g() % 3));
            b.push_back(static_cast<uint8_t>(g()));
            break;
        case 3: {
            const size_t period = 3 + g() % 40;
            Bytes unit(period);
            for (auto &x : unit) x = static_cast<uint8_t>('a' + g() % 5);
            for (int r = 0; r < 20; ++r)
                for (size_t i = 0; i < period; ++i)
                    b.push_back(g() % 50 ? unit[i] : static_cast<uint8_t>(unit[i] + 1));
            break;
        }
        default:
            b.push_back(static_cast<uint8_t>(g()));
        }
    }
    b.resize(n);
    return b;
}

} // namespace adc_fuzz
