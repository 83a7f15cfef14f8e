// zark - AES-128 core: key expansion, one-block encryption, PassPhrase and
// WrapP. The tables follow from the S-box and are built at compile time;
// where the processor has AES instructions the same results come from them.
#include <atomic>

#include "crypto/zk_aes_impl.h"
#include "crypto/zk_cpu.h"
#include "crypto/zk_params.h"
#include "zk_cr_pw.h"

namespace zk::aes {
namespace {

using Table = std::array<uint32_t, 256>;

constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

// S(x) = affine(x^-1); the inverses come from the powers of the generator 3.
constexpr std::array<uint8_t, 256> make_sbox()
{
    uint8_t exp[255] = {}, log[256] = {};
    uint8_t v = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = v;
        log[v] = uint8_t(i);
        v = gmul(v, 3);
    }
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t inv = x == 0 ? 0 : exp[(255 - log[x]) % 255];
        uint8_t b = inv, r = inv;
        for (int k = 0; k < 4; ++k) {
            b = uint8_t((b << 1) | (b >> 7));
            r ^= b;
        }
        s[x] = r ^ 0x63;
    }
    return s;
}

constexpr std::array<uint8_t, 256> kSbox = make_sbox();
static_assert(kSbox[0x00] == 0x63 && kSbox[0x01] == 0x7C && kSbox[0x53] == 0xED &&
              kSbox[0xFF] == 0x16);

constexpr uint32_t ror(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

struct Tables {
    Table E0{}, E1{}, E2{}, E3{}, S0{}, S1{}, S2{}, S3{};
};

constexpr Tables make_tables()
{
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kSbox[x];
        const uint32_t e = uint32_t(gmul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 |
                           gmul(s, 3);
        t.E0[x] = e;
        t.E1[x] = ror(e, 8);
        t.E2[x] = ror(e, 16);
        t.E3[x] = ror(e, 24);
        t.S0[x] = uint32_t(s) << 24;
        t.S1[x] = uint32_t(s) << 16;
        t.S2[x] = uint32_t(s) << 8;
        t.S3[x] = s;
    }
    return t;
}

constexpr Tables kTab = make_tables();

constexpr uint32_t kRcon[11] = {0,          0x01000000, 0x02000000, 0x04000000,
                                0x08000000, 0x10000000, 0x20000000, 0x40000000,
                                0x80000000, 0x1B000000, 0x36000000};

std::atomic<bool> g_hardware{true};

// The state words of a block: the input words xored with round key 0.
struct State {
    uint32_t s0, s1, s2, s3;
};

inline State load_state(const uint8_t *in, const uint32_t *w)
{
    return {be32(in) ^ w[0], be32(in + 4) ^ w[1], be32(in + 8) ^ w[2], be32(in + 12) ^ w[3]};
}

// One full round with the round key k.
inline void middle_round(State &st, const uint32_t *k)
{
    const uint32_t s0 = st.s0, s1 = st.s1, s2 = st.s2, s3 = st.s3;
    st.s0 = kTab.E0[s0 >> 24] ^ kTab.E1[(s1 >> 16) & 255] ^ kTab.E2[(s2 >> 8) & 255] ^
            kTab.E3[s3 & 255] ^ k[0];
    st.s1 = kTab.E0[s1 >> 24] ^ kTab.E1[(s2 >> 16) & 255] ^ kTab.E2[(s3 >> 8) & 255] ^
            kTab.E3[s0 & 255] ^ k[1];
    st.s2 = kTab.E0[s2 >> 24] ^ kTab.E1[(s3 >> 16) & 255] ^ kTab.E2[(s0 >> 8) & 255] ^
            kTab.E3[s1 & 255] ^ k[2];
    st.s3 = kTab.E0[s3 >> 24] ^ kTab.E1[(s0 >> 16) & 255] ^ kTab.E2[(s1 >> 8) & 255] ^
            kTab.E3[s2 & 255] ^ k[3];
}

// The last round (no column mix) with the round key k, stored at out.
inline void last_round(const State &st, const uint32_t *k, uint8_t *out)
{
    const uint32_t s0 = st.s0, s1 = st.s1, s2 = st.s2, s3 = st.s3;
    put_be32(out, kTab.S0[s0 >> 24] ^ kTab.S1[(s1 >> 16) & 255] ^ kTab.S2[(s2 >> 8) & 255] ^
                      kTab.S3[s3 & 255] ^ k[0]);
    put_be32(out + 4, kTab.S0[s1 >> 24] ^ kTab.S1[(s2 >> 16) & 255] ^ kTab.S2[(s3 >> 8) & 255] ^
                          kTab.S3[s0 & 255] ^ k[1]);
    put_be32(out + 8, kTab.S0[s2 >> 24] ^ kTab.S1[(s3 >> 16) & 255] ^ kTab.S2[(s0 >> 8) & 255] ^
                          kTab.S3[s1 & 255] ^ k[2]);
    put_be32(out + 12, kTab.S0[s3 >> 24] ^ kTab.S1[(s0 >> 16) & 255] ^ kTab.S2[(s1 >> 8) & 255] ^
                           kTab.S3[s2 & 255] ^ k[3]);
}

} // namespace

bool hardware_available() { return cpu::has_aes(); }
void use_hardware(bool on) { g_hardware.store(on, std::memory_order_relaxed); }
bool hardware_enabled()
{
    return g_hardware.load(std::memory_order_relaxed) && hardware_available();
}

void expand_tables(const uint8_t *key, AesSchedule *schedule)
{
    uint32_t *w = schedule->w;
    for (int i = 0; i < 4; ++i) w[i] = be32(key + 4 * i);
    for (int i = 4; i < 44; ++i) {
        uint32_t t = w[i - 1];
        if (i % 4 == 0)
            t = kTab.S0[(t >> 16) & 255] ^ kTab.S1[(t >> 8) & 255] ^ kTab.S2[t & 255] ^
                kTab.S3[t >> 24] ^ kRcon[i / 4];
        w[i] = w[i - 4] ^ t;
    }
}

void encrypt_tables(const AesSchedule *schedule, const uint8_t *in, uint8_t *out)
{
    const uint32_t *w = schedule->w;
    State st = load_state(in, w);
    for (int r = 1; r < 10; ++r) middle_round(st, w + 4 * r);
    last_round(st, w + 40, out);
}

// Two independent blocks under two schedules, round by round, so that the
// processor overlaps their table lookups (the block cipher's two chains).
void encrypt2_tables(const AesSchedule *ka, const uint8_t *ina, uint8_t *outa,
                     const AesSchedule *kb, const uint8_t *inb, uint8_t *outb)
{
    const uint32_t *wa = ka->w, *wb = kb->w;
    State a = load_state(ina, wa), b = load_state(inb, wb);
    for (int r = 1; r < 10; ++r) {
        middle_round(a, wa + 4 * r);
        middle_round(b, wb + 4 * r);
    }
    last_round(a, wa + 40, outa);
    last_round(b, wb + 40, outb);
}

// K = sched(B4); for i = 0..3: E = AES_K(Bi), Bi ^= E, K = sched(Bi);
// E = AES_K(B4), B4 ^= E. The residue receives each E.
void passphrase_tables(uint8_t *buffer)
{
    AesSchedule k;
    expand_tables(buffer + 64, &k);
    uint8_t *residue = buffer + 80;
    for (int i = 0; i < 4; ++i) {
        uint8_t *b = buffer + 16 * i;
        encrypt_tables(&k, b, residue);
        xor_into(b, residue, 16);
        expand_tables(b, &k);
    }
    encrypt_tables(&k, buffer + 64, residue);
    xor_into(buffer + 64, residue, 16);
    wipe(k);
}

Run::~Run() { wipe(buf); }

Block run4(const Block &s0, const Block &s1, const Block &s2, const Block &s3, const Block &s4)
{
    Run r;
    r.split(s0, s1, s2, s3, s4);
    r.run();
    return r.result(4);
}

} // namespace zk::aes

using namespace zk::aes;

extern "C" {

void aessch(const uint8_t *key, AesSchedule *schedule)
{
    if (hardware_enabled()) expand_hw(key, schedule);
    else expand_tables(key, schedule);
}

void aesenc(const AesSchedule *schedule, const uint8_t *in, uint8_t *out)
{
    if (hardware_enabled()) encrypt_hw(schedule, in, out);
    else encrypt_tables(schedule, in, out);
}

void PassPhrase(uint8_t *buffer)
{
    if (hardware_enabled()) passphrase_hw(buffer);
    else passphrase_tables(buffer);
}

// Word j gathers the bytes g[j][0..3] big-endian and rotates right by r[j].
void WrapP(uint8_t *block)
{
    if (vector_available()) wrap_vector(block);
    else wrap_portable(block);
}

} // extern "C"
