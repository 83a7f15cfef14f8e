// adc coder search: the walk over the input and the choice of item at every
// position (predicted region, repeat, context search, homonym step, context
// match with node search, disturbance bytes, giving up).
#include <algorithm>

#include "compress/nucmod_adc_coder.h"

namespace zark::adc {

namespace {
constexpr uint32_t kChainStep = 113;   // chained pair keys
constexpr int kChainProbes = 5;
constexpr uint32_t kNodeStep = 23;     // node and relinking probes
constexpr int kNodeProbes = 31;
constexpr int32_t kGiveUpFrom = 16384;
constexpr int32_t kMaxPeriod = 1024;
} // namespace

void Coder::walk()
{
    while (!bw_.full()) {
        if (predicted(p_)) {
            predicted_step();
            continue;
        }
        if (repeat_step()) continue;
        context_step();
        if (ended_ || gave_up_) return;
    }
}

// After a period item of distance d and length len at p: the repeat
// distance, the prediction of the bytes after it, and the move past it.
inline void Coder::period_done(int32_t d, int32_t len)
{
    after_run_ = false;
    update_repeat(rep_, d);
    record(p_ + d, d, len);
    p_ += len;
    s_ = p_;
    disturbance_check();
}

// At a predicted position: accept the region, or chain a new prediction.
void Coder::predicted_step()
{
    const AdcRingCell c = pred_.cell(p_);
    const int32_t last = c.last, d = c.distance, len = c.length;
    update_repeat(rep_, d);
    if (p_ > s_) write_run(true);
    const int32_t a = last + 1 - len;
    const int32_t b = a + d;
    bool chain = false;
    int32_t new_len = len;
    if (last + 1 + d <= limit_) {
        const int32_t j = count_eq(a, b, d);
        if (j >= 1 && len <= 2 * j && (j > 2 || !run_at(b + j - 2))) {
            chain = true;
            if (j < len) {
                new_len = j;
            } else if (j > len) {
                if (d + std::min(j, kRingSpan) - len <= 1023 && a + 2 * d + j - 1 <= n_ &&
                    count_eq(a, a + 2 * d, j) == j)
                    new_len = j;
            }
        }
    }
    p_ = last + 1;
    s_ = p_;
    if (chain) {
        write_chain(len, new_len);
        record(last + 1 + d - len, d, new_len);
    } else {
        bw_.put(0, 2);  // accept
    }
    after_run_ = false;
    disturbance_check();
}

// Repeat test with the repeat distance. True when a period match was written.
bool Coder::repeat_step()
{
    const int32_t r = rep_;
    if (r <= p_ && p_ + r <= limit_ && pair_eq(p_ - r, p_) && pair_eq(p_ + r, p_)) {
        const int32_t j = count_eq(p_ - r, p_, r);
        if (j < r) {
            const int32_t j2 = count_eq(p_ + r, p_, std::min(j, n_ - (p_ + r)));
            const int32_t len = std::min(j, j2);
            if (p_ > s_) write_run(false);
            write_period(r, len, true);
            if (deferred_ && len >= 2) {
                if (held_ == 1) bw_.put(0, 2);                             // 00
                else if (held_ == 2) bw_.put((1u << 4) | held_nibble_, 6); // 01 nnnn
                else bw_.put(1, 1);                                        // no byte
            }
            deferred_ = false;
            held_ = 0;
            period_done(r, len);
            return true;
        }
    }
    // A whole period repeats (the context search takes it) or there is no
    // repeat: a byte passed over by the disturbance check is given back. A
    // held byte always meets a repeat; the give-back on a failed test only
    // keeps the stream decodable regardless.
    deferred_ = false;
    if (held_ != 0) {
        --p_;
        s_ = p_;
        held_ = 0;
    }
    return false;
}

// Context search at p through the pair key and its chained keys.
void Coder::context_step()
{
    const uint32_t h = pair_key(b_ + p_);
    uint16_t e = st_.context_table[h];
    if (e == 0) {
        homonym_step(h, 0);
        return;
    }
    if (p_ > limit_) {
        ended_ = true;
        return;
    }
    if (is_node(e)) {
        homonym_step(h, e);
        return;
    }
    uint32_t regkey = h;
    if (!pair_eq(st_.entry[e].position, p_)) {
        bool found = false;
        for (int k = 1; k <= kChainProbes; ++k) {
            const uint32_t key = h + kChainStep * static_cast<uint32_t>(k);
            const uint16_t e2 = st_.context_table[key];
            if (e2 == 0 || is_node(e2)) {
                homonym_step(key, e2);
                return;
            }
            if (pair_eq(st_.entry[e2].position, p_)) {
                e = e2;
                regkey = key;
                found = true;
                break;
            }
        }
        if (!found) {
            if (p_ >= kGiveUpFrom && static_cast<int64_t>(bw_.written()) > p_) {
                gave_up_ = true;
                return;
            }
            const uint32_t key = h + kChainStep * kChainProbes;
            homonym_step(key, st_.context_table[key]);
            return;
        }
    }

    // Periodic test with the distance to the pair's latest position.
    AdcEntry &en = st_.entry[e];
    const int32_t o = en.first;
    en.first = static_cast<uint16_t>(p_);
    const int32_t d = p_ - o;
    if (d > 0 && d < kMaxPeriod && p_ + 2 * d <= limit_ && pair_eq(p_ + d, p_) &&
        pair_eq(p_ + 2 * d, p_) && (p_ >= pred_.end || p_ + d < pred_.end) && !run_at(p_) &&
        !run_at(p_ + d) && !run_at(o)) {
        const int32_t j = count_eq(o, p_, d);
        if (j < d) {
            const int32_t j2 = count_eq(p_ + d, p_, std::min(j, n_ - (p_ + d)));
            const int32_t len = std::min(j, j2);
            if (p_ > s_) write_run(false);
            write_period(d, len, d == rep_);
            period_done(d, len);
            return;
        }
    }
    context_match(e, regkey);
}

bool Coder::period2(int32_t q) const
{
    return q + 6 <= limit_ && q - s_ >= 2 && b_[q - 2] == b_[q] && b_[q + 2] == b_[q] &&
           b_[q + 4] == b_[q] && b_[q + 6] == b_[q] && !pair_eq(q + 1, q + 2) &&
           !pair_eq(q + 3, q + 4) && !pair_eq(q + 5, q + 6);
}

void Coder::period2_match()
{
    if (p_ > s_) write_run(false);
    write_period(2, 1, true);
    period_done(2, 1);
}

void Coder::add_literal(uint32_t key)
{
    st_.context_table[key] = static_cast<uint16_t>(counter_);
    st_.entry[counter_] = AdcEntry{static_cast<uint16_t>(p_), static_cast<uint16_t>(p_)};
    last_lit_key_ = key;
    counter_ = (counter_ + 1) & kEntryMask;
    ++p_;
}

// Homonym step at key with the entry found there (0: none).
void Coder::homonym_step(uint32_t key, uint16_t e)
{
    if (period2(p_)) {
        period2_match();
        return;
    }
    if (e != 0 && is_node(e)) {
        for (int i = 1; i <= kNodeProbes; ++i) {
            uint16_t &cell = st_.context_table[key + kNodeStep * static_cast<uint32_t>(i)];
            if (cell == 0) {
                cell = e;
                break;
            }
        }
    }
    add_literal(key);
}

// Homonym-run test for a match of m bytes from an entry of length l at pos;
// hm receives the length of the homonym run.
bool Coder::homonym_run(int32_t m, int32_t l, int32_t pos, int32_t &hm) const
{
    const int32_t rep = rep_;
    const int32_t t = p_ + m - 3;
    if (!run_at(t)) return false;
    int32_t y = t + 2;
    while (y + 1 < end_ && b_[y + 1] == b_[y]) ++y;
    const int32_t w = y - rep;
    if (w < 2 || b_[w] == b_[w + 1]) return false;
    if (b_[w - 2] != b_[t] || b_[w - 1] != b_[t + 1] || b_[w] != b_[t + 2]) return false;
    int32_t u = p_ + l;
    while (u < t && !run_at(u)) ++u;
    int32_t v = u;
    while (v < t && b_[v + 2] == b_[v + 3]) ++v;
    if (v != t) return false;
    int32_t g = u - rep;
    if (g < 0) return false;
    while (g < u && !(b_[g] == b_[u] && b_[g + 1] == b_[u + 1] && b_[g + 2] == b_[u + 2])) ++g;
    int32_t gg = g + 2;
    while (gg < w && b_[gg] == b_[gg + 1]) ++gg;
    if (gg != w) return false;
    if (!(y - p_ + 1 < rep && pos < p_ - rep)) return false;
    hm = y - p_ + 1;
    return true;
}

// Context match from the plain entry e found for p through regkey, with the
// node search for a longer context.
void Coder::context_match(uint16_t e, uint32_t regkey)
{
    const int32_t p0 = p_;
    const int32_t m = st_.entry[e].position;
    if (predicted(p0 + 2)) {
        write_context(e, 2, 2, false);
        p_ += 2;
        s_ = p_;
        return;
    }
    int32_t len, target;
    uint32_t key;
    if (b_[m + 2] == b_[p0 + 2]) {
        const int32_t k = count_eq(m + 2, p0 + 2, n_ - p0 - 2);
        len = target = k + 2;
        key = stop_key(static_cast<uint32_t>(m + 2 + k));
    } else {
        len = 2;
        target = 3;
        key = triple_key(b_ + p0);
    }

    uint16_t ent = e;
    int32_t entry_len = 2;
    int allowance = kNodeProbes;
    for (;;) {
        const uint16_t c = st_.context_table[key];
        if (c == 0) break;
        const AdcEntry node = st_.entry[c];
        if (node.first < node.position && node.first == static_cast<uint16_t>(target)) {
            const int32_t k = count_eq(node.position, p0, n_ - p0);
            if (k >= target) {
                ent = c;
                entry_len = node.first;
                regkey = key;
                if (predicted(p0 + target)) {
                    len = target;
                    break;
                }
                if (k > target) {
                    len = target = k;
                    key = stop_key(static_cast<uint32_t>(node.position + k));
                } else {
                    len = target;
                    key = extension_key(static_cast<uint32_t>(target), node.position,
                                        b_[p0 + target]);
                    ++target;
                }
                allowance = kNodeProbes;
                continue;
            }
        }
        key += kNodeStep;
        if (--allowance == 0) break;
    }

    const int32_t x = len - entry_len;
    bool homonym = false;
    if (x - 1 > 4 && p0 < pred_.end) {
        int32_t hm;
        if (homonym_run(len, entry_len, st_.entry[ent].position, hm)) {
            homonym = true;
            len = hm;
        }
    }
    write_context(ent, len, entry_len, homonym);
    p_ = p0 + len;
    s_ = p_;
    if (homonym || (x == 0 && predicted(p_))) return;
    const int32_t node_len = x == 0 ? len + 1 : len;
    if (node_len < p0) {
        st_.entry[counter_] = st_.entry[ent];
        st_.entry[ent] = AdcEntry{static_cast<uint16_t>(node_len), static_cast<uint16_t>(p0)};
        st_.context_table[regkey] = static_cast<uint16_t>(counter_);
        st_.context_table[key] = ent;
        counter_ = (counter_ + 1) & kEntryMask;
    }
}

// After a period match, accept or chain: an immediate disturbance byte in
// front of a predicted position, or a byte held for the next short-form
// period match.
void Coder::disturbance_check()
{
    deferred_ = true;
    held_ = 0;
    if (!predicted(p_)) {
        if (predicted(p_ + 1)) {
            const int32_t d = pred_.cell(p_ + 1).distance;
            const int r = b_[std::max(0, p_ - d)];
            const int v = b_[p_];
            if (v == r + 1) bw_.put(0, 1);
            else if ((v ^ r) < 16) bw_.put((2u << 4) | (v & 15u), 6);
            else bw_.put((3u << 8) | static_cast<uint32_t>(v), 10);
            ++p_;
        } else if (p_ + rep_ + 1 <= limit_ && pair_eq(p_ + 1 - rep_, p_ + 1) &&
                   pair_eq(p_ + rep_ + 1, p_ + 1)) {
            const int r = b_[p_ - rep_];
            const int v = b_[p_];
            if (v == r + 1) {
                held_ = 1;
                ++p_;
            } else if (v != r && (v ^ r) < 16) {
                held_ = 2;
                held_nibble_ = static_cast<uint8_t>(v & 15);
                ++p_;
            }
        }
    }
    s_ = p_;
}

} // namespace zark::adc
