// zark - AES key hierarchy: the file part of the AesKeyArea from the
// password (faesi) and the member part from the file part and a member
// number (faesm). Built from aessch, aesenc, PassPhrase and WrapP alone.
#include <algorithm>

#include "cmpmod.h"
#include "crypto/zk_aes_impl.h"
#include "crypto/zk_params.h"

namespace zk::aes {
namespace {

using params::CLIT1_4;

constexpr size_t kFilePartBytes = offsetof(AesKeyArea, MemberValue);

void wrap_inner_slots(uint8_t *work, int count)
{
    for (int s = 0; s < count; ++s) WrapP(work + 8 + 16 * s);
}

// The password block, repeated to 64 bytes (all zero for n = 0).
void password_block(const uint8_t *password, size_t n, uint8_t *pw)
{
    for (size_t i = 0; i < 64; ++i) pw[i] = n ? password[i % n] : 0;
}

// What a chain's start is made from: a = AES_ka(va), b = AES_kb(piece 0
// of CLIT1_4 ^ vb), c = AES_kc(piece 3 ^ vc); a run over (v0, b, a, c, v4)
// gives block 4, enciphered under kz.
struct ChainSpec {
    const AesSchedule *ka;
    const uint8_t *va;
    const AesSchedule *kb;
    const uint8_t *vb;
    const AesSchedule *kc;
    const uint8_t *vc;
    const uint8_t *v0, *v4;
    const AesSchedule *kz;
};

// Sets a chain's start value, and the chain to it.
void chain_start(const ChainSpec &c, uint8_t *start, uint8_t *chain)
{
    struct {
        Block a, b, c, z;
    } s;
    s.a = enc(*c.ka, load16(c.va));
    s.b = enc(*c.kb, xor16(CLIT1_4.data(), c.vb));
    s.c = enc(*c.kc, xor16(CLIT1_4.data() + 48, c.vc));
    s.z = enc(*c.kz, run4(load16(c.v0), s.b, s.a, s.c, load16(c.v4)));
    std::copy_n(s.z.data(), 16, start);
    std::copy_n(s.z.data(), 16, chain);
    wipe(s);
}

} // namespace
} // namespace zk::aes

using namespace zk::aes;
using zk::params::CLIT1_4;

extern "C" {

void faesi(CmpControl *control, const uint8_t *password, int32_t length)
{
    if (control == nullptr) return;
    AesKeyArea &ka = control->AesKeyArea;
    if (length < 0 || length > ZK_AES_PASSWORD_MAX || (length > 0 && password == nullptr)) {
        zk_wipe(&ka, kFilePartBytes);
        return;
    }
    const size_t n = static_cast<size_t>(length);

    struct Secrets {
        uint8_t pw[64], rc[64];
        Block len, r2, r4, x, a, b, r;
        uint8_t u[64];
        Block y[4], q;
        AesSchedule k;
    } s;
    password_block(password, n, s.pw);
    for (size_t i = 0; i < 64; ++i) s.rc[i] = CLIT1_4[(i + n) % 64];
    s.len.fill(static_cast<uint8_t>(n));

    Run w; // the work buffer carried from step to step
    uint8_t *work = w.buf.data();

    // 1. The password in split layout, its middle pieces wrapped, the
    //    rotated constant at half a turn; the length block under CLIT7.
    std::copy_n(s.pw, 8, work);
    std::copy_n(s.pw + 16, 48, work + 8);
    std::copy_n(s.pw + 8, 8, work + 56);
    for (int p = 0; p < 3; ++p) WrapP(work + 8 + 16 * p);
    for (size_t i = 0; i < 64; ++i) work[i] ^= s.rc[(i + 32) % 64];
    for (size_t i = 0; i < 16; ++i) work[64 + i] = s.len[i] ^ zk::params::CLIT7[i];
    w.run();
    // 2.
    wrap_inner_slots(work, 4);
    xor_into(work, CLIT1_4.data(), 64);
    w.run();
    s.r2 = w.residue();
    // 3.
    for (size_t i = 0; i < 64; ++i) work[i] = s.pw[i] ^ s.rc[i];
    for (size_t i = 0; i < 16; ++i) work[64 + i] = s.pw[i] ^ zk::params::CLIT6[i];
    w.run();
    std::copy_n(work, 64, s.u);
    // 4.
    wrap_inner_slots(work, 4);
    for (size_t i = 0; i < 64; ++i) work[i] ^= CLIT1_4[(i + 32) % 64];
    w.run();
    s.r4 = w.residue();
    // 5.
    s.x = xor16(s.r2.data(), s.r4.data());
    s.a = enc(s.k = sched(s.r4), s.x);
    xor_into(s.x.data(), s.a.data(), 16);
    s.k = sched(s.a);
    aesenc(&s.k, s.x.data(), ka.FileValue[0]);
    s.b = enc(s.k = sched(s.r2), s.x);
    xor_into(s.x.data(), s.b.data(), 16);
    s.k = sched(s.b);
    aesenc(&s.k, s.x.data(), ka.FileValue[1]);
    // 6. First file key round.
    wrap_inner_slots(work, 3);
    xor_into(work + 16, CLIT1_4.data(), 16);
    for (size_t i = 0; i < 16; ++i) work[64 + i] = s.r2[i] ^ s.r4[i] ^ s.u[16 + i];
    w.run();
    s.r = w.residue();
    aessch(s.r.data(), &ka.FileSchedule[0]);
    s.x = xor16(s.u + 16, s.r.data());
    aesenc(&ka.FileSchedule[0], s.x.data(), ka.FileValue[4]);
    s.y[0] = w.result(1);
    std::copy_n(work + 64, 4, s.q.data());
    // 7. Three more rounds.
    struct Round { size_t k, u, v; };
    constexpr Round rounds[3] = {{1, 3, 5}, {2, 2, 6}, {3, 0, 3}};
    for (const Round &rd : rounds) {
        std::rotate(work, work + 8, work + 80);
        for (int p = 0; p < 5; ++p) WrapP(work + 16 * p);
        xor_into(work + 16, CLIT1_4.data() + 16 * rd.k, 16);
        xor_into(work + 64, s.u + 16 * rd.u, 16);
        w.run();
        s.r = w.residue();
        aessch(s.r.data(), &ka.FileSchedule[rd.k]);
        s.x = xor16(s.u + 16 * rd.u, s.r.data());
        aesenc(&ka.FileSchedule[rd.k], s.x.data(), ka.FileValue[rd.v]);
        s.y[rd.k] = w.result(1);
        std::copy_n(work + 64, 4, s.q.data() + 4 * rd.k);
    }
    // 8. Q = L ^ CLIT5 ^ (Z6, Z7, Z8, Z9).
    for (size_t i = 0; i < 16; ++i) s.q[i] ^= s.len[i] ^ zk::params::CLIT5[i];
    {
        Run r8;
        r8.split(s.y[0], s.y[1], s.y[2], s.y[3], s.q);
        r8.run();
        std::copy_n(r8.buf.data() + 80, 16, ka.FileValue[2]);
    }
    // 9. Start of the member chain.
    {
        const auto &FS = ka.FileSchedule;
        const auto &FV = ka.FileValue;
        chain_start({&FS[2], FV[2], &FS[0], FV[4], &FS[3], FV[3], FV[5], FV[6], &FS[1]}, ka.MemberChainStart,
                    ka.MemberChain);
    }
    // 10.
    for (size_t j = 0; j < 16; ++j) {
        ka.FileInterleave[4 * j + 0] = ka.FileValue[6][j];
        ka.FileInterleave[4 * j + 1] = ka.FileValue[5][j];
        ka.FileInterleave[4 * j + 2] = ka.FileValue[4][j];
        ka.FileInterleave[4 * j + 3] = ka.FileValue[3][j];
    }
    wipe(s);
}

void faesm(CmpControl *control, int32_t member)
{
    if (control == nullptr) return;
    AesKeyArea &ka = control->AesKeyArea;
    struct Secrets {
        Block nb, a, in;
    } s;
    const uint32_t m = static_cast<uint32_t>(member);
    for (size_t i = 0; i < 16; i += 4) put_be32(s.nb.data() + i, m);

    // 1. The constant's pieces in split layout, FileValue[2] ^ NB as block 4.
    {
        Run r1;
        uint8_t *b = r1.buf.data();
        std::copy_n(CLIT1_4.data(), 8, b);
        std::copy_n(CLIT1_4.data() + 16, 48, b + 8);
        std::copy_n(CLIT1_4.data() + 8, 8, b + 56);
        for (size_t i = 0; i < 16; ++i) b[64 + i] = ka.FileValue[2][i] ^ s.nb[i];
        r1.run();
        std::copy_n(r1.block(4), 16, ka.MemberValue[0]);
    }
    // 2. Member schedules and values, one per file schedule.
    struct Pair { size_t f, v; };
    constexpr Pair pairs[4] = {{3, 3}, {0, 4}, {1, 5}, {2, 6}};
    for (size_t k = 0; k < 4; ++k) {
        s.a = enc(ka.FileSchedule[pairs[k].f], xor16(ka.FileValue[pairs[k].v], ka.MemberValue[0]));
        aessch(s.a.data(), &ka.MemberSchedule[k]);
        s.in = xor16(ka.FileValue[0], s.a.data());
        aesenc(&ka.MemberSchedule[k], s.in.data(), ka.MemberValue[k + 1]);
    }
    // 3. Start of the block chain.
    {
        const auto &MS = ka.MemberSchedule;
        const auto &MV = ka.MemberValue;
        chain_start({&MS[3], MV[0], &MS[1], MV[2], &MS[0], MV[1], MV[3], MV[4], &MS[2]}, ka.BlockChainStart,
                    ka.BlockChain);
    }
    // 4. The member table, word-major over the inner slots of four runs.
    for (size_t k = 0; k < 4; ++k) {
        Run g;
        g.split(load16(ka.FileValue[2]), load16(ka.FileValue[3 + k]), load16(ka.FileValue[0]),
                load16(ka.FileValue[1]), load16(ka.MemberValue[1 + k]));
        g.run();
        for (size_t w = 0; w < 4; ++w)
            for (size_t slot = 0; slot < 4; ++slot)
                std::copy_n(g.buf.data() + 8 + 16 * slot + 4 * w, 4,
                            ka.MemberTable + 4 * (16 * w + 4 * (3 - k) + slot));
    }
    wipe(s);
}

} // extern "C"
