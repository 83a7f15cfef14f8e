// The adc coder: one walk over its input (the search, nucmod_adc_search.cpp)
// and the code writers that put each item into the bit stream
// (nucmod_adc_coder.cpp).
#pragma once

#include <cstdint>

#include "compress/nucmod_adc_model.h"

namespace zark::adc {

// Most-significant-bit-first writer of 32-bit words into a bounded area.
class BitWriter {
public:
    BitWriter(uint8_t *out, uint32_t cap) : out_(out), cap_(cap) {}

    // v < 2^n, n <= 32.
    void put(uint32_t v, unsigned n)
    {
        acc_ = (acc_ << n) | v;
        nbits_ += n;
        if (nbits_ >= 32) {
            nbits_ -= 32;
            word(static_cast<uint32_t>(acc_ >> nbits_));
        }
    }
    // Writes the last word whole; returns the stream length in bytes.
    uint32_t finish()
    {
        uint64_t bits = uint64_t(written_) * 8 + nbits_;
        if (nbits_ > 0) word(static_cast<uint32_t>(acc_ << (32 - nbits_)));
        nbits_ = 0;
        return static_cast<uint32_t>((bits + 7) / 8);
    }
    bool full() const { return full_; }
    uint32_t written() const { return written_; }

private:
    void word(uint32_t w)
    {
        if (full_) return;
        if (cap_ < 4 || written_ > cap_ - 4) {
            full_ = true;
            return;
        }
        store_be32(out_ + written_, w);
        written_ += 4;
    }

    uint8_t *out_;
    uint32_t cap_;
    uint32_t written_ = 0;
    uint64_t acc_ = 0;
    unsigned nbits_ = 0;
    bool full_ = false;
};

class Coder : ModelSteps {
public:
    // src: n input bytes (1..65536); dst: cap bytes of output area.
    Coder(AdcState &st, const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap);
    // The stream length, or n when the coder gives up.
    uint32_t run();

private:
    // ---- search (nucmod_adc_search.cpp) ----
    void walk();
    void predicted_step();
    bool repeat_step();
    void context_step();
    void homonym_step(uint32_t key, uint16_t e);
    void context_match(uint16_t e, uint32_t regkey);
    bool homonym_run(int32_t m, int32_t l, int32_t pos, int32_t &hm) const;
    bool period2(int32_t q) const;
    void period2_match();
    void disturbance_check();
    void add_literal(uint32_t key);
    void period_done(int32_t d, int32_t len);

    // ---- code writers (nucmod_adc_coder.cpp) ----
    void write_run(bool cut);
    void write_literal(int r, bool first_part, bool small);
    void write_period(int32_t d, int32_t len, bool short_form);
    void write_length_value(uint32_t v);
    void write_chain(int32_t old_len, int32_t new_len);
    void write_context(uint16_t e, int32_t len, int32_t entry_len, bool homonym);
    void write_end();
    void record(int32_t start, int32_t d, int32_t len) { pred_.record(start, d, len); }

    // ---- helpers ----
    bool pair_eq(int32_t x, int32_t y) const { return b_[x] == b_[y] && b_[x + 1] == b_[y + 1]; }
    bool run_at(int32_t x) const { return b_[x] == b_[x + 1] && b_[x + 1] == b_[x + 2]; }
    bool predicted(int32_t x) const { return pred_.predicted(x); }
    bool is_node(uint16_t e) const { return st_.entry[e].first < st_.entry[e].position; }
    // Equal bytes between x + k and y + k for k below bound, never past the
    // sentinel.
    int32_t count_eq(int32_t x, int32_t y, int32_t bound) const;

    AdcState &st_;
    const uint8_t *b_;  // the input copy; 4 sentinel bytes, then zeros
    int32_t n_;
    int32_t limit_;
    int32_t end_;       // n + 4: no comparison reads at or past it
    BitWriter bw_;
    int32_t s_ = 0;
    bool deferred_ = false;
    int held_ = 0;             // 0 none, 1 code 00, 2 code 01 + nibble
    uint8_t held_nibble_ = 0;
    uint32_t last_lit_key_ = 0;
    bool gave_up_ = false;
    bool ended_ = false;
};

} // namespace zark::adc
