// zark - the fixed values of the ciphers.
//
// Every value here is part of the file format: writer and reader must use
// the same ones, and files written with them must stay readable. NEVER
// change a value; the golden vectors in tests/crypto pin them.
//
// Derivations ("nothing up my sleeve"):
// - The six byte constants are consecutive bytes of the fractional part of
//   pi in hexadecimal (243F6A88 85A308D3 ...): CLIT1_4 bytes 0..63, then
//   CLIT5, CLIT6, CLIT7, CLIT8, CLIT9 16 bytes each (bytes 64..143).
// - Permutations are affine maps with odd multipliers (bijections modulo a
//   power of two) or the diagonals of a 4x4 byte matrix; rotation counts are
//   8j + small offset, so that every byte straddles a byte boundary.
// - The remaining small numbers are chosen inside the ranges the ciphers
//   need; each constraint is a static_assert below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zk::params {

// ---------------------------------------------------------------------------
// Key derivation and tag constants (pi, hexadecimal fraction, bytes 0..143)
// ---------------------------------------------------------------------------
inline constexpr std::array<uint8_t, 64> CLIT1_4 = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44,
    0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F, 0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89,
    0x45, 0x28, 0x21, 0xE6, 0x38, 0xD0, 0x13, 0x77, 0xBE, 0x54, 0x66, 0xCF, 0x34, 0xE9, 0x0C, 0x6C,
    0xC0, 0xAC, 0x29, 0xB7, 0xC9, 0x7C, 0x50, 0xDD, 0x3F, 0x84, 0xD5, 0xB5, 0xB5, 0x47, 0x09, 0x17};
inline constexpr std::array<uint8_t, 16> CLIT5 = {0x92, 0x16, 0xD5, 0xD9, 0x89, 0x79, 0xFB, 0x1B,
                                                  0xD1, 0x31, 0x0B, 0xA6, 0x98, 0xDF, 0xB5, 0xAC};
inline constexpr std::array<uint8_t, 16> CLIT6 = {0x2F, 0xFD, 0x72, 0xDB, 0xD0, 0x1A, 0xDF, 0xB7,
                                                  0xB8, 0xE1, 0xAF, 0xED, 0x6A, 0x26, 0x7E, 0x96};
inline constexpr std::array<uint8_t, 16> CLIT7 = {0xBA, 0x7C, 0x90, 0x45, 0xF1, 0x2C, 0x7F, 0x99,
                                                  0x24, 0xA1, 0x99, 0x47, 0xB3, 0x91, 0x6C, 0xF7};
inline constexpr std::array<uint8_t, 16> CLIT8 = {0x08, 0x01, 0xF2, 0xE2, 0x85, 0x8E, 0xFC, 0x16,
                                                  0x63, 0x69, 0x20, 0xD8, 0x71, 0x57, 0x4E, 0x69};
inline constexpr std::array<uint8_t, 16> CLIT9 = {0xA4, 0x58, 0xFE, 0xA3, 0xF4, 0x93, 0x3D, 0x7E,
                                                  0x0D, 0x95, 0x74, 0x8F, 0x72, 0x8E, 0xB6, 0x58};

// ---------------------------------------------------------------------------
// WrapP: output word j gathers input bytes g[j][0..3] (big-endian) and is
// rotated right by r[j]. g takes the diagonals of the 4x4 byte matrix
// (row i of word (i + j) mod 4), so every output word draws one byte from
// each input word and from each byte lane.
// ---------------------------------------------------------------------------
inline constexpr std::array<std::array<uint8_t, 4>, 4> kWrapGather = [] {
    std::array<std::array<uint8_t, 4>, 4> g{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) g[j][i] = static_cast<uint8_t>(4 * ((i + j) % 4) + i);
    return g;
}();
inline constexpr std::array<unsigned, 4> kWrapRotate = {5, 13, 21, 29}; // 8j + 5

// ---------------------------------------------------------------------------
// Block whitening
// ---------------------------------------------------------------------------
inline constexpr uint32_t kWhiteGapModulus = 16; // M: gaps e = (c mod M) + A
inline constexpr uint32_t kWhiteGapBase = 13;    // A
inline constexpr std::array<unsigned, 4> kWhiteRotate = {3, 11, 19, 27}; // r0..r3 = 8j + 3
inline constexpr uint32_t kWhiteHeadMargin = 24; // W
inline constexpr uint32_t kWhiteHeadBase = 11;   // B
inline constexpr uint32_t kWhiteLowMask = 7;     // F
inline constexpr uint32_t kWhiteLowLimit = 5;    // G
inline constexpr uint32_t kWhitePartner = 36;    // Q

// ---------------------------------------------------------------------------
// Block cipher: rolling block W and the per-chunk table regeneration.
// A new table row r (16 bytes, a table slot) is old row rho(r) with its
// bytes taken in the order tau(r, c); then WrapP runs on a fixed window.
// ---------------------------------------------------------------------------
inline constexpr size_t kRollWindow = 40; // WrapP window of W: W[40..55]
inline constexpr size_t kRollStep = 23;   // W rotates left by 23 bytes per chunk

struct RowPermutation {
    unsigned row_mul, row_add; // rho(r) = (row_mul * r + row_add) mod 16
    unsigned col_mul, col_add; // tau(r, c) = ((col_mul + 2r) * c + r * col_row + col_add) mod 16
    unsigned col_row;
    size_t wrap_window; // byte offset of the WrapP window after the permutation
};
inline constexpr RowPermutation kStreamTablePerm = {5, 3, 1, 0, 1, 104};  // TA
inline constexpr RowPermutation kMemberTablePerm = {11, 7, 3, 5, 0, 200}; // TM

// Byte i of the new table is byte perm[i] of the old one.
constexpr std::array<uint8_t, 256> table_permutation(const RowPermutation &p)
{
    std::array<uint8_t, 256> perm{};
    for (unsigned r = 0; r < 16; ++r) {
        unsigned src = (p.row_mul * r + p.row_add) % 16;
        for (unsigned c = 0; c < 16; ++c) {
            unsigned col = ((p.col_mul + 2 * r) * c + r * p.col_row + p.col_add) % 16;
            perm[16 * r + c] = static_cast<uint8_t>(16 * src + col);
        }
    }
    return perm;
}
inline constexpr std::array<uint8_t, 256> kStreamTableOrder = table_permutation(kStreamTablePerm);
inline constexpr std::array<uint8_t, 256> kMemberTableOrder = table_permutation(kMemberTablePerm);

// ---------------------------------------------------------------------------
// Kind-1 password cipher
// ---------------------------------------------------------------------------
inline constexpr uint32_t kK1Addend = 677;       // a0, step addend
inline constexpr uint32_t kK1StartSlot1 = 313;   // s1: start register
inline constexpr uint32_t kK1StartSlot2 = 787;   // s2: start addend
inline constexpr uint32_t kK1PartnerMask = 0x2D3; // p(k) = k xor mask
constexpr uint32_t k1_partner(uint32_t k) { return (k ^ kK1PartnerMask) & 1023u; }
// Header seed: rec[-1], rec[-7], rec[-2], rec[-5] from the most significant
// byte down (the envelope's prefix CRC and the low bytes of the block
// counter and of the host field); the addend starts as seed >> 19.
inline constexpr std::array<int, 4> kK1SeedBytes = {-1, -7, -2, -5};
inline constexpr unsigned kK1SeedShift = 19;
// Build: exchange of two 32-byte ranges inside T[0..255], index shift of
// the PWD32TAB lookup, exchange of two 256-byte ranges inside T[0..4095].
inline constexpr size_t kK1SwapSmallA = 64, kK1SwapSmallB = 192;
inline constexpr unsigned kK1IndexShift = 13;
inline constexpr size_t kK1SwapLargeA = 768, kK1SwapLargeB = 3328;
// Exchange of the words of 64 slots with those of 64 others (build and
// stirring).
inline constexpr uint32_t kK1SlotSwapA = 192, kK1SlotSwapB = 832;
// Short check sample: 16 slots at a stride of 61 from slot 0.
inline constexpr uint32_t kK1SampleCount = 16, kK1SampleStride = 61;

// ---------------------------------------------------------------------------
// Constraints
// ---------------------------------------------------------------------------
namespace detail {
constexpr bool wrap_gather_is_permutation()
{
    bool seen[16] = {};
    for (const auto &w : kWrapGather)
        for (uint8_t b : w) {
            if (b > 15 || seen[b]) return false;
            seen[b] = true;
        }
    return true;
}
constexpr bool rotations_in_range(const std::array<unsigned, 4> &r)
{
    for (unsigned v : r)
        if (v < 1 || v > 31) return false;
    return true;
}
constexpr bool is_permutation(const std::array<uint8_t, 256> &p)
{
    bool seen[256] = {};
    for (uint8_t b : p) {
        if (seen[b]) return false;
        seen[b] = true;
    }
    return true;
}
constexpr bool partner_is_involution_without_fixed_points()
{
    for (uint32_t k = 0; k < 1024; ++k)
        if (k1_partner(k) == k || k1_partner(k1_partner(k)) != k) return false;
    return true;
}
constexpr bool apart(size_t a, size_t b, size_t len) { return a + len <= b || b + len <= a; }
constexpr bool seed_bytes_distinct()
{
    for (size_t i = 0; i < 4; ++i) {
        if (kK1SeedBytes[i] < -8 || kK1SeedBytes[i] > -1) return false;
        for (size_t j = i + 1; j < 4; ++j)
            if (kK1SeedBytes[i] == kK1SeedBytes[j]) return false;
    }
    return true;
}
} // namespace detail

static_assert(detail::wrap_gather_is_permutation(), "WrapP gathers every input byte once");
static_assert(detail::rotations_in_range(kWrapRotate), "WrapP rotations are 1..31");

static_assert(kWhiteGapModulus >= 2 && kWhiteGapModulus <= 255, "M: 2..255");
static_assert(kWhiteGapBase >= 7 && kWhiteGapBase <= 255, "A: at least 7, one byte");
static_assert(kWhiteGapBase + kWhiteGapModulus <= 255, "gaps fit a byte");
static_assert(detail::rotations_in_range(kWhiteRotate), "whitening rotations are 1..31");
static_assert(kWhiteLowMask < 16 && kWhiteLowLimit < 16, "F and G below 16");
static_assert(kWhiteHeadBase > kWhiteLowLimit, "B above G keeps the head count above S");
static_assert(kWhiteHeadMargin >= 2 * kWhiteHeadBase, "W >= 2B: head and tail never overlap");
static_assert(kWhitePartner % 4 == 0 && kWhitePartner % 16 != 0,
              "Q: whole words, never on a written word");
static_assert(kWhitePartner >= 20, "Q >= 20 keeps the last partner-step word inside the data");

static_assert(kRollWindow + 16 <= 64, "the WrapP window lies inside W");
static_assert(kRollStep >= 1 && kRollStep < 64, "rolling step inside W");
static_assert(detail::is_permutation(kStreamTableOrder), "TA regeneration is a permutation");
static_assert(detail::is_permutation(kMemberTableOrder), "TM regeneration is a permutation");
static_assert(kStreamTablePerm.wrap_window + 16 <= 256 && kMemberTablePerm.wrap_window + 16 <= 256,
              "table WrapP windows lie inside the tables");

static_assert(kK1Addend < 1024, "a0 below 1024");
static_assert(kK1StartSlot1 < 1024 && kK1StartSlot2 < 1024, "start slots are slots");
static_assert(detail::partner_is_involution_without_fixed_points(), "p is an involution");
static_assert(detail::seed_bytes_distinct(), "header seed: four distinct bytes of rec[-8..-1]");
static_assert(kK1SeedShift < 32, "addend shift of a 32-bit seed");
static_assert(kK1SwapSmallA + 32 <= 256 && kK1SwapSmallB + 32 <= 256 &&
                  detail::apart(kK1SwapSmallA, kK1SwapSmallB, 32),
              "first build exchange: disjoint 32-byte ranges inside T[0..255]");
static_assert(kK1IndexShift <= 24, "PWD32TAB index taken from the register");
static_assert(kK1SwapLargeA + 256 <= 4096 && kK1SwapLargeB + 256 <= 4096 &&
                  detail::apart(kK1SwapLargeA, kK1SwapLargeB, 256),
              "second build exchange: disjoint 256-byte ranges inside T[0..4095]");
static_assert(kK1SlotSwapA + 64 <= 1024 && kK1SlotSwapB + 64 <= 1024 &&
                  detail::apart(kK1SlotSwapA, kK1SlotSwapB, 64),
              "64-slot exchange: disjoint slot ranges");
static_assert(kK1SampleCount == 16, "the short check reads 64 bytes");
static_assert((kK1SampleCount - 1) * kK1SampleStride < 1024, "sampled slots exist");

} // namespace zk::params
