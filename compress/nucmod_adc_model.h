// The model that the adc coder and decoder keep in step: static tables,
// distance classes, prediction ring, literal ranking and context keys.
// Both sides set it up afresh at every call (reset_model) and change it in
// the same way at every item.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "nucmod_adc.h"

namespace zark::adc {

// Initial literal ranking: entry i holds the byte of rank 255 - i.
inline constexpr std::array<uint8_t, 256> kCtab = {
    0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xAA, 0xAB, 0xAC, 0xAD,
    0xAE, 0xAF, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8,
    0xB9, 0xBA, 0xBE, 0xBF, 0xA1, 0xE1, 0xFA, 0xFC, 0x9E, 0x9B, 0x9A, 0x8E, 0x8B, 0x8A, 0x3E, 0x3B,
    0x3A, 0x2E, 0x2B, 0x2A, 0x1E, 0x1B, 0x1A, 0xE0, 0xD0, 0xC0, 0xB0, 0xA0, 0x0E, 0x0B, 0x0A, 0x79,
    0x78, 0x77, 0x76, 0x75, 0x74, 0x73, 0x72, 0x71, 0x69, 0x68, 0x67, 0x66, 0x65, 0x64, 0x63, 0x62,
    0x59, 0x58, 0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51, 0x49, 0x48, 0x47, 0x46, 0x45, 0x44, 0x43,
    0x42, 0x41, 0x39, 0x38, 0x37, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x29, 0x28, 0x27, 0x26, 0x25,
    0x24, 0x23, 0x22, 0x21, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x19, 0x12, 0x11, 0x9F, 0x9D, 0x9C,
    0x8F, 0x8D, 0x8C, 0x3F, 0x3D, 0x3C, 0x2F, 0x2D, 0x2C, 0x1F, 0x1D, 0x1C, 0x90, 0x80, 0x70, 0x30,
    0x20, 0x10, 0x0F, 0x0D, 0x0C, 0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0xFF, 0x03, 0x02, 0x01, 0x00,
    0xFE, 0xFD, 0xFB, 0xBD, 0x4C, 0x5C, 0x6D, 0x7D, 0x4F, 0x5F, 0x5E, 0x6E, 0xBC, 0xBB, 0x6A, 0x4A,
    0x7A, 0x5A, 0x7B, 0x5B, 0x7C, 0x6C, 0x7F, 0x6F, 0x7E, 0x4E, 0x5D, 0x4D, 0x61, 0x50, 0x98, 0xA8,
    0xA7, 0x91, 0x97, 0x92, 0x86, 0x82, 0xA5, 0x94, 0xA9, 0xA6, 0xA4, 0x96, 0x93, 0x88, 0x87, 0x84,
    0x83, 0x81, 0xA3, 0xA2, 0x99, 0x95, 0x89, 0x85, 0xD8, 0xE8, 0xE7, 0xD1, 0xD7, 0xD2, 0xD4, 0xE9,
    0xE6, 0xE5, 0xD3, 0xC8, 0xC7, 0xD6, 0xE4, 0xE3, 0xE2, 0xD9, 0xD5, 0xC9, 0xC2, 0xC1, 0xC6, 0xC3,
    0xC4, 0xC5, 0x6B, 0x4B, 0x60, 0xF8, 0xF7, 0xF6, 0xF5, 0xF4, 0xF9, 0xF3, 0xF2, 0xF1, 0xF0, 0x40,
};

consteval bool is_permutation(const std::array<uint8_t, 256> &t)
{
    bool seen[256] = {};
    for (uint8_t b : t) {
        if (seen[b]) return false;
        seen[b] = true;
    }
    return true;
}
static_assert(is_permutation(kCtab), "the initial ranking holds every byte once");

// Successor of each distance class in the growth cycle.
inline constexpr std::array<int16_t, 8> kStab = {3, 0, 7, 2, 1, 4, 5, 6};

// Class prefixes: 00, 01, 100, 101, 1100, 1101, 1110, 1111.
inline constexpr std::array<uint8_t, 8> kClassPrefix = {0x0, 0x1, 0x4, 0x5, 0xC, 0xD, 0xE, 0xF};
inline constexpr std::array<uint8_t, 8> kClassPrefixBits = {2, 2, 3, 3, 4, 4, 4, 4};

inline constexpr int32_t kRingMask = ZK_ADC_RING_CELLS - 1;
inline constexpr int32_t kRingSpan = 132;         // cells written per prediction
inline constexpr uint32_t kEntryMask = ZK_ADC_ENTRIES - 1;
inline constexpr uint32_t kContextCleared = 0x8800;
inline constexpr uint32_t kMaxClassWidth = 15;    // size 32768
inline constexpr uint32_t kLiteralCountLimit = 2048;
inline constexpr uint32_t kSmallModeRuns = 17;
inline constexpr int32_t kMaxSection = ZK_ADC_DATA_BYTES;

// Distance classes with the growth cycle; sizes are 2^width.
struct Classes {
    uint32_t size[8];
    uint32_t width[8];
    uint32_t base[9];  // base[i]: sum of the sizes of classes 0..i-1
    int32_t cycle;

    void reset()
    {
        for (int i = 0; i < 8; ++i) {
            size[i] = 16;
            width[i] = 4;
        }
        cycle = 1;
        rebase();
    }
    void rebase()
    {
        base[0] = 0;
        for (int i = 0; i < 8; ++i) base[i + 1] = base[i] + size[i];
    }
    uint32_t total() const { return base[8]; }
    // Grows the class named by the cycle; false when it would pass 32768.
    bool grow()
    {
        int c = cycle;
        if (width[c] >= kMaxClassWidth) return false;
        ++width[c];
        size[c] <<= 1;
        cycle = kStab[static_cast<size_t>(c)];
        rebase();
        return true;
    }
    // The class that covers distance d (d < total()).
    int covering(uint32_t d) const
    {
        int i = 0;
        while (d >= base[i + 1]) ++i;
        return i;
    }
};

inline void reset_ranking(AdcState &st)
{
    for (int r = 0; r < 256; ++r) st.rank_byte[r] = st.ctab[255 - r];
}

// The rank of byte b (the ranking is a permutation).
inline int rank_of(const AdcState &st, uint8_t b)
{
    const void *at = std::memchr(st.rank_byte, b, 256);
    return static_cast<int>(static_cast<const uint8_t *>(at) - st.rank_byte);
}

// The byte of rank r climbs d ranks; the bytes it passes move down one.
inline void climb(AdcState &st, int r, int d)
{
    if (d <= 0) return;
    const uint8_t x = st.rank_byte[r];
    std::memmove(st.rank_byte + r - d + 1, st.rank_byte + r - d, static_cast<size_t>(d));
    st.rank_byte[r - d] = x;
}

// Ranking change after a literal of rank r; lit_count is the literal count.
inline void update_ranking(AdcState &st, int r, bool first_part, uint32_t &lit_count)
{
    if (first_part) {
        if (r > 15) {
            int d = r <= 23 ? r : (lit_count < kLiteralCountLimit ? r / 2 : r / 4);
            climb(st, r, d);
        }
        ++lit_count;
    } else if (lit_count < kLiteralCountLimit) {
        ++lit_count;
        if (r > 15) climb(st, r, r <= 23 ? r : r / 2);
    }
}

inline void reset_ring(AdcState &st)
{
    for (auto &c : st.ring) c = AdcRingCell{-1, 0, 0};
}

// Prediction ring and prediction end.
struct Predictions {
    AdcRingCell *ring;
    int32_t end = 0;

    bool predicted(int32_t p) const { return p < end && p >= 0 && p <= ring[p & kRingMask].last; }
    const AdcRingCell &cell(int32_t p) const { return ring[p & kRingMask]; }
    void record(int32_t start, int32_t d, int32_t len)
    {
        int32_t last = start + len - 1;
        if (start + len > end) end = start + len;
        int32_t k_end = len < kRingSpan ? len : kRingSpan;
        for (int32_t k = 0; k < k_end; ++k)
            ring[(start + k) & kRingMask] =
                AdcRingCell{last, static_cast<uint16_t>(d), static_cast<uint16_t>(len)};
    }
};

inline void update_repeat(int32_t &rep, int32_t d)
{
    if (d > 7 || rep < d) rep = d;
}

// The model state that the coder and the decoder keep in step, with the
// same start values on both sides: the predictions, the distance classes,
// the position, the entry counter, the repeat distance and the literal
// bookkeeping.
class ModelSteps {
protected:
    explicit ModelSteps(AdcRingCell *ring) : pred_{ring} {}

    Predictions pred_;
    Classes cls_;
    int32_t p_ = 0;
    uint32_t counter_ = 2;
    int32_t rep_ = 1;
    uint32_t lit_count_ = 0;
    uint32_t large_count_ = 0;
    int32_t balance_ = 0;
    bool after_run_ = false;
    bool escape_ = false;
};

// ---- context table keys (unsigned 32-bit arithmetic) ----
inline uint32_t pair_key(const uint8_t *b) { return ((uint32_t(b[0]) << 8) | b[1]) & 0x7FFFu; }
inline uint32_t triple_key(const uint8_t *b)
{
    return ((uint32_t(b[0]) << 23) + (uint32_t(b[1]) << 15) + (uint32_t(b[2]) << 7)) % 32749u;
}
inline uint32_t stop_key(uint32_t q) { return (q * 8u) & 0x7FF8u; }
inline uint32_t extension_key(uint32_t len, uint32_t pos, uint32_t c)
{
    return (((len << 24) + (pos << 8) + c) % 16381u) * 2u + 1u;
}

inline void store_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint64_t load_be64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The AdcState behind a handle slot, or null for an empty slot or a block
// that does not point to itself.
inline AdcState *state_of(void **slot)
{
    if (slot == nullptr || *slot == nullptr) return nullptr;
    auto *st = static_cast<AdcState *>(*slot);
    return st->self == st ? st : nullptr;
}

} // namespace zark::adc
