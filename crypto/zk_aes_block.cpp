// zark - AES block cipher and block tag (faess): whitening, five block
// keys, a keystream chain and a MAC chain over the data, the 16-byte
// BlockTag, the BlockChain step and the envelope mask.
#include <algorithm>

#include "cmpmod.h"
#include "crypto/zk_aes_impl.h"
#include "crypto/zk_params.h"

namespace zk::aes {

// Enciphers or deciphers `blocks` 16-byte blocks in place while folding each into the MAC chain.
// Block j uses row j of TA and TM, so a call covers at most the 16 blocks the 256-byte tables
// hold. Each block's enciphered bytes enter the MAC in two halves: the first 8 at once, the last 8
// kept in H for the next block.
void stream_tables(Stream &s, const AesSchedule &kb, const AesSchedule &kc, uint8_t *data,
                   size_t blocks, bool encipher)
{
    for (size_t j = 0; j < blocks; ++j) {
        uint8_t *p = data + 16 * j;
        const uint8_t *ta = s.TA + 16 * j, *tm = s.TM + 16 * j;
        Block c, u, mac;
        if (encipher) {
            // Writing: the whitened byte XOR TA gives u, and u XOR TM XOR K gives the stored byte.
            // Reading undoes the same XORs in reverse order, so both sides end with the same u and
            // c.
            for (size_t i = 0; i < 16; ++i) {
                u[i] = p[i] ^ ta[i];
                c[i] = u[i] ^ tm[i] ^ s.K[i];
            }
            std::copy_n(c.data(), 16, p);
        } else {
            c = load16(p);
            for (size_t i = 0; i < 16; ++i) {
                u[i] = c[i] ^ s.K[i] ^ tm[i];
                p[i] = u[i] ^ ta[i];
            }
        }
        // H carries the second half of the previous block's ciphertext; the first block gets VA's
        // second half from faess.
        for (size_t i = 0; i < 8; ++i) {
            mac[i] = s.M[i] ^ s.H[i];
            mac[8 + i] = s.M[8 + i] ^ c[i];
        }
        // kf must be taken before the call below overwrites K. The call takes kc with mac and M,
        // and kb with kf and K: the same pair of chain steps the tail does with enc one at a time.
        const Block kf = xor16(s.K.data(), s.F.data());
        encrypt2_tables(&kc, mac.data(), s.M.data(), &kb, kf.data(), s.K.data());
        // F and H feed the next block, which makes the chain depend on block order.
        s.F = u;
        std::copy_n(c.data() + 8, 8, s.H);
    }
}

namespace {

using params::CLIT1_4;

// The envelope mask: depends on P[0..21] and the member part only.
Block envelope_mask(const AesKeyArea &ka, const uint8_t *P)
{
    // a uses P[0..7], b P[8..15], c P[6..13] and d P[14..21]. This keeps P[22..25], the bytes the
    // mask covers, out of the mask.
    Block a, b, c, d;
    for (size_t i = 0; i < 8; ++i) {
        a[i] = ka.FileValue[2][i] ^ ka.MemberValue[4][i];
        a[8 + i] = P[i] ^ ka.MemberValue[4][8 + i];
        b[i] = P[8 + i] ^ ka.FileValue[1][i];
        b[8 + i] = ka.MemberValue[3][i] ^ ka.FileValue[1][8 + i];
        c[i] = ka.MemberValue[3][8 + i] ^ ka.MemberValue[2][i];
        c[8 + i] = P[6 + i] ^ ka.MemberValue[2][8 + i];
        d[i] = P[14 + i];
        d[8 + i] = ka.FileValue[0][i];
    }
    const Block z = enc(ka.MemberSchedule[0],
                        run4(load16(ka.MemberValue[1]), enc(ka.MemberSchedule[3], a),
                             enc(ka.MemberSchedule[2], b), enc(ka.MemberSchedule[1], c), d));
    wipe(a);
    wipe(b);
    wipe(c);
    wipe(d);
    return z;
}

// The whitening seed V: the bytes P[24], P[25], P[22], P[23].
inline uint32_t whitening_seed(const uint8_t *P)
{
    // Example: P[24..25] = 01 02 and P[22..23] = 03 04 give 0x01020304.
    return uint32_t(P[24]) << 24 | uint32_t(P[25]) << 16 | uint32_t(P[22]) << 8 | P[23];
}

// XOR is its own inverse, so the writer applies this last and the reader applies it first to get
// back the same P[22..25] and crc.
void apply_mask(const Block &z, uint8_t *P, uint8_t *crc)
{
    for (size_t i = 0; i < 4; ++i) {
        P[22 + i] ^= z[i] ^ z[8 + i];
        crc[i] ^= z[4 + i] ^ z[12 + i];
    }
}

// Rotates a 32-byte big-endian number left by `bits` (0..255).
void rotate_row(uint8_t *row, unsigned bits)
{
    // Example: bits = 12 gives q = 1 and b = 4, so out[0] = row[1] << 4 | row[2] >> 4. With b = 0
    // the bytes are only moved by q.
    const unsigned q = bits / 8, b = bits % 8;
    uint8_t out[32];
    for (unsigned i = 0; i < 32; ++i) {
        const uint8_t hi = row[(i + q) % 32], lo = row[(i + q + 1) % 32];
        out[i] = b ? uint8_t(hi << b | lo >> (8 - b)) : hi;
    }
    std::copy_n(out, 32, row);
    // The buffer held key-derived bytes.
    zk_wipe(out, sizeof out);
}

struct BlockKeys {
    AesSchedule KA, KB, KC, KD, KE;
    Block VA, VB, VC, VD, VE;
    Block R;
};

// R must already be set. C, D and E each use member schedule m and MemberValue[m + 1]. B is
// scheduled from MemberValue[1] XOR R directly, and A is derived from KB and VB, so B has to come
// before A.
void derive_block_keys(const AesKeyArea &ka, BlockKeys &k)
{
    const Block &R = k.R;
    Block x;
    auto keyed = [&](size_t m, AesSchedule &key, Block &value) {
        x = enc(ka.MemberSchedule[m], xor16(ka.MemberValue[m + 1], R.data()));
        key = sched(x);
        value = enc(key, xor16(x.data(), ka.FileValue[1]));
    };
    keyed(1, k.KC, k.VC);
    keyed(2, k.KD, k.VD);
    keyed(3, k.KE, k.VE);
    Block b = xor16(ka.MemberValue[1], R.data());
    k.KB = sched(b);
    x = enc(ka.MemberSchedule[0], b);
    k.VB = enc(k.KB, xor16(x.data(), ka.FileValue[1]));
    x = enc(k.KB, xor16(k.VB.data(), R.data()));
    k.KA = sched(x);
    k.VA = enc(k.KA, xor16(x.data(), ka.FileValue[0]));
    wipe(x);
    wipe(b);
}

// TA: the words of four runs, transposed.
void stream_table(const AesKeyArea &ka, const BlockKeys &k, uint8_t *ta)
{
    uint8_t s[256];
    const Block *v[4] = {&k.VB, &k.VC, &k.VD, &k.VE};
    // Run kk = 1 fills s at offset 192 and kk = 4 at offset 0; each run gives 64 bytes from its
    // buffer's offset 8.
    for (size_t kk = 1; kk <= 4; ++kk) {
        Run r;
        r.split(load16(ka.FileValue[2]), load16(ka.MemberValue[kk]), load16(ka.FileValue[1]),
                load16(ka.FileValue[0]), *v[kk - 1]);
        r.run();
        std::copy_n(r.buf.data() + 8, 64, s + 64 * (4 - kk));
    }
    // Word (row, col) of TA is word 4 * col + row of s. Example: row 1, col 2 puts s bytes 36..39
    // at ta bytes 72..75.
    for (size_t row = 0; row < 4; ++row)
        for (size_t col = 0; col < 16; ++col)
            std::copy_n(s + 4 * (4 * col + row), 4, ta + 4 * (16 * row + col));
    zk_wipe(s, sizeof s);
}

// TM: the member table rotated right by R[0] bytes, then each 32-byte row
// k rotated left by R[8 - k] bits.
void member_stream_table(const AesKeyArea &ka, const Block &R, uint8_t *tm)
{
    // Example: R[0] = 3 gives tm[3] = MemberTable[0] and tm[0] = MemberTable[253].
    for (size_t j = 0; j < 256; ++j) tm[j] = ka.MemberTable[(j - R[0]) & 255];
    // Row 0 turns by R[8] bits and row 7 by R[1]; a byte's range 0..255 matches what rotate_row
    // accepts.
    for (size_t row = 0; row < 8; ++row) rotate_row(tm + 32 * row, R[8 - row]);
}

} // namespace
} // namespace zk::aes

using namespace zk::aes;
using zk::params::CLIT1_4;

extern "C" {

void faess(CmpControl *control, int32_t dir, int32_t *rc, uint8_t *prefix, int32_t length,
           uint8_t *crc, uint8_t *tag)
{
    *rc = 0;
    // Bad arguments report only ZK_TAG_PART1, and nothing is touched.
    if (control == nullptr || prefix == nullptr || crc == nullptr || tag == nullptr ||
        length < 0) {
        *rc = ZK_TAG_PART1;
        return;
    }
    const bool writer = dir != 0;
    AesKeyArea &ka = control->AesKeyArea;
    uint8_t *P = prefix;
    // The 26-byte prefix P comes first; the data that is whitened and enciphered follows it.
    uint8_t *data = P + 26;
    const size_t n = static_cast<size_t>(length);
    const bool hw = hardware_enabled();
    const bool vector = vector_available();

    struct Secrets {
        BlockKeys k;
        Stream st;
        Block Z, L, T1, T2, T3, Q, common1, common2, y;
    };
    Secrets s;

    // 2. Whiten (writer) or unmask (reader).
    s.Z = envelope_mask(ka, P);
    if (writer) {
        pre_aes(control, length, data, whitening_seed(P), crc);
    } else {
        apply_mask(s.Z, P, crc);
    }
    // y keeps the crc as it stands after whitening or unmasking. It seeds Q, and the reader
    // compares post_aes's result with it.
    std::copy_n(crc, 4, s.y.data());

    // 3. Block seed.
    {
        Run r;
        uint8_t *b = r.buf.data();
        // The run buffer holds crc and P twice (bytes 0..29 and 30..59), then crc at 60 and
        // MemberValue[0] at 64..79.
        for (size_t rep = 0; rep < 2; ++rep) {
            std::copy_n(crc, 4, b + 30 * rep);
            std::copy_n(P, 26, b + 30 * rep + 4);
        }
        std::copy_n(crc, 4, b + 60);
        std::copy_n(ka.MemberValue[0], 16, b + 64);
        r.run();
        s.k.R = r.result(4);
    }
    // 4.-7. Block keys, tables, rolling block.
    derive_block_keys(ka, s.k);
    Stream &st = s.st;
    st.F = s.k.VB;
    st.M = s.k.VC;
    st.K = s.k.VA;
    std::copy_n(s.k.VA.data() + 8, 8, st.H);
    stream_table(ka, s.k, st.TA);
    member_stream_table(ka, s.k.R, st.TM);
    std::copy_n(ka.FileInterleave, 64, st.W);

    // 8. Last-16 block of the whitened data.
    auto last16 = [&] {
        // Fewer than 16 bytes are laid over VB. The writer takes L before enciphering and the
        // reader after deciphering, so both see the same whitened bytes.
        if (n >= 16) {
            s.L = load16(data + n - 16);
        } else {
            s.L = s.k.VB;
            std::copy_n(data, n, s.L.data());
        }
    };
    if (writer) last16();

    // 9./10. The two chains over the data.
    const size_t chunks = n / 256, rest = n % 256, blocks = rest / 16, t = rest % 16;
    uint8_t *p = data;
    for (size_t ch = 0; ch < chunks; ++ch, p += 256) {
        // Each full chunk first steps the window W, XORs it into K, then regenerates TA and TM, so
        // every 256 bytes use fresh tables.
        WrapP(st.W + zk::params::kRollWindow);
        xor_into(st.K.data(), st.W, 16);
        std::rotate(st.W, st.W + zk::params::kRollStep, st.W + 64);
        if (hw) stream_hw(st, s.k.KB, s.k.KC, p, 16, writer);
        else stream_tables(st, s.k.KB, s.k.KC, p, 16, writer);
        if (vector) regenerate_vector(st);
        else regenerate_tables(st);
    }
    // The remainder uses the tables as left by the last chunk, starting at row 0.
    if (hw) stream_hw(st, s.k.KB, s.k.KC, p, blocks, writer);
    else stream_tables(st, s.k.KB, s.k.KC, p, blocks, writer);
    p += 16 * blocks;
    {
        Block mac;
        // A closing MAC step: VA's first half takes the place of ciphertext, folding in the H left
        // by the last block.
        for (size_t i = 0; i < 8; ++i) {
            mac[i] = st.M[i] ^ st.H[i];
            mac[8 + i] = st.M[8 + i] ^ s.k.VA[i];
        }
        st.M = enc(s.k.KC, mac);
    }
    const uint8_t *ta = st.TA + 16 * blocks, *tm = st.TM + 16 * blocks;
    // Both sides take the MAC from the enciphered tail padded with CLIT5 and take K from u. The
    // bytes past t never reach the data.
    if (t > 0) {
        // The tail, filled up with CLIT5; the MAC takes its enciphered form.
        Block b = zk::params::CLIT5, u, mac;
        if (writer) {
            for (size_t i = 0; i < t; ++i) b[i] = p[i] ^ ta[i];
            u = b;
            for (size_t i = 0; i < t; ++i) b[i] ^= tm[i] ^ st.K[i];
            std::copy_n(b.data(), t, p);
            mac = b;
        } else {
            std::copy_n(p, t, b.data());
            mac = b;
            for (size_t i = 0; i < t; ++i) b[i] ^= tm[i] ^ st.K[i];
            u = b;
            for (size_t i = 0; i < t; ++i) b[i] ^= ta[i];
            std::copy_n(b.data(), t, p);
        }
        st.K = enc(s.k.KB, xor16(st.K.data(), st.F.data()));
        st.M = enc(s.k.KC, xor16(st.M.data(), mac.data()));
        st.K = enc(s.k.KB, xor16(st.K.data(), u.data()));
        st.M = enc(s.k.KC, xor16(st.M.data(), zk::params::CLIT6.data()));
        st.K = enc(s.k.KB, xor16(st.K.data(), zk::params::CLIT6.data()));
        st.M = enc(s.k.KC, xor16(st.M.data(), zk::params::CLIT7.data()));
        wipe(u);
        wipe(b);
    } else {
        // With no tail, CLIT5 stands in for it in both chains.
        st.K = enc(s.k.KB, xor16(st.K.data(), st.F.data()));
        st.M = enc(s.k.KC, xor16(st.M.data(), zk::params::CLIT5.data()));
        st.K = enc(s.k.KB, xor16(st.K.data(), zk::params::CLIT5.data()));
        st.M = enc(s.k.KC, xor16(st.M.data(), zk::params::CLIT6.data()));
    }
    if (!writer) last16();

    // 11. Tag parts and the chain step.
    s.T1 = enc(s.k.KC, run4(st.M, s.L, s.k.VA, s.k.VC, st.K));
    // common1 covers P[0..15] and common2 P[10..25], which both T2 and T3 reuse.
    s.common1 = enc(s.k.KC, xor16(P, s.k.VC.data()));
    s.common2 = enc(s.k.KB, xor16(P + 10, s.k.VB.data()));
    s.T2 = enc(s.k.KD, run4(s.k.VD, s.common1, enc(s.k.KE, xor16(ka.BlockChain, ka.FileValue[1])),
                            s.common2, xor16(zk::params::CLIT8.data(), ka.BlockChainStart)));
    std::copy_n(s.y.data(), 4, s.Q.data());
    // The writer builds Q from its own T1 and T2, the reader from the tag it got. T3 therefore
    // covers the first 12 tag bytes as stored.
    if (writer) {
        std::copy_n(s.T1.data(), 8, s.Q.data() + 4);
        std::copy_n(s.T2.data(), 4, s.Q.data() + 12);
    } else {
        std::copy_n(tag, 12, s.Q.data() + 4);
    }
    s.T3 = enc(s.k.KE, run4(s.k.VE, s.common1, enc(s.k.KD, xor16(s.Q.data(), ka.FileValue[2])),
                            s.common2, xor16(ka.BlockChainStart, zk::params::CLIT5.data())));
    {
        const Block chain = load16(ka.BlockChain);
        // BlockChain advances whether or not the reader's checks below pass. Writer and reader
        // must therefore handle blocks in the same order for their chains to stay equal.
        const Block next =
            enc(s.k.KD, run4(s.k.VD, enc(ka.FileSchedule[1], xor16(CLIT1_4.data(), s.k.R.data())),
                             chain, enc(ka.MemberSchedule[2], xor16(CLIT1_4.data() + 48, s.k.R.data())),
                             s.T3));
        std::copy_n(next.data(), 16, ka.BlockChain);
    }

    // 13. Store (writer) or check (reader).
    if (writer) {
        apply_mask(s.Z, P, crc);
        std::copy_n(s.T1.data(), 8, tag);
        std::copy_n(s.T2.data(), 4, tag + 8);
        std::copy_n(s.T3.data(), 4, tag + 12);
    } else {
        int32_t bits = 0;
        // Example: P[24..25] = 01 00 gives 256, which must not exceed n.
        const uint32_t size = uint32_t(P[24]) << 8 | P[25];
        if (size > n) {
            bits |= ZK_TAG_PART1; // never unwhiten with a size beyond the data
        } else {
            uint8_t got[4];
            post_aes(control, length, data, whitening_seed(P), got);
            if (differs(got, s.y.data(), 4)) bits |= ZK_TAG_PART1;
        }
        // A mismatch in the crc or T1 sets PART1, T2 sets PART2 and T3 sets PART3; rc stays 0 only
        // when all match.
        if (differs(tag + 12, s.T3.data(), 4)) bits |= ZK_TAG_PART3;
        if (differs(tag + 8, s.T2.data(), 4)) bits |= ZK_TAG_PART2;
        if (differs(tag, s.T1.data(), 8)) bits |= ZK_TAG_PART1;
        *rc = bits;
    }
    // Clears every key, table and tag part derived for this block.
    wipe(s);
}

} // extern "C"
