// zark - the AES routines with the processor's AES instructions (AES-NI).
// Only reached when zk::cpu::has_aes() holds; every result equals the one
// of the table code (tests compare the two).
#include "crypto/zk_aes_impl.h"
#include "zk_cr_pw.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zk::aes {

#if defined(__x86_64__)
namespace {

// Eleven round keys in the byte order the AES instructions take: k[0] is xored in before round 1,
// k[1..9] feed the nine full rounds and k[10] the last.
struct RoundKeys {
    __m128i k[11];
};

[[gnu::target("aes,ssse3,sse4.1")]] inline __m128i loadu(const void *p)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

[[gnu::target("aes,ssse3,sse4.1")]] inline void storeu(void *p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i *>(p), v);
}

// Reverses the bytes of each 32-bit lane: round key bytes <-> schedule words.
[[gnu::target("aes,ssse3,sse4.1")]] inline __m128i swap_words(__m128i v)
{
    // AesSchedule words are big-endian values stored as native uint32, so on x86-64 the key bytes
    // 00 01 02 03 lie in memory as 03 02 01 00; reversing each lane converts between the two
    // forms.
    return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

[[gnu::target("aes,ssse3,sse4.1")]] inline __m128i expand_step(__m128i key, __m128i assist)
{
    // aeskeygenassist leaves RotWord(SubWord(w3)) ^ rcon in lane 3, and 0xFF copies that lane into
    // all four.
    assist = _mm_shuffle_epi32(assist, 0xFF);
    // After three shift-and-xor steps lane i holds w0 ^ ... ^ wi, so the final xor yields all four
    // words of w[i] = w[i-4] ^ w[i-1] at once, the recurrence expand_tables runs word by word.
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

[[gnu::target("aes,ssse3,sse4.1")]] inline void expand(__m128i key, RoundKeys &rk)
{
    rk.k[0] = key;
    // Each step needs the previous round key, so the order is fixed; the constants are the top
    // bytes of kRcon[1..10].
    rk.k[1] = expand_step(rk.k[0], _mm_aeskeygenassist_si128(rk.k[0], 0x01));
    rk.k[2] = expand_step(rk.k[1], _mm_aeskeygenassist_si128(rk.k[1], 0x02));
    rk.k[3] = expand_step(rk.k[2], _mm_aeskeygenassist_si128(rk.k[2], 0x04));
    rk.k[4] = expand_step(rk.k[3], _mm_aeskeygenassist_si128(rk.k[3], 0x08));
    rk.k[5] = expand_step(rk.k[4], _mm_aeskeygenassist_si128(rk.k[4], 0x10));
    rk.k[6] = expand_step(rk.k[5], _mm_aeskeygenassist_si128(rk.k[5], 0x20));
    rk.k[7] = expand_step(rk.k[6], _mm_aeskeygenassist_si128(rk.k[6], 0x40));
    rk.k[8] = expand_step(rk.k[7], _mm_aeskeygenassist_si128(rk.k[7], 0x80));
    rk.k[9] = expand_step(rk.k[8], _mm_aeskeygenassist_si128(rk.k[8], 0x1B));
    rk.k[10] = expand_step(rk.k[9], _mm_aeskeygenassist_si128(rk.k[9], 0x36));
}

[[gnu::target("aes,ssse3,sse4.1")]] inline void from_schedule(const AesSchedule &s, RoundKeys &rk)
{
    // Rebuilt from the word form on every call, so a schedule made by expand_tables or expand_hw
    // serves either encryptor.
    for (int r = 0; r < 11; ++r) rk.k[r] = swap_words(loadu(s.w + 4 * r));
}

[[gnu::target("aes,ssse3,sse4.1")]] inline __m128i encrypt(const RoundKeys &rk, __m128i x)
{
    x = _mm_xor_si128(x, rk.k[0]);
    for (int r = 1; r < 10; ++r) x = _mm_aesenc_si128(x, rk.k[r]);
    return _mm_aesenclast_si128(x, rk.k[10]);
}

} // namespace

[[gnu::target("aes,ssse3,sse4.1")]] void expand_hw(const uint8_t *key, AesSchedule *schedule)
{
    RoundKeys rk;
    expand(loadu(key), rk);
    // Stored in the word form that encrypt_tables reads; rk held round keys on the stack and is
    // wiped.
    for (int r = 0; r < 11; ++r) storeu(schedule->w + 4 * r, swap_words(rk.k[r]));
    wipe(rk);
}

[[gnu::target("aes,ssse3,sse4.1")]] void encrypt_hw(const AesSchedule *schedule, const uint8_t *in,
                                                    uint8_t *out)
{
    RoundKeys rk;
    from_schedule(*schedule, rk);
    // The input is read in full before out is written, so in and out may be the same block.
    storeu(out, encrypt(rk, loadu(in)));
}

[[gnu::target("aes,ssse3,sse4.1")]] void passphrase_hw(uint8_t *buffer)
{
    __m128i b[5];
    // The first schedule comes from B4 as it was before its final xor, as in passphrase_tables.
    for (int i = 0; i < 5; ++i) b[i] = loadu(buffer + 16 * i);
    RoundKeys rk;
    expand(b[4], rk);
    __m128i e;
    for (int i = 0; i < 4; ++i) {
        e = encrypt(rk, b[i]);
        b[i] = _mm_xor_si128(b[i], e);
        expand(b[i], rk);
    }
    e = encrypt(rk, b[4]);
    b[4] = _mm_xor_si128(b[4], e);
    for (int i = 0; i < 5; ++i) storeu(buffer + 16 * i, b[i]);
    // passphrase_tables writes every E to the residue in turn, so only the last remains; storing
    // the last e once leaves the same 16 bytes.
    storeu(buffer + 80, e);
    wipe(rk);
    wipe(b);
}

[[gnu::target("aes,ssse3,sse4.1")]] void stream_hw(Stream &s, const AesSchedule &kb,
                                                   const AesSchedule &kc, uint8_t *data,
                                                   size_t blocks, bool encipher)
{
    RoundKeys rb, rc;
    from_schedule(kb, rb);
    from_schedule(kc, rc);
    // Block j uses TA and TM at 16 * j, loaded aligned because both tables are alignas(16); the
    // 256-byte tables allow at most 16 blocks.
    __m128i K = loadu(s.K.data()), M = loadu(s.M.data()), F = loadu(s.F.data());
    // prev holds the MAC lead H in its bytes 8..15.
    __m128i prev = _mm_slli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s.H)), 8);
    for (size_t j = 0; j < blocks; ++j) {
        uint8_t *p = data + 16 * j;
        const __m128i ta = _mm_load_si128(reinterpret_cast<const __m128i *>(s.TA + 16 * j));
        const __m128i tm = _mm_load_si128(reinterpret_cast<const __m128i *>(s.TM + 16 * j));
        const __m128i in = loadu(p);
        __m128i c, u;
        if (encipher) {
            // Enciphering gives u = p ^ ta and c = u ^ tm ^ K; deciphering inverts this, so both
            // directions reach the same u and c and update M, K and F alike.
            u = _mm_xor_si128(in, ta);
            c = _mm_xor_si128(_mm_xor_si128(u, tm), K);
            storeu(p, c);
        } else {
            c = in;
            u = _mm_xor_si128(_mm_xor_si128(c, K), tm);
            storeu(p, _mm_xor_si128(u, ta));
        }
        // alignr takes bytes 8..15 of prev, then bytes 0..7 of c: for the first block that is H
        // then c[0..7], later the previous ciphertext's tail then this one's head.
        M = encrypt(rc, _mm_xor_si128(M, _mm_alignr_epi8(c, prev, 8)));
        // The next K depends on this block's u through F, so blocks must be taken in order.
        K = encrypt(rb, _mm_xor_si128(K, F));
        F = u;
        prev = c;
    }
    storeu(s.K.data(), K);
    storeu(s.M.data(), M);
    storeu(s.F.data(), F);
    // With blocks = 0 the loop is skipped and K, M, F and H are written back unchanged.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(s.H), _mm_srli_si128(prev, 8));
    wipe(rb);
    wipe(rc);
}

#else // no AES instructions on this architecture: never selected

// Each entry forwards to its table counterpart, giving the table results.
void expand_hw(const uint8_t *key, AesSchedule *schedule) { expand_tables(key, schedule); }
void encrypt_hw(const AesSchedule *schedule, const uint8_t *in, uint8_t *out)
{
    encrypt_tables(schedule, in, out);
}
void passphrase_hw(uint8_t *buffer) { passphrase_tables(buffer); }
void stream_hw(Stream &s, const AesSchedule &kb, const AesSchedule &kc, uint8_t *data,
               size_t blocks, bool encipher)
{
    stream_tables(s, kb, kc, data, blocks, encipher);
}

#endif

} // namespace zk::aes
