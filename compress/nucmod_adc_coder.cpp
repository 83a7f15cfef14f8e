// adc coder: set-up, the code writers for every item of the adc bit code,
// and the entry zrkadcc.
#include <algorithm>
#include <cstring>

#include "compress/nucmod_adc_coder.h"

namespace zark::adc {

// end_ = n + 4 is the end of the sentinel and the furthest byte count_eq compares; the bit writer
// gets dst with cap bytes of room.
Coder::Coder(AdcState &st, const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap)
    : ModelSteps(st.ring), st_(st), b_(st.scratch), n_(static_cast<int32_t>(n)),
      limit_(static_cast<int32_t>(n) - 3), end_(static_cast<int32_t>(n) + 4), bw_(dst, cap)
{
    // The coder works on a copy of its input with the sentinel behind it, so
    // that its scans need no bound tests and the caller's bytes stay as they
    // are. The sentinel's first byte always differs from the last input byte.
    uint8_t *copy = st.scratch;
    std::memcpy(copy, src, n);
    static constexpr uint8_t kSentinelA[4] = {0xBA, 0xAB, 0xBA, 0xAB};
    static constexpr uint8_t kSentinelB[4] = {0xAB, 0xBA, 0xAB, 0xBA};
    std::memcpy(copy + n, src[n - 1] == 0xBA ? kSentinelB : kSentinelA, 4);
    std::memset(copy + n + 4, 0, 16);  // nothing reads further

    // The context table, ring, ranking and distance classes restart on every call, so each stream
    // is coded without reference to earlier ones.
    std::memset(st.context_table, 0, sizeof st.context_table);
    reset_ring(st);
    reset_ranking(st);
    cls_.reset();
}

// Counts the equal bytes at x and y, at most bound and clipped so the later position stays within
// end_, eight bytes a step. On a little-endian load the lowest set bit of a ^ c lies in the first
// differing byte: a ^ c = 0x0000000000FF0000 gives ctz 16, so two more bytes matched.
int32_t Coder::count_eq(int32_t x, int32_t y, int32_t bound) const
{
    int32_t hi = std::max(x, y);
    if (bound > end_ - hi) bound = end_ - hi;
    int32_t k = 0;
    while (k + 8 <= bound) {
        uint64_t a, c;
        std::memcpy(&a, b_ + x + k, 8);
        std::memcpy(&c, b_ + y + k, 8);
        if (a != c) return k + (__builtin_ctzll(a ^ c) >> 3);
        k += 8;
    }
    while (k < bound && b_[x + k] == b_[y + k]) ++k;
    return k;
}

// The first byte goes as 8 plain bits and the walk codes the rest. Returning n_ instead of the
// stream length tells the caller the stream came out no shorter, whether the walk gave up or the
// writer ran out of room.
uint32_t Coder::run()
{
    bw_.put(b_[0], 8);
    if (n_ > 1) {
        st_.entry[1] = AdcEntry{0, 0};
        st_.context_table[pair_key(b_)] = 1;
        counter_ = 2;
        p_ = s_ = 1;
        walk();
        if (gave_up_ || bw_.full()) return static_cast<uint32_t>(n_);
        p_ = n_;
        if (s_ < p_) write_run(false);
    }
    write_end();
    uint32_t len = bw_.finish();
    st_.bit_word = 0;
    if (bw_.full()) return static_cast<uint32_t>(n_);
    return len;
}

// ---- code writers ----

void Coder::write_literal(int r, bool first_part, bool small)
{
    const uint32_t u = static_cast<uint32_t>(r);
    if (first_part) {
        if (small) {
            if (r < 16) bw_.put((1u << 4) | u, 6);                 // 01 rrrr
            else if (r < 32) bw_.put((1u << 4) | (u - 16), 7);     // 001 rrrr
            else if (r < 64) bw_.put((1u << 5) | (u - 32), 9);     // 0001 rrrrr
            else if (r < 128) bw_.put((1u << 6) | (u - 64), 11);   // 00001 rrrrrr
            else bw_.put(u - 128, 12);                             // 00000 rrrrrrr
        } else {
            if (r < 32) bw_.put((1u << 5) | u, 7);                 // 01 rrrrr
            else if (r < 64) bw_.put((1u << 5) | (u - 32), 8);     // 001 rrrrr
            else if (r < 128) bw_.put((1u << 6) | (u - 64), 10);   // 0001 rrrrrr
            else bw_.put(u - 128, 11);                             // 0000 rrrrrrr
        }
    } else {
        if (small) {
            if (r < 16) bw_.put((1u << 4) | u, 5);                 // 1 rrrr
            else if (r < 32) bw_.put((1u << 4) | (u - 16), 6);     // 01 rrrr
            else if (r < 64) bw_.put((1u << 5) | (u - 32), 8);     // 001 rrrrr
            else if (r < 128) bw_.put((1u << 6) | (u - 64), 10);   // 0001 rrrrrr
            else bw_.put((1u << 7) | (u - 128), 12);               // 00001 rrrrrrr
        } else {
            if (r < 32) bw_.put((1u << 5) | u, 6);                 // 1 rrrrr
            else if (r < 64) bw_.put((1u << 5) | (u - 32), 7);     // 01 rrrrr
            else if (r < 128) bw_.put((1u << 6) | (u - 64), 9);    // 001 rrrrrr
            else bw_.put((1u << 7) | (u - 128), 11);               // 0001 rrrrrrr
        }
    }
}

// The pending literals s..p-1 as one run. A run cut at a predicted position
// has no end bit or terminator, and its last literal's entry is withdrawn.
void Coder::write_run(bool cut)
{
    const int32_t cnt = p_ - s_;
    // The run's prefix is 1 while balance_ is not positive and 11 otherwise; each run lowers
    // balance_ and each coded length value raises it.
    if (balance_ <= 0) bw_.put(1, 1);
    else bw_.put(3, 2);
    --balance_;
    bool small = large_count_ < kSmallModeRuns;
    for (int32_t i = 0; i < cnt; ++i) {
        // After five literals a 0 bit says the run goes on, in place of the 1 that would end it.
        if (i == 5) bw_.put(0, 1);
        const int r = rank_of(st_, b_[s_ + i]);
        const bool first = i < 5;
        write_literal(r, first, small);
        // A rank above 95 switches the rest of the run to the large codes; after kSmallModeRuns
        // such switches no run starts small again.
        if (small && r > 95) {
            small = false;
            ++large_count_;
        }
        // The ranking moves only after the literal has been coded with its old rank.
        update_ranking(st_, r, first, lit_count_);
    }
    if (!cut) {
        if (cnt <= 5) bw_.put(1, 1);
        else bw_.put(0, small ? 5 : 4);
    } else {
        // Withdraws the entry of the run's last literal: the entry counter steps back one,
        // wrapping by kEntryMask, and its context slot is cleared.
        counter_ = (counter_ - 1) & kEntryMask;
        st_.context_table[last_lit_key_] = 0;
    }
    s_ = p_;
    after_run_ = true;
}

// Example: a period of length 20 codes as 110 00011; lengths run from 1 to 1072, and only the long
// form carries the 10-bit d.
void Coder::write_period(int32_t d, int32_t len, bool short_form)
{
    if (short_form) {
        if (after_run_) bw_.put(0xC, 4);        // 1100
        else bw_.put(0x1C, 5);                  // 11100
    } else {
        if (after_run_) bw_.put(0x1B, 5);       // 11011
        else bw_.put(0x3B, 6);                  // 111011
        bw_.put(static_cast<uint32_t>(d), 10);
    }
    const uint32_t l = static_cast<uint32_t>(len);
    if (l <= 8) bw_.put(l - 1, 4);                          // 0 lll
    else if (l <= 16) bw_.put((2u << 3) | (l - 9), 5);      // 10 lll
    else if (l <= 48) bw_.put((6u << 5) | (l - 17), 8);     // 110 lllll
    else bw_.put((7u << 10) | (l - 49), 13);                // 111 l*10
}

// v starts at 1; example v = 10 gives 110 011, and the last class reaches 175 + 65535 with its 16
// bits.
void Coder::write_length_value(uint32_t v)
{
    if (v <= 2) bw_.put(v - 1, 2);
    else if (v <= 6) bw_.put((2u << 2) | (v - 3), 4);
    else if (v <= 14) bw_.put((6u << 3) | (v - 7), 6);
    else if (v <= 46) bw_.put((14u << 5) | (v - 15), 9);
    else if (v <= 174) bw_.put((30u << 7) | (v - 47), 12);
    else bw_.put((31u << 16) | (v - 175), 21);
}

// Example: old 10 and new 7 give 011 for a smaller length, then 1001 for a change of 3.
void Coder::write_chain(int32_t old_len, int32_t new_len)
{
    if (new_len == old_len) {
        bw_.put(1, 1);
        return;
    }
    const uint32_t sign = new_len < old_len ? 1 : 0;
    const uint32_t m = static_cast<uint32_t>(sign ? old_len - new_len : new_len - old_len);
    bw_.put((1u << 1) | sign, 3);                           // 01 s
    if (m == 1) bw_.put(0, 1);
    else if (m <= 5) bw_.put((2u << 2) | (m - 2), 4);
    else if (m <= 37) bw_.put((6u << 5) | (m - 6), 8);
    else bw_.put((7u << 10) | (m - 38), 13);
}

// A context match of len bytes from entry e (whose length is entry_len):
// escapes, the pending run, the length part, the distance part.
void Coder::write_context(uint16_t e, int32_t len, int32_t entry_len, bool homonym)
{
    // The distance is counted back around the ring of ZK_ADC_ENTRIES entries, so an entry just
    // behind the wrap point is still close.
    const uint32_t dist = e < counter_ ? counter_ - e : counter_ - e + ZK_ADC_ENTRIES;
    // Each escape widens the distance classes until dist fits, and makes this distance go in the
    // last class's width.
    while (dist >= cls_.total()) {
        bw_.put(0, 3 + cls_.width[0]);
        cls_.grow();
        escape_ = true;
    }
    if (p_ > s_) write_run(false);
    const int32_t x = len - entry_len;
    bool no_length = false;
    auto general_prefix = [this] {
        if (after_run_ || balance_ >= 1) bw_.put(2, 2);     // 10
        else bw_.put(6, 3);                                 // 110
    };
    if (homonym) {
        general_prefix();
        write_length_value(1);
        ++balance_;
    } else if (x == 0) {
        bw_.put(0, 1);
        no_length = true;
    } else if (x == 1) {
        if (after_run_) bw_.put(7, 3);
        else bw_.put(15, 4);
    } else {
        general_prefix();
        const int32_t v = p_ < pred_.end ? x : x - 1;
        write_length_value(static_cast<uint32_t>(v));
        ++balance_;
    }
    // After an escape, a length coded as the single 0 bit is followed by a 1 bit before the
    // distance.
    if (escape_) {
        if (no_length) bw_.put(1, 1);
        bw_.put(dist - cls_.base[7], cls_.width[7]);
        escape_ = false;
    } else {
        const int i = cls_.covering(dist);
        bw_.put(kClassPrefix[static_cast<size_t>(i)], kClassPrefixBits[static_cast<size_t>(i)]);
        bw_.put(dist - cls_.base[i], cls_.width[i]);
    }
    after_run_ = false;
}

void Coder::write_end()
{
    // The end mark uses the prefix of a length difference of one, then 2 + width[0] zero bits.
    if (after_run_) bw_.put(7, 3);
    else bw_.put(15, 4);
    bw_.put(0, 2 + cls_.width[0]);
}

} // namespace zark::adc

// Empty input, input over kMaxSection or a slot without a state set *outlen to n, the same answer
// as a stream that did not shrink; otherwise *outlen is the writer's capacity going in.
extern "C" void zrkadcc(void **slot, const uint8_t *src, const unsigned *inlen, uint8_t *dst,
                        unsigned *outlen)
{
    using namespace zark::adc;
    const unsigned n = *inlen;
    AdcState *st = state_of(slot);
    if (st == nullptr || n == 0 || n > static_cast<unsigned>(kMaxSection)) {
        *outlen = n;
        return;
    }
    Coder coder(*st, src, n, dst, *outlen);
    *outlen = coder.run();
}
