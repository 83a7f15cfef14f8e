// zark - the kind-1 password cipher (module zk_cr_pw): the PasswordTable
// built from a password, and the per-record cipher that stirs a working
// copy of the key words with the record, enciphers the body while the
// working words keep changing, digests them into the Kind1Check, puts the
// key words back and enciphers the record's first bytes once more.
//
// A record is worked on in a local copy of the working words; the table's
// working words are set back to the saved (key) words before each call
// returns, so every record starts from the same key state.
#include <algorithm>
#include <array>

#include "crypto/zk_bytes.h"
#include "crypto/zk_crc.h"
#include "crypto/zk_params.h"
#include "zk_cr_pw.h"

namespace {

using namespace zk::params;

constexpr size_t kSlots = 1024;
using Words = std::array<uint32_t, kSlots>;

using zk::be32;
using zk::differs;
using zk::put_be32;

inline void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Slot k: the saved word at 8k, the working word at 8k + 4.
template <class Byte> Byte *saved_at(Byte *t, size_t k) { return t + 8 * k; }
template <class Byte> Byte *working_at(Byte *t, size_t k) { return t + 8 * k + 4; }

void load_working(const uint8_t *t, Words &w)
{
    for (size_t k = 0; k < kSlots; ++k) w[k] = be32(working_at(t, k));
}
void load_saved(const uint8_t *t, Words &w)
{
    for (size_t k = 0; k < kSlots; ++k) w[k] = be32(saved_at(t, k));
}
void restore_working(uint8_t *t)
{
    for (size_t k = 0; k < kSlots; ++k) std::copy_n(saved_at(t, k), 4, working_at(t, k));
}

inline uint32_t slot_of(uint32_t v) { return (v >> 3) & 1023u; }

// The stirring of 256 groups, four sub-steps each, on the group bytes (the
// first bytes of the words of slots 4g+3, 4g+2, 4g+1, 4g); the fourth
// sub-step xors `mix(R)` in. Then the exchange of 64 words with 64 others.
template <class Mix> void stir(Words &w, uint32_t r, Mix mix)
{
    for (size_t g = 0; g < 256; ++g) {
        for (size_t sub = 0; sub < 4; ++sub) {
            const size_t gs = 4 * g + 3 - sub;
            r += (w[gs] >> 24) << 24;
            const uint32_t s = slot_of(r);
            if (sub == 3) r ^= mix(r);
            r ^= w[s];
            w[s] = r;
            w[gs] = (w[gs] & 0x00FFFFFFu) | (r & 0xFFu) << 24;
            r >>= 8;
        }
    }
    std::swap_ranges(w.begin() + kK1SlotSwapA, w.begin() + kK1SlotSwapA + 64, w.begin() + kK1SlotSwapB);
}

void stir_record(Words &w, const uint8_t *rec)
{
    const uint32_t chain = be32(rec);
    stir(w, uint32_t(rec[1]) << 16 | uint32_t(rec[2]) << 8 | rec[3], [chain](uint32_t) { return chain; });
}

// The register and addend of one record's body.
struct Walk {
    uint32_t r, a;
};

// The unit step on a word of `len` (1..4) bytes; returns the slot used.
// The first byte is autokeyed by bits 8..15 of the register, the plain
// byte enters the register, the rest are xored with the new register.
template <bool Encipher> inline uint32_t unit_step(Walk &st, Words &w, uint8_t *word, size_t len)
{
    const uint8_t key = uint8_t(st.r >> 8);
    const uint8_t p = Encipher ? word[0] : uint8_t(word[0] ^ key);
    const uint32_t t = (p ^ st.r) & 0xFFu;
    st.r >>= 8;
    const uint32_t x = t ^ (st.a & 1023u);
    st.a = (st.a & 1023u) + kK1Addend;
    st.r ^= w[x];
    w[x] = st.r;
    word[0] = Encipher ? uint8_t(p ^ key) : p;
    for (size_t i = 1; i < len; ++i) word[i] ^= uint8_t(st.r >> (24 - 8 * i));
    return x;
}

inline void xor4(uint8_t *dst, const uint8_t *src)
{
    for (int i = 0; i < 4; ++i) dst[i] ^= src[i];
}
inline void xor_word(uint8_t *dst, uint32_t v)
{
    uint8_t b[4];
    put_be32(b, v);
    xor4(dst, b);
}

void body_encipher(Words &w, uint8_t *body, size_t n)
{
    Walk st{w[kK1StartSlot1], w[kK1StartSlot2]};
    const size_t groups = n / 32;
    for (size_t g = 0; g < groups; ++g) {
        uint8_t *grp = body + 32 * g;
        for (int i = 0; i < 8; ++i) grp[i] ^= grp[24 + i];
        for (int u = 0; u < 4; ++u) {
            uint8_t *unit = grp + 8 * u;
            xor4(unit + 4, unit);
            const uint32_t x = unit_step<true>(st, w, unit, 4);
            xor_word(unit + 4, w[k1_partner(x)]);
            dummy_function();
        }
    }
    for (size_t pos = 32 * groups; pos < n; pos += 4)
        unit_step<true>(st, w, body + pos, std::min<size_t>(4, n - pos));
}

void body_decipher(Words &w, uint8_t *body, size_t n)
{
    Walk st{w[kK1StartSlot1], w[kK1StartSlot2]};
    const size_t groups = n / 32;
    for (size_t g = 0; g < groups; ++g) {
        uint8_t *grp = body + 32 * g;
        for (int u = 0; u < 4; ++u) {
            uint8_t *unit = grp + 8 * u;
            const uint32_t x = unit_step<false>(st, w, unit, 4);
            xor_word(unit + 4, w[k1_partner(x)]);
            xor4(unit + 4, unit);
        }
        for (int i = 0; i < 8; ++i) grp[i] ^= grp[24 + i];
    }
    for (size_t pos = 32 * groups; pos < n; pos += 4)
        unit_step<false>(st, w, body + pos, std::min<size_t>(4, n - pos));
}

// The header seed from four of the eight bytes before rec.
uint32_t header_seed(const uint8_t *rec)
{
    uint32_t v = 0;
    for (int off : kK1SeedBytes) v = v << 8 | rec[off];
    return v;
}

// The header pass over rec[0..h-1] with the key words (not written).
void header_pass(const Words &w, uint8_t *rec, size_t h, bool encipher)
{
    uint32_t r = header_seed(rec), a = r >> kK1SeedShift;
    for (size_t i = 0; i < h; ++i) {
        uint8_t p;
        if (encipher) {
            p = rec[i];
            rec[i] = uint8_t(p ^ (r >> 8));
        } else {
            p = uint8_t(rec[i] ^ (r >> 8));
            rec[i] = p;
        }
        const uint32_t t = (p ^ r) & 0xFFu;
        r >>= 8;
        const uint32_t x = t ^ (a & 1023u);
        a = (a & 1023u) + kK1Addend;
        r ^= w[x];
    }
}

// The header mix of the words A = rec[0..3], B = rec[4..7], C = rec[8..11]:
// A ^= B; C ^= A; B = ~(B ^ C). Invertible.
void header_mix(uint8_t *rec, bool forward)
{
    uint8_t *a = rec, *b = rec + 4, *c = rec + 8;
    for (int i = 0; i < 4; ++i) {
        if (forward) {
            a[i] ^= b[i];
            c[i] ^= a[i];
            b[i] = uint8_t(~(b[i] ^ c[i]));
        } else {
            b[i] = uint8_t(~b[i] ^ c[i]);
            c[i] ^= a[i];
            a[i] ^= b[i];
        }
    }
}

// Digest of the working words: the CRC-32 autokey over byte lanes 0, 1, 2
// (the middle value) and 3 (the final value); the lanes are enciphered.
// Then the CRC-16 over the sampled slots of the enciphered lanes.
struct Digest {
    uint32_t final32, middle32, final16, middle16;
};

void digest_lanes(uint8_t *lanes, Digest &d) // lanes: 4 x 1024 bytes
{
    uint32_t r = zk::crc::crc32_encipher(0xFFFFFFFFu, lanes, 3 * kSlots);
    d.middle32 = r;
    r = zk::crc::crc32_encipher(r, lanes + 3 * kSlots, kSlots);
    d.final32 = ~r;
}

void digest_sample(const uint8_t *lanes, Digest &d)
{
    uint32_t r = 0xFFFF;
    for (size_t lane = 0; lane < 4; ++lane) {
        if (lane == 3) d.middle16 = r;
        for (uint32_t i = 0; i < kK1SampleCount; ++i) {
            const uint8_t b = lanes[lane * kSlots + i * kK1SampleStride];
            r = (r >> 8) ^ CRC16TAB[(r ^ b) & 0xFFu];
        }
    }
    d.final16 = r ^ 0xFFFF;
}

// The byte lanes of the table's working words: lane l holds byte l of
// every slot's working word, in slot order (4 x 1024 bytes).
void table_lanes(const uint8_t *t, uint8_t *lanes)
{
    for (size_t k = 0; k < kSlots; ++k)
        for (size_t lane = 0; lane < 4; ++lane) lanes[lane * kSlots + k] = working_at(t, k)[lane];
}

void digest_words(const Words &w, Digest &d)
{
    uint8_t lanes[4 * kSlots];
    for (size_t k = 0; k < kSlots; ++k)
        for (size_t lane = 0; lane < 4; ++lane) lanes[lane * kSlots + k] = uint8_t(w[k] >> (24 - 8 * lane));
    digest_lanes(lanes, d);
    digest_sample(lanes, d);
    zk_wipe(lanes, sizeof lanes);
}

void put_check(uint8_t *out, const Digest &d)
{
    put_be32(out, d.final32);
    put_be16(out + 4, d.final16);
    put_be32(out + 6, d.middle32);
    put_be16(out + 10, d.middle16);
}

// Rotates 256 bytes left by one bit as one big-endian number.
void rotate_bit(const uint8_t *in, uint8_t *out)
{
    for (size_t i = 0; i < 256; ++i) out[i] = uint8_t(in[i] << 1 | in[(i + 1) % 256] >> 7);
}

} // namespace

extern "C" {

void dummy_function(void) {}

void zrkpwdi(const void *, const uint8_t *password, const int32_t *length, uint8_t *table)
{
    if (table == nullptr) return;
    std::fill_n(table, ZK_PASSWORD_TABLE_BYTES, uint8_t{0});
    if (length == nullptr) return;
    const int32_t len = *length;
    if (len < 0 || len > ZK_PASSWORD_MAX || (len > 0 && password == nullptr)) return;
    uint8_t *t = table;

    // 1. The unit "length, password" repeated, whole, to 256 bytes or more.
    const size_t unit = size_t(len) + 1;
    t[0] = uint8_t(len);
    std::copy_n(password, len, t + 1);
    size_t q0 = unit;
    for (; q0 < 256; q0 += unit) std::copy_n(t, unit, t + q0);
    // 2., 3.
    int32_t n256 = 256;
    ZkCrc16 c16;
    zarkcri(t, &n256, &c16);
    std::swap_ranges(t + kK1SwapSmallA, t + kK1SwapSmallA + 32, t + kK1SwapSmallB);
    // 4. Seven 256-byte pieces, each rotated by a bit, behind the unit copies.
    uint8_t piece[256];
    for (size_t j = 0; j < 7; ++j) {
        std::copy_n(t + 256 * j, 256, piece);
        rotate_bit(piece, t + q0 + 256 * j);
    }
    zk_wipe(piece, sizeof piece);
    // 5.-8.
    for (size_t i = 0; i < 2048; ++i) t[2048 + i] = uint8_t(~t[i]);
    int32_t n4096 = 4096;
    uint32_t c32;
    const uint32_t seed = 0xFFFFFFFFu;
    zrkcri3(t, &n4096, &c32, &seed);
    std::swap_ranges(t + kK1SwapLargeA, t + kK1SwapLargeA + 256, t + kK1SwapLargeB);
    std::copy_n(t + 1, 4095, t + 4096);
    // 9., 10. Stir the saved words with the table.
    Words w;
    load_saved(t, w);
    stir(w, uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3],
         [](uint32_t r) { return PWD32TAB[(r >> kK1IndexShift) & 0xFFu]; });
    for (size_t k = 0; k < kSlots; ++k) put_be32(saved_at(t, k), w[k]);
    zk_wipe(w.data(), sizeof w);
    // 11.
    restore_working(t);
}

void PWDB8KB(const uint8_t *rec, uint8_t *table)
{
    Words w;
    load_working(table, w);
    stir_record(w, rec);
    for (size_t k = 0; k < kSlots; ++k) put_be32(working_at(table, k), w[k]);
    zk_wipe(w.data(), sizeof w);
}

void pwdzcrc1(uint8_t *table, uint32_t *final_crc, uint32_t *middle_crc)
{
    uint8_t lanes[4 * kSlots];
    table_lanes(table, lanes);
    Digest d{};
    digest_lanes(lanes, d);
    for (size_t k = 0; k < kSlots; ++k)
        for (size_t lane = 0; lane < 4; ++lane) working_at(table, k)[lane] = lanes[lane * kSlots + k];
    zk_wipe(lanes, sizeof lanes);
    *final_crc = d.final32;
    *middle_crc = d.middle32;
}

void pwdzcrc2(const uint8_t *table, ZkCrc16 *final_crc, ZkCrc16 *middle_crc)
{
    uint8_t lanes[4 * kSlots];
    table_lanes(table, lanes);
    Digest d{};
    digest_sample(lanes, d);
    zk_wipe(lanes, sizeof lanes);
    *final_crc = ZkCrc16(d.final16);
    *middle_crc = ZkCrc16(d.middle16);
}

void zrkpwdv(uint8_t *rec, const int32_t *n, uint8_t *table, uint8_t *check)
{
    if (*n < 9) return;
    const size_t len = size_t(*n);
    Words w;
    load_working(table, w);
    stir_record(w, rec);
    body_encipher(w, rec + 4, len);
    Digest d{};
    digest_words(w, d);
    if (check != nullptr) put_check(check, d);
    restore_working(table);
    load_saved(table, w);
    header_mix(rec, true);
    header_pass(w, rec, std::min<size_t>(len + 4, 32), true);
    zk_wipe(w.data(), sizeof w);
}

void zrkpwde(uint8_t *rec, const int32_t *n, uint8_t *table, uint8_t *check, int32_t *rc)
{
    *rc = 0;
    if (*n < 9) return;
    const size_t len = size_t(*n);
    Words w;
    load_working(table, w);
    header_pass(w, rec, std::min<size_t>(len + 4, 32), false);
    header_mix(rec, false);
    stir_record(w, rec);
    body_decipher(w, rec + 4, len);
    if (check != nullptr) {
        Digest d{};
        digest_words(w, d);
        uint8_t got[ZK_KIND1_CHECK_BYTES];
        put_check(got, d);
        std::copy_n(got + 6, 6, check + 6);
        if (differs(got, check, 6)) *rc = 1;
        zk_wipe(got, sizeof got);
    }
    restore_working(table);
    zk_wipe(w.data(), sizeof w);
}

} // extern "C"
