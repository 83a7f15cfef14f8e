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

Block run4(const Block &s0, const Block &s1, const Block &s2, const Block &s3, const Block &s4)
{
    Run r;
    r.split(s0, s1, s2, s3, s4);
    r.run();
    return r.result(4);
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

inline Block v16(const uint8_t *p) { return load16(p); }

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
        Block a, b, c, d, e, E0, E1, E2, H;
        Slots sl;
    } s;
    trailer_block(s.T, trailer, len);

    // Word 0: ties the tag to the BlockChain.
    {
        Run r;
        masked_run(r, s.T, v16(FV[2]), v16(MV[2]), v16(FV[1]), v16(FV[0]), v16(MV[3]), MS[2]);
        s.a = enc(MS[3], xor16(FV[0], ka.BlockChain));
        s.b = enc(MS[1], xor16(MV[2], r.buf.data() + 80));
        s.c = enc(MS[0], xor16(MV[1], r.block(2)));
        s.E0 = enc(MS[2], run4(v16(MV[3]), s.b, s.a, s.c,
                               xor16(zk::params::CLIT9.data(), ka.BlockChainStart)));
    }
    // Word 1: ties the tag to the MemberChain.
    {
        Run r;
        masked_run(r, s.T, v16(FV[2]), v16(MV[1]), v16(FV[0]), v16(FV[1]), v16(MV[3]), MS[2]);
        s.a = enc(MS[3], xor16(FV[0], ka.MemberChain));
        s.b = enc(MS[1], xor16(MV[2], r.block(2)));
        s.c = enc(MS[0], xor16(MV[1], r.buf.data() + 80));
        s.E1 = enc(MS[2], run4(v16(MV[3]), s.b, s.a, s.c,
                               xor16(zk::params::CLIT8.data(), ka.MemberChainStart)));
    }
    // Word 2: from words 0 and 1 (the stored ones when verifying).
    {
        Run r;
        masked_run(r, s.T, v16(FV[2]), v16(MV[2]), v16(FV[0]), v16(FV[1]), v16(MV[4]), MS[3]);
        wrapped_slots(r, s.sl);
        s.H.fill(0);
        std::copy_n(make ? s.E0.data() : tag, 4, s.H.data() + 4);
        std::copy_n(make ? s.E1.data() : tag + 4, 4, s.H.data() + 8);
        Block in = xor16(FV[2], s.sl.I[1].data());
        xor_into(in.data(), s.H.data(), 16);
        s.a = enc(MS[2], in);
        s.b = enc(MS[1], xor16(MV[2], s.sl.I[0].data()));
        s.c = enc(MS[0], xor16(MV[1], s.sl.I[2].data()));
        s.E2 = enc(MS[3], run4(xor16(MV[4], s.sl.O.data()), s.b, s.a, s.c,
                               xor16(ka.MemberChainStart, s.sl.I[3].data())));
        wipe(in);
    }
    if (make) {
        std::copy_n(s.E0.data(), 4, tag);
        std::copy_n(s.E1.data(), 4, tag + 4);
        std::copy_n(s.E2.data(), 4, tag + 8);
    } else {
        int32_t bits = 0;
        if (differs(tag + 8, s.E2.data(), 4)) bits |= ZK_TAG_PART3;
        if (differs(tag + 4, s.E1.data(), 4)) bits |= ZK_TAG_PART2;
        if (differs(tag, s.E0.data(), 4)) bits |= ZK_TAG_PART1;
        *rc = bits;
    }
    // The member chain moves on in both directions, whatever the check found.
    s.d = enc(MS[3], xor16(CLIT1_4.data(), MV[0]));
    s.e = enc(MS[1], xor16(CLIT1_4.data() + 48, MV[0]));
    const Block next = enc(MS[2], run4(v16(MV[3]), s.d, v16(ka.MemberChain), s.e, s.E2));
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
        Block a, b, c, E1, E2, H;
        Slots sl;
    } s;
    trailer_block(s.T, trailer, len);

    // Word 1: ties the tag to the MemberChain after the last member.
    {
        Run r;
        masked_run(r, s.T, v16(FV[2]), v16(FV[3]), v16(FV[0]), v16(FV[1]), v16(FV[5]), FS[1]);
        s.a = enc(FS[2], xor16(FV[0], ka.MemberChain));
        s.b = enc(FS[0], xor16(FV[4], r.buf.data() + 80));
        s.c = enc(FS[3], xor16(FV[3], r.block(2)));
        s.E1 = enc(FS[1], run4(v16(FV[5]), s.b, s.a, s.c,
                               xor16(zk::params::CLIT9.data(), ka.MemberChainStart)));
    }
    // Word 2: from word 1 (the stored one when verifying).
    {
        Run r;
        masked_run(r, s.T, v16(FV[2]), v16(FV[4]), v16(FV[0]), v16(FV[1]), v16(FV[6]), FS[2]);
        wrapped_slots(r, s.sl);
        s.H.fill(0);
        std::copy_n(make ? s.E1.data() : tag + 4, 4, s.H.data() + 6);
        Block in = xor16(FV[2], s.sl.I[1].data());
        xor_into(in.data(), s.H.data(), 16);
        s.a = enc(FS[1], in);
        s.b = enc(FS[0], xor16(FV[4], s.sl.I[0].data()));
        s.c = enc(FS[3], xor16(FV[3], s.sl.I[2].data()));
        s.E2 = enc(FS[2], run4(xor16(FV[6], s.sl.O.data()), s.b, s.a, s.c,
                               xor16(ka.MemberChainStart, s.sl.I[3].data())));
        wipe(in);
    }
    if (make) {
        std::fill_n(tag, 4, uint8_t{0});
        std::copy_n(s.E1.data(), 4, tag + 4);
        std::copy_n(s.E2.data(), 4, tag + 8);
    } else {
        int32_t bits = 0;
        if (differs(tag + 8, s.E2.data(), 4)) bits |= ZK_TAG_PART3;
        if (differs(tag + 4, s.E1.data(), 4)) bits |= ZK_TAG_PART2;
        *rc = bits;
    }
    wipe(s);
}

} // extern "C"
