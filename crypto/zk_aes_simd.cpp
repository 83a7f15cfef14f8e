// zark - byte shuffles of the AES modules with SSSE3: WrapP, the word
// rotations of the block whitening and the per-chunk table regeneration.
// Every rotation count of these steps is 8j + c (j the word's place), so a
// rotation is one uniform shift by c and a byte shuffle. The portable forms
// give the same bytes (tests compare them).
#include "crypto/zk_aes_impl.h"
#include "crypto/zk_cpu.h"
#include "crypto/zk_params.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zk::aes {
namespace {

using namespace params;

// Holds when lane j rotates by 8j + r[0] with r[0] < 8, e.g. r[0] = 3 needs 3, 11, 19, 27; the 8j
// part is then a whole-byte move inside a shuffle mask, leaving one shift by r[0] common to all
// lanes.
constexpr bool rotations_are_lane_steps(const std::array<unsigned, 4> &r)
{
    for (unsigned j = 0; j < 4; ++j)
        if (r[j] != 8 * j + r[0] || r[0] >= 8) return false;
    return true;
}
static_assert(rotations_are_lane_steps(kWrapRotate) && rotations_are_lane_steps(kWhiteRotate),
              "the vector forms rotate by 8j + c");

struct Mask {
    // Aligned so that load_mask can use the aligned load.
    alignas(16) uint8_t b[16];
};

// Lane j native (little-endian) = the big-endian word of the gathered
// bytes, rotated right by 8j bits.
constexpr Mask wrap_gather_mask()
{
    Mask m{};
    // Native lane byte b has weight 8b; after rotating right by 8j it holds big-endian byte (3 - b
    // - j) mod 4 of the gathered word. E.g. j = 1, b = 0: g3 g0 g1 g2 has low byte g[1][2].
    for (int j = 0; j < 4; ++j)
        for (int b = 0; b < 4; ++b) m.b[4 * j + b] = kWrapGather[j][3 - (b + j) % 4];
    return m;
}

// Big-endian words -> native words rotated right by 8j bits.
constexpr Mask load_rotr_mask()
{
    Mask m{};
    for (int j = 0; j < 4; ++j)
        for (int b = 0; b < 4; ++b) m.b[4 * j + b] = uint8_t(4 * j + 3 - (b + j) % 4);
    return m;
}

// Native words -> big-endian words rotated left by 8j bits.
constexpr Mask store_rotl_mask()
{
    Mask m{};
    // C++ % keeps the sign of a negative left side, so adding 4 and taking % 4 again lands in
    // 0..3: b = 3, j = 2 gives -2, then 2.
    for (int j = 0; j < 4; ++j)
        for (int b = 0; b < 4; ++b) m.b[4 * j + b] = uint8_t(4 * j + ((3 - b - j) % 4 + 4) % 4);
    return m;
}

constexpr Mask byte_swap_mask()
{
    Mask m{};
    for (int j = 0; j < 4; ++j)
        for (int b = 0; b < 4; ++b) m.b[4 * j + b] = uint8_t(4 * j + 3 - b);
    return m;
}

constexpr Mask kWrapGatherMask = wrap_gather_mask();
constexpr Mask kLoadRotr = load_rotr_mask();
constexpr Mask kStoreRotl = store_rotl_mask();
constexpr Mask kByteSwap = byte_swap_mask();

// Row r of a regenerated table is row perm[16r] >> 4 of the old one with
// its bytes shuffled by perm[16r + c] & 15.
struct RowShuffle {
    uint8_t source[16];
    Mask mask[16];
};

constexpr RowShuffle row_shuffle(const std::array<uint8_t, 256> &perm)
{
    RowShuffle rs{};
    for (int r = 0; r < 16; ++r) {
        // perm[i] names the old byte that new byte i takes, as row perm[i] >> 4 and column perm[i]
        // & 15; e.g. 0x5A is row 5, byte 10.
        rs.source[r] = perm[16 * r] >> 4;
        for (int c = 0; c < 16; ++c) rs.mask[r].b[c] = perm[16 * r + c] & 15;
    }
    return rs;
}

constexpr bool rows_move_whole(const std::array<uint8_t, 256> &perm)
{
    // Every entry of a new row must come from one old row, or a single shuffle per row could not
    // build it.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            if ((perm[16 * r + c] >> 4) != (perm[16 * r] >> 4)) return false;
    return true;
}
static_assert(rows_move_whole(kStreamTableOrder) && rows_move_whole(kMemberTableOrder));

constexpr RowShuffle kStreamRows = row_shuffle(kStreamTableOrder);
constexpr RowShuffle kMemberRows = row_shuffle(kMemberTableOrder);

#if defined(__x86_64__)
[[gnu::target("ssse3")]] inline __m128i load_mask(const Mask &m)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(m.b));
}
[[gnu::target("ssse3")]] inline __m128i loadu(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
[[gnu::target("ssse3")]] inline void storeu(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
template <int N> [[gnu::target("ssse3")]] inline __m128i rotl32(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi32(v, N), _mm_srli_epi32(v, 32 - N));
}

[[gnu::target("ssse3")]] void permute_rows(uint8_t *table, const RowShuffle &rs)
{
    __m128i rows[16];
    // All rows are loaded before any is stored, since the table is rewritten in place and a row
    // may take its bytes from one already stored.
    for (int r = 0; r < 16; ++r) rows[r] = loadu(table + 16 * r);
    for (int r = 0; r < 16; ++r) storeu(table + 16 * r, _mm_shuffle_epi8(rows[rs.source[r]], load_mask(rs.mask[r])));
}

[[gnu::target("ssse3")]] void wrap_ssse3(uint8_t *block)
{
    // One shuffle gathers the bytes and rotates lane j right by 8j; the shift by r0 completes the
    // rotation by 8j + r0, and the byte swap stores big-endian as wrap_portable does.
    __m128i v = _mm_shuffle_epi8(loadu(block), load_mask(kWrapGatherMask));
    v = rotl32<32 - kWrapRotate[0]>(v); // right by r0
    storeu(block, _mm_shuffle_epi8(v, load_mask(kByteSwap)));
}

[[gnu::target("ssse3")]] void rotate_words_ssse3(uint8_t *data, uint32_t n, bool left)
{
    const __m128i swap = load_mask(kByteSwap);
    size_t pos = 0;
    if (left) {
        const __m128i out = load_mask(kStoreRotl);
        // Left: to native, rotate by c, then the store mask adds the 8j rotation and returns to
        // big-endian; the right branch undoes these steps in reverse order.
        for (; pos + 16 <= n; pos += 16) {
            const __m128i v = _mm_shuffle_epi8(loadu(data + pos), swap);
            storeu(data + pos, _mm_shuffle_epi8(rotl32<kWhiteRotate[0]>(v), out));
        }
    } else {
        const __m128i in = load_mask(kLoadRotr);
        for (; pos + 16 <= n; pos += 16) {
            const __m128i v = _mm_shuffle_epi8(loadu(data + pos), in);
            storeu(data + pos, _mm_shuffle_epi8(rotl32<32 - kWhiteRotate[0]>(v), swap));
        }
    }
    // The tail starts at a multiple of 16, so its word w % 4 still matches the lanes; n = 37 gives
    // two vector chunks, one portable word and 1 byte left as it was.
    rotate_words_portable(data + pos, n - uint32_t(pos), left);
}
#endif

} // namespace

// Checked at run time; WrapP tests it before calling wrap_vector.
bool vector_available() { return cpu::has_ssse3(); }

void wrap_portable(uint8_t *block)
{
    // Results go to out so that every gather reads the block as it was; out held block bytes and
    // is wiped.
    uint8_t out[16];
    for (int j = 0; j < 4; ++j) {
        const auto &g = kWrapGather[j];
        const uint32_t v = uint32_t(block[g[0]]) << 24 | uint32_t(block[g[1]]) << 16 |
                           uint32_t(block[g[2]]) << 8 | block[g[3]];
        const unsigned r = kWrapRotate[j];
        put_be32(out + 4 * j, (v >> r) | (v << (32 - r)));
    }
    std::memcpy(block, out, 16);
    zk_wipe(out, sizeof out);
}

void wrap_vector(uint8_t *block)
{
#if defined(__x86_64__)
    wrap_ssse3(block);
#else
    wrap_portable(block);
#endif
}

void rotate_words_portable(uint8_t *data, uint32_t n, bool left)
{
    // Only whole words are rotated; bytes past 4 * (n / 4) stay as they are.
    const uint32_t words = n / 4;
    for (uint32_t w = 0; w < words; ++w) {
        const unsigned r = kWhiteRotate[w % 4];
        const uint32_t v = be32(data + 4 * w);
        put_be32(data + 4 * w, left ? (v << r) | (v >> (32 - r)) : (v >> r) | (v << (32 - r)));
    }
}

void rotate_words_vector(uint8_t *data, uint32_t n, bool left)
{
#if defined(__x86_64__)
    rotate_words_ssse3(data, n, left);
#else
    rotate_words_portable(data, n, left);
#endif
}

void regenerate_tables(Stream &s)
{
    uint8_t old[256];
    // The gather reads entries that the loop overwrites, so it reads from a copy; the window is
    // wrapped after the permutation, the order regenerate_vector keeps.
    std::memcpy(old, s.TA, 256);
    for (size_t i = 0; i < 256; ++i) s.TA[i] = old[kStreamTableOrder[i]];
    wrap_portable(s.TA + kStreamTablePerm.wrap_window);
    std::memcpy(old, s.TM, 256);
    for (size_t i = 0; i < 256; ++i) s.TM[i] = old[kMemberTableOrder[i]];
    wrap_portable(s.TM + kMemberTablePerm.wrap_window);
    zk_wipe(old, sizeof old);
}

void regenerate_vector(Stream &s)
{
#if defined(__x86_64__)
    // Gives the same bytes as regenerate_tables, which the rows_move_whole assertion makes
    // possible.
    permute_rows(s.TA, kStreamRows);
    wrap_ssse3(s.TA + kStreamTablePerm.wrap_window);
    permute_rows(s.TM, kMemberRows);
    wrap_ssse3(s.TM + kMemberTablePerm.wrap_window);
#else
    regenerate_tables(s);
#endif
}

} // namespace zk::aes
