// zark - AES trailer tags: the member tag (faestm, which also moves the
// MemberChain on) and the final tag (faestf) of the section trailers.
#include <algorithm>

#include "cmpmod.h"
#include "crypto/zk_aes_impl.h"
#include "crypto/zk_params.h"

namespace zk::aes {
namespace {

using params::CLIT1_4;

// The 80-byte trailer block: length, the trailer's first byte, zeros up to
// the length, then the length again. Positions are bounded whatever len is.
void trailer_block(uint8_t *T, const uint8_t *trailer, int32_t len)
{
    const uint8_t l = static_cast<uint8_t>(len);
    const int32_t end = std::clamp<int32_t>(len, 1, 79);
    std::fill_n(T, 80, l);
    T[1] = trailer[0];
    std::fill(T + 2, T + end + 1, uint8_t{0});
}

// A masked trailer run: T xor the split layout, block 4 encrypted, then
// PassPhrase.
void masked_run(Run &r, const uint8_t *T, const Block &s0, const Block &s1, const Block &s2,
                const Block &s3, const Block &s4, const AesSchedule &k)
{
    r.split(s0, s1, s2, s3, s4);
    xor_into(r.buf.data(), T, 80);
    aesenc(&k, r.block(4), r.block(4));
    r.run();
}

// The inner slots after WrapP, and the outer slot (bytes 0..7, 72..79).
struct Slots {
    Block I[4], O;
};

void wrapped_slots(Run &r, Slots &sl)
{
    for (size_t s = 0; s < 4; ++s) {
        WrapP(r.buf.data() + 8 + 16 * s);
        sl.I[s] = load16(r.buf.data() + 8 + 16 * s);
    }
    std::copy_n(r.buf.data(), 8, sl.O.data());
    std::copy_n(r.buf.data() + 72, 8, sl.O.data() + 8);
}

// What one tag word is made from: the masked run over (FileValue[2], s1,
// s2, s3, s4) under `outer`, which also enciphers the word at the end, and
// three encryptions in between: under ka, under kb with vb and under kc
// with vc.
struct WordSpec {
    const uint8_t *s1, *s2, *s3, *s4;
    const AesSchedule *outer, *ka, *kb, *kc;
    const uint8_t *vb, *vc;
};

void spec_run(Run &r, const uint8_t *T, const AesKeyArea &ka, const WordSpec &w)
{
    masked_run(r, T, load16(ka.FileValue[2]), load16(w.s1), load16(w.s2), load16(w.s3), load16(w.s4), *w.outer);
}

// A word that ties the tag to a chain: the chain value (with FileValue[0])
// under ka, the run's residue under kb and its block 2 under kc (the other
// way round with residue_to_c), and the chain's start xored with a
// constant as the run's last value.
Block chain_word(const uint8_t *T, const AesKeyArea &ka, const WordSpec &w, const uint8_t *chain,
                 bool residue_to_c, const uint8_t *constant, const uint8_t *start)
{
    Run r;
    spec_run(r, T, ka, w);
    const uint8_t *to_b = r.buf.data() + 80, *to_c = r.block(2);
    if (residue_to_c) std::swap(to_b, to_c);
    struct {
        Block a, b, c;
    } s;
    s.a = enc(*w.ka, xor16(ka.FileValue[0], chain));
    s.b = enc(*w.kb, xor16(w.vb, to_b));
    s.c = enc(*w.kc, xor16(w.vc, to_c));
    const Block word = enc(*w.outer, run4(load16(w.s4), s.b, s.a, s.c, xor16(constant, start)));
    wipe(s);
    return word;
}

// The last word: the run's wrapped inner slots and its outer slot, with H
// (the earlier words) entering beside FileValue[2] under ka.
Block last_word(const uint8_t *T, const AesKeyArea &ka, const WordSpec &w, const Block &H)
{
    Run r;
    spec_run(r, T, ka, w);
    struct {
        Slots sl;
        Block in, a, b, c;
    } s;
    wrapped_slots(r, s.sl);
    s.in = xor16(ka.FileValue[2], s.sl.I[1].data());
    xor_into(s.in.data(), H.data(), 16);
    s.a = enc(*w.ka, s.in);
    s.b = enc(*w.kb, xor16(w.vb, s.sl.I[0].data()));
    s.c = enc(*w.kc, xor16(w.vc, s.sl.I[2].data()));
    const Block word = enc(*w.outer, run4(xor16(w.s4, s.sl.O.data()), s.b, s.a, s.c,
                                          xor16(ka.MemberChainStart, s.sl.I[3].data())));
    wipe(s);
    return word;
}

// Making: the words go into the tag (word 0 of a final tag, E0 null, is
// zero). Verifying: the bits of the stored words that differ (word 0 of a
// final tag is not examined).
int32_t put_or_check(bool make, uint8_t *tag, const Block *E0, const Block &E1, const Block &E2)
{
    if (make) {
        if (E0 != nullptr) std::copy_n(E0->data(), 4, tag);
        else std::fill_n(tag, 4, uint8_t{0});
        std::copy_n(E1.data(), 4, tag + 4);
        std::copy_n(E2.data(), 4, tag + 8);
        return 0;
    }
    int32_t bits = 0;
    if (differs(tag + 8, E2.data(), 4)) bits |= ZK_TAG_PART3;
    if (differs(tag + 4, E1.data(), 4)) bits |= ZK_TAG_PART2;
    if (E0 != nullptr && differs(tag, E0->data(), 4)) bits |= ZK_TAG_PART1;
    return bits;
}

} // namespace
} // namespace zk::aes

using namespace zk::aes;
using zk::params::CLIT1_4;

extern "C" {

void faestm(CmpControl *control, int32_t dir, int32_t *rc, const uint8_t *trailer, int32_t len,
            uint8_t *tag)
{
    *rc = 0;
    if (control == nullptr || trailer == nullptr || tag == nullptr) {
        *rc = ZK_TAG_PART1 | ZK_TAG_PART2 | ZK_TAG_PART3;
        return;
    }
    AesKeyArea &ka = control->AesKeyArea;
    const auto &FV = ka.FileValue;
    const auto &MV = ka.MemberValue;
    const auto &MS = ka.MemberSchedule;
    const bool make = dir != 0;

    struct Secrets {
        uint8_t T[80];
        Block d, e, E0, E1, E2, H;
    } s;
    trailer_block(s.T, trailer, len);

    // Word 0: ties the tag to the BlockChain.
    s.E0 = chain_word(s.T, ka, {MV[2], FV[1], FV[0], MV[3], &MS[2], &MS[3], &MS[1], &MS[0], MV[2], MV[1]},
                      ka.BlockChain, false, zk::params::CLIT9.data(), ka.BlockChainStart);
    // Word 1: ties the tag to the MemberChain.
    s.E1 = chain_word(s.T, ka, {MV[1], FV[0], FV[1], MV[3], &MS[2], &MS[3], &MS[1], &MS[0], MV[2], MV[1]},
                      ka.MemberChain, true, zk::params::CLIT8.data(), ka.MemberChainStart);
    // Word 2: from words 0 and 1 (the stored ones when verifying).
    s.H.fill(0);
    std::copy_n(make ? s.E0.data() : tag, 4, s.H.data() + 4);
    std::copy_n(make ? s.E1.data() : tag + 4, 4, s.H.data() + 8);
    s.E2 = last_word(s.T, ka, {MV[2], FV[0], FV[1], MV[4], &MS[3], &MS[2], &MS[1], &MS[0], MV[2], MV[1]}, s.H);
    *rc = put_or_check(make, tag, &s.E0, s.E1, s.E2);
    // The member chain moves on in both directions, whatever the check found.
    s.d = enc(MS[3], xor16(CLIT1_4.data(), MV[0]));
    s.e = enc(MS[1], xor16(CLIT1_4.data() + 48, MV[0]));
    const Block next = enc(MS[2], run4(load16(MV[3]), s.d, load16(ka.MemberChain), s.e, s.E2));
    std::copy_n(next.data(), 16, ka.MemberChain);
    wipe(s);
}

void faestf(CmpControl *control, int32_t dir, int32_t *rc, const uint8_t *trailer, int32_t len,
            uint8_t *tag)
{
    *rc = 0;
    if (control == nullptr || trailer == nullptr || tag == nullptr) {
        *rc = ZK_TAG_PART2 | ZK_TAG_PART3;
        return;
    }
    const AesKeyArea &ka = control->AesKeyArea;
    const auto &FV = ka.FileValue;
    const auto &FS = ka.FileSchedule;
    const bool make = dir != 0;

    struct Secrets {
        uint8_t T[80];
        Block E1, E2, H;
    } s;
    trailer_block(s.T, trailer, len);

    // Word 1: ties the tag to the MemberChain after the last member.
    s.E1 = chain_word(s.T, ka, {FV[3], FV[0], FV[1], FV[5], &FS[1], &FS[2], &FS[0], &FS[3], FV[4], FV[3]},
                      ka.MemberChain, false, zk::params::CLIT9.data(), ka.MemberChainStart);
    // Word 2: from word 1 (the stored one when verifying).
    s.H.fill(0);
    std::copy_n(make ? s.E1.data() : tag + 4, 4, s.H.data() + 6);
    s.E2 = last_word(s.T, ka, {FV[4], FV[0], FV[1], FV[6], &FS[2], &FS[1], &FS[0], &FS[3], FV[4], FV[3]}, s.H);
    *rc = put_or_check(make, tag, nullptr, s.E1, s.E2);
    wipe(s);
}

} // extern "C"
