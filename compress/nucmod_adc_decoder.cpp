// adc decoder: recognises the stream back-end prefixes and restores a
// section of adc bit code, keeping the model in step with the coder. Every
// read stays inside the input and every write inside the output capacity;
// a stream that would leave them is corrupt (60).
#include <algorithm>
#include <cstring>

#include "common/zk_boundary.h"
#include "compress/nucmod_adc_model.h"

namespace zark::adc {
namespace {

// Reads the stream most significant bit first. peek refills only when fewer than n bits are
// buffered, so skip(n) is valid only after a peek or get of at least n bits. Bytes past the input
// end load as zeros, and overrun() reports when any of them were used.
class BitReader {
public:
    BitReader(const uint8_t *in, uint32_t len) : in_(in), len_(len) {}

    // n runs from 1 to 56: a refill leaves at least 56 bits buffered, and the shift by 64 - n
    // needs n above 0.
    uint32_t peek(unsigned n)
    {
        if (cnt_ < n) refill();
        return static_cast<uint32_t>(buf_ >> (64 - n));
    }
    void skip(unsigned n)
    {
        buf_ <<= n;
        cnt_ -= n;
    }
    uint32_t get(unsigned n)
    {
        uint32_t v = peek(n);
        skip(n);
        return v;
    }
    bool bit() { return get(1) != 0; }
    // True once more bits were taken than the input holds.
    bool overrun() const { return used() > uint64_t(len_) * 8; }
    uint32_t bytes_used() const { return static_cast<uint32_t>((used() + 7) / 8); }

private:
    // Every byte loaded counts in pos_ (the zero bytes past the end too);
    // cnt_ of their bits are still unread.
    uint64_t used() const { return uint64_t(pos_) * 8 - cnt_; }

    // With eight input bytes left, the fast path loads them below the unread bits but counts only
    // whole bytes that fit; for example, cnt_ 5 gives k = 7 and cnt_ 61. Near the end, bytes come
    // one at a time until more than 56 bits are buffered.
    void refill()
    {
        if (uint64_t(pos_) + 8 <= len_) {
            // The load may put bits below the counted ones into buf_: they
            // are the same bits the next refill ors in again.
            buf_ |= load_be64(in_ + pos_) >> cnt_;
            const unsigned k = (63 - cnt_) >> 3;
            pos_ += k;
            cnt_ += k * 8;
        } else {
            while (cnt_ <= 56) {
                const uint64_t byte = pos_ < len_ ? in_[pos_] : 0;
                buf_ |= byte << (56 - cnt_);
                ++pos_;
                cnt_ += 8;
            }
        }
    }

    const uint8_t *in_;
    uint32_t len_;
    uint32_t pos_ = 0;  // next byte to load
    uint64_t buf_ = 0;  // unread bits, left-aligned
    // The number of unread bits at the top of buf_, at most 64.
    unsigned cnt_ = 0;
};

// Go continues run()'s loop, End stops it after a terminating distance, and Bad makes the section
// corrupt.
enum class Step { Go, End, Bad };

// Rebuilds the output by repeating the coder's model steps. Each item reads its code, writes bytes
// at p_ and changes the predictions, entry table, distance classes and literal ranking exactly as
// the coder did, so every later code is read against the same state.
class Decoder : ModelSteps {
public:
    Decoder(AdcState &st, const uint8_t *in, uint32_t inlen, uint8_t *out, uint32_t cap)
        : ModelSteps(st.ring), st_(st), br_(in, inlen), out_(out), cap_(static_cast<int32_t>(cap))
    {
    }

    // 0 and the restored length, or 60.
    int run(uint32_t &outlen, uint32_t &inused);

private:
    // NoLength copies an entry's first bytes, PlusOne copies one byte more, and General reads an
    // explicit length value.
    enum Form { NoLength, PlusOne, General };

    Step item();
    bool restore_predicted();
    bool disturbance_check();
    bool literal_run();
    int first_literal(bool small);
    int rest_literal(bool small);
    Step context(Form form);
    bool homonym_run(const AdcEntry &ent);
    bool period(bool short_form);
    uint32_t length_value();
    uint32_t period_length();
    uint32_t chain_difference();
    [[gnu::always_inline]] bool copy(int32_t src, int32_t len);
    bool predicted(int32_t x) const { return pred_.predicted(x); }
    // Entries not written in this call read as {0, 0}: run() clears the
    // table first.
    AdcEntry entry(uint32_t e) const { return st_.entry[e]; }
    void set_entry(uint32_t e, AdcEntry v) { st_.entry[e] = v; }

    AdcState &st_;
    BitReader br_;
    uint8_t *out_;
    int32_t cap_;
    // Set by each disturbance check and cleared by literal runs and contexts; period() reads a
    // disturbance bit only while it is set.
    bool dist_pending_ = false;
};

// Puts the model into the coder's start state: cleared ring, initial ranking, cleared entry table
// with entry 1 as {2, 0}, and reset classes. The first output byte then comes as eight plain bits,
// which the cap_ check makes room for.
int Decoder::run(uint32_t &outlen, uint32_t &inused)
{
    if (cap_ <= 0) return ZK_ADC_DAMAGED;
    reset_ring(st_);
    reset_ranking(st_);
    std::memset(st_.entry, 0, sizeof st_.entry);
    set_entry(1, AdcEntry{2, 0});
    cls_.reset();
    out_[0] = static_cast<uint8_t>(br_.get(8));
    p_ = 1;
    for (;;) {
        // Checked before every item, so a stream whose bits are used up cannot go on decoding from
        // the zero fill.
        if (br_.overrun()) return ZK_ADC_DAMAGED;
        // A predicted position has no item code: the prediction is copied and only its chain bits
        // are read.
        Step s = predicted(p_) ? (restore_predicted() ? Step::Go : Step::Bad) : item();
        if (s == Step::Bad) return ZK_ADC_DAMAGED;
        if (s == Step::End) break;
    }
    if (br_.overrun()) return ZK_ADC_DAMAGED;
    outlen = static_cast<uint32_t>(p_);
    inused = br_.bytes_used();
    return 0;
}

// The next item at a position that is not predicted, by its first bits.
// Outside a run the codes 1110x and 1111 are those of a run's 110x and 111
// behind one more 1 bit.
Step Decoder::item()
{
    // Six bits cover the longest prefix, 11011, even after the extra leading 1 has been dropped.
    uint32_t t = br_.peek(6);
    if (!(t & 0x20)) {
        br_.skip(1);
        return context(NoLength);
    }
    if (!after_run_) {
        if (!(t & 0x10)) {  // 10
            // balance_ decides which of 10 and 110 opens a literal run; at or below zero, the
            // shorter code does. The run's skip leaves the following 0 unread as the first
            // literal's leading 0.
            if (balance_ <= 0) {
                br_.skip(1);
                return literal_run() ? Step::Go : Step::Bad;
            }
            br_.skip(2);
            return context(General);
        }
        if (!(t & 0x08)) {  // 110
            if (balance_ <= 0) {
                br_.skip(3);
                return context(General);
            }
            br_.skip(2);
            return literal_run() ? Step::Go : Step::Bad;
        }
        br_.skip(1);
        // After the extra 1 is dropped, t is read as if at a run's end. Its new lowest bit is
        // unknown, but none of the checks below use it.
        t = (t << 1) & 0x3F;
    }
    // After a run or the extra 1: 10 means a General context, 1100 a short period, 11011 a long
    // period and 111 a PlusOne context, while 11010 is corrupt.
    if (!(t & 0x10)) {
        br_.skip(2);  // 10
        return context(General);
    }
    if (!(t & 0x08)) {
        if (!(t & 0x04)) {
            br_.skip(4);  // 1100
            return period(true) ? Step::Go : Step::Bad;
        }
        if (t & 0x02) {
            br_.skip(5);  // 11011
            return period(false) ? Step::Go : Step::Bad;
        }
        return Step::Bad;  // 11010
    }
    br_.skip(3);
    return context(PlusOne);
}

// Appends len bytes from src at p_. src must lie before p_ and the bytes must fit in cap_.
inline bool Decoder::copy(int32_t src, int32_t len)
{
    if (len <= 0) return len == 0;
    if (src < 0 || src >= p_ || len > cap_ - p_) return false;
    uint8_t *d = out_ + p_;
    const uint8_t *s = out_ + src;
    const int32_t dist = p_ - src;
    if (len <= 8 && dist >= 8 && cap_ - p_ >= 8) {
        // Most copies are short: one 8-byte step. It reads only bytes
        // written before it (dist >= 8) and the junk behind the copy lies
        // beyond p_, where nothing reads.
        uint8_t v[8];
        std::memcpy(v, s, 8);
        std::memcpy(d, v, 8);
    } else if (dist >= 16 && len <= cap_ - p_ - 15) {
        // Likewise 16 bytes a step while the steps stay inside the area.
        for (int32_t k = 0; k < len; k += 16) {
            uint8_t v[16];
            std::memcpy(v, s + k, 16);
            std::memcpy(d + k, v, 16);
        }
    } else if (dist >= len) {
        std::memcpy(d, s, static_cast<size_t>(len));
    } else {
        // Byte by byte, so reads see bytes this loop wrote. For example, dist 2, len 5 from "ab"
        // gives "ababa".
        for (int32_t i = 0; i < len; ++i) d[i] = s[i];
    }
    p_ += len;
    return true;
}

// Sets dist_pending_. When p_ is not predicted but p_ + 1 is, the byte at p_ is coded against r,
// the byte one predicted distance back: 0 gives r + 1, 10 plus a nibble keeps r's high nibble, and
// 11 plus eight bits gives the byte itself.
bool Decoder::disturbance_check()
{
    dist_pending_ = true;
    if (predicted(p_) || !predicted(p_ + 1)) return true;
    const int32_t d = pred_.cell(p_ + 1).distance;
    if (d < 1 || p_ - d < 0 || p_ >= cap_) return false;
    const uint8_t r = out_[p_ - d];
    uint8_t v;
    if (!br_.bit()) v = static_cast<uint8_t>(r + 1);
    else if (!br_.bit()) v = static_cast<uint8_t>((r & 0xF0) | br_.get(4));
    else v = static_cast<uint8_t>(br_.get(8));
    out_[p_++] = v;
    return true;
}

// 0 gives 1, 10 plus 2 bits gives 2..5, 110 plus 5 bits gives 6..37, and 111 plus 10 bits gives
// 38..1061.
uint32_t Decoder::chain_difference()
{
    if (!br_.bit()) return 1;
    if (!br_.bit()) return 2 + br_.get(2);
    if (!br_.bit()) return 6 + br_.get(5);
    return 38 + br_.get(10);
}

// Copies the predicted bytes from p_ through the cell's last position, then reads the chain code.
// 1 chains a prediction of equal length, 00 ends the chain, and 01 plus a sign bit and a chain
// difference chains one longer or shorter, kept within 1..0xFFFF.
bool Decoder::restore_predicted()
{
    const AdcRingCell c = pred_.cell(p_);
    const int32_t last = c.last, d = c.distance, len = c.length;
    update_repeat(rep_, d);
    if (d < 1 || last >= cap_) return false;
    if (!copy(p_ - d, last - p_ + 1)) return false;
    bool chain = true;
    int32_t new_len = len;
    if (!br_.bit()) {
        if (!br_.bit()) {
            chain = false;  // 00: accept
        } else {
            const bool minus = br_.bit();
            const int32_t m = static_cast<int32_t>(chain_difference());
            new_len = minus ? len - m : len + m;
            if (new_len < 1 || new_len > 0xFFFF) return false;
        }
    }
    // The chained prediction starts one distance after the previous one. For example, start 100,
    // len 10 and d 50 give last 109 and a new start of 109 + 1 + 50 - 10 = 150.
    if (chain) pred_.record(last + 1 + d - len, d, new_len);
    after_run_ = false;
    return disturbance_check();
}

// Small mode: 01 gives ranks 0..15 in 6 bits, 001 gives 16..31 in 7, 0001 gives 32..63 in 9, 00001
// gives 64..127 in 11, and 00000 gives 128..255 in 12. Otherwise: 01 gives 0..31 in 7, 001 gives
// 32..63 in 8, 0001 gives 64..127 in 10, and 0000 gives 128..255 in 11.
int Decoder::first_literal(bool small)
{
    if (small) {
        const uint32_t v = br_.peek(12);
        if ((v >> 10) == 1) { br_.skip(6); return static_cast<int>((v >> 6) & 15); }
        if ((v >> 9) == 1) { br_.skip(7); return 16 + static_cast<int>((v >> 5) & 15); }
        if ((v >> 8) == 1) { br_.skip(9); return 32 + static_cast<int>((v >> 3) & 31); }
        if ((v >> 7) == 1) { br_.skip(11); return 64 + static_cast<int>((v >> 1) & 63); }
        br_.skip(12);
        return 128 + static_cast<int>(v & 127);
    }
    const uint32_t v = br_.peek(11);
    if ((v >> 9) == 1) { br_.skip(7); return static_cast<int>((v >> 4) & 31); }
    if ((v >> 8) == 1) { br_.skip(8); return 32 + static_cast<int>((v >> 3) & 31); }
    if ((v >> 7) == 1) { br_.skip(10); return 64 + static_cast<int>((v >> 1) & 63); }
    br_.skip(11);
    return 128 + static_cast<int>(v & 127);
}

// A rest-part literal's rank, or -1 for the terminator.
int Decoder::rest_literal(bool small)
{
    // Small mode: 1 gives 0..15 in 5 bits, 01 gives 16..31 in 6, 001 gives 32..63 in 8, 0001 gives
    // 64..127 in 10, 00001 gives 128..255 in 12, and 00000 terminates. Otherwise: 1 gives 0..31 in
    // 6, 01 gives 32..63 in 7, 001 gives 64..127 in 9, 0001 gives 128..255 in 11, and 0000
    // terminates.
    if (small) {
        const uint32_t v = br_.peek(12);
        if (v >> 11) { br_.skip(5); return static_cast<int>((v >> 7) & 15); }
        if ((v >> 10) == 1) { br_.skip(6); return 16 + static_cast<int>((v >> 6) & 15); }
        if ((v >> 9) == 1) { br_.skip(8); return 32 + static_cast<int>((v >> 4) & 31); }
        if ((v >> 8) == 1) { br_.skip(10); return 64 + static_cast<int>((v >> 2) & 63); }
        if ((v >> 7) == 1) { br_.skip(12); return 128 + static_cast<int>(v & 127); }
        br_.skip(5);
        return -1;
    }
    const uint32_t v = br_.peek(11);
    if (v >> 10) { br_.skip(6); return static_cast<int>((v >> 5) & 31); }
    if ((v >> 9) == 1) { br_.skip(7); return 32 + static_cast<int>((v >> 4) & 31); }
    if ((v >> 8) == 1) { br_.skip(9); return 64 + static_cast<int>((v >> 2) & 63); }
    if ((v >> 7) == 1) { br_.skip(11); return 128 + static_cast<int>(v & 127); }
    br_.skip(4);
    return -1;
}

// A literal run whose header has been read; the next bit is the leading 0
// of the first literal's code.
bool Decoder::literal_run()
{
    // Runs lower balance_ and General contexts raise it, which steers item()'s choice between 10
    // and 110.
    --balance_;
    // Small codes hold until kSmallModeRuns runs have met a rank above 95; such a rank switches
    // the rest of this run to large codes.
    bool small = large_count_ < kSmallModeRuns;
    const int32_t start = p_;
    bool cut = false;
    for (int i = 0;;) {
        int r;
        if (i < 5) {
            r = first_literal(small);
        } else {
            r = rest_literal(small);
            if (r < 0) {
                if (i == 5) return false;  // empty rest part
                break;
            }
        }
        if (p_ >= cap_ || br_.overrun()) return false;
        out_[p_++] = st_.rank_byte[r];
        if (small && r > 95) {
            small = false;
            ++large_count_;
        }
        update_ranking(st_, r, i < 5, lit_count_);
        ++i;
        // A predicted next position cuts the run without a terminator, so restore_predicted takes
        // over there.
        if (predicted(p_)) {
            cut = true;
            break;
        }
        // After each of the first five literals, a 1 bit ends the run. A 0 stays as the next
        // first-part code's leading 0, except after the fifth literal, where it is skipped and
        // opens the rest part.
        if (i <= 5) {
            if (br_.peek(1)) {
                br_.skip(1);
                break;
            }
            if (i == 5) br_.skip(1);  // opens the rest part
        }
    }
    // Each restored byte becomes entry {2, q} at counter_ in the entry ring. After a cut, counter_
    // steps back so the last slot is reused.
    for (int32_t q = start; q < p_; ++q) {
        set_entry(counter_, AdcEntry{2, static_cast<uint16_t>(q)});
        counter_ = (counter_ + 1) & kEntryMask;
    }
    if (cut) counter_ = (counter_ - 1) & kEntryMask;
    after_run_ = true;
    dist_pending_ = false;
    return true;
}

// 0 plus 1 bit gives 1..2, 10 plus 2 bits gives 3..6, 110 plus 3 gives 7..14, 1110 plus 5 gives
// 15..46, 11110 plus 7 gives 47..174, and 11111 plus 16 gives 175..65710.
uint32_t Decoder::length_value()
{
    const uint32_t v = br_.peek(5);
    if (!(v & 0x10)) { br_.skip(1); return 1 + br_.get(1); }
    if (!(v & 0x08)) { br_.skip(2); return 3 + br_.get(2); }
    if (!(v & 0x04)) { br_.skip(3); return 7 + br_.get(3); }
    if (!(v & 0x02)) { br_.skip(4); return 15 + br_.get(5); }
    if (!(v & 0x01)) { br_.skip(5); return 47 + br_.get(7); }
    br_.skip(5);
    return 175 + br_.get(16);
}

// 0 plus 3 bits gives 1..8, 10 plus 3 gives 9..16, 110 plus 5 gives 17..48, and 111 plus 10 gives
// 49..1072.
uint32_t Decoder::period_length()
{
    const uint32_t v = br_.peek(3);
    if (!(v & 4)) { br_.skip(1); return 1 + br_.get(3); }
    if (!(v & 2)) { br_.skip(2); return 9 + br_.get(3); }
    if (!(v & 1)) { br_.skip(3); return 17 + br_.get(5); }
    br_.skip(3);
    return 49 + br_.get(10);
}

// Copies the entry's bytes up to the first three equal bytes found from position + first. It then
// appends that byte v from rep_ back to the end of the first run of v found there; for example,
// rep_ 10, reached 200 and v over 193..196 give seven bytes.
bool Decoder::homonym_run(const AdcEntry &ent)
{
    const int32_t pos = ent.position;
    int32_t q = pos + ent.first;
    for (;; ++q) {
        if (q + 2 >= p_) return false;
        if (out_[q] == out_[q + 1] && out_[q + 1] == out_[q + 2]) break;
    }
    const uint8_t v = out_[q];
    if (!copy(pos, q - pos)) return false;
    const int32_t reached = p_;
    const int32_t g0 = reached - rep_;
    if (g0 < 0) return false;
    int32_t g = g0;
    for (;; ++g) {
        if (g + 2 >= reached) return false;
        if (out_[g] == v && out_[g + 1] == v && out_[g + 2] == v) break;
    }
    while (g + 1 < reached && out_[g + 1] == out_[g]) ++g;
    if (g + 1 >= reached) return false;
    const int32_t cnt = g + 1 - g0;
    if (cnt > cap_ - p_) return false;
    std::memset(out_ + p_, v, static_cast<size_t>(cnt));
    p_ += cnt;
    return true;
}

Step Decoder::context(Form form)
{
    int32_t x = form == PlusOne ? 1 : 0;
    bool homonym = false;
    // Inside the prediction span, a General length of 1 marks a homonym and lengths count from 1;
    // past it they count from 2.
    if (form == General) {
        const uint32_t v = length_value();
        ++balance_;
        if (p_ < pred_.end) {
            homonym = v == 1;
            x = static_cast<int32_t>(v);
        } else {
            x = static_cast<int32_t>(v) + 1;
        }
    }
    uint32_t dist;
    bool escape = false;
    // After an escape, NoLength reads one bit. A 0 takes width[0] + 1 bits, where 0 escapes again;
    // a 1, like the other forms, takes an unprefixed class 7 distance.
    if (escape_) {
        if (form == NoLength && !br_.bit()) {
            dist = br_.get(cls_.width[0] + 1);
            escape = dist == 0;
        } else {
            dist = cls_.base[7] + br_.get(cls_.width[7]);
        }
    } else {
        // Prefixes 00 and 01 name classes 0 and 1, 100 and 101 name classes 2 and 3, and
        // 1100..1111 name classes 4..7. The distance is the class base plus width bits.
        const uint32_t t = br_.peek(4);
        int c;
        if (t < 8) {
            c = static_cast<int>(t >> 2);
            br_.skip(2);
        } else if (t < 12) {
            c = 2 + static_cast<int>((t >> 1) & 1);
            br_.skip(3);
        } else {
            c = 4 + static_cast<int>(t & 3);
            br_.skip(4);
        }
        dist = cls_.base[c] + br_.get(cls_.width[c]);
        // Distance 0 comes only from class 0 (base 0). It ends the stream in the other forms and
        // is an escape for NoLength.
        if (dist == 0) {
            if (form != NoLength) return Step::End;
            escape = true;
        }
    }
    // An escape copies nothing: it grows the class the cycle names, and fails once that class
    // would pass width 15.
    if (escape) {
        if (!cls_.grow()) return Step::Bad;
        escape_ = true;
        dist_pending_ = false;
        return Step::Go;
    }
    escape_ = false;
    if (dist > ZK_ADC_ENTRIES) return Step::Bad;
    // The entry lies dist slots behind counter_; for example, counter_ 3 and dist 5 give e = 3 +
    // ZK_ADC_ENTRIES - 5.
    const uint32_t e = dist > counter_ ? counter_ + ZK_ADC_ENTRIES - dist : counter_ - dist;
    const AdcEntry ent = entry(e);
    const int32_t p0 = p_;
    int32_t len = 0;
    if (homonym) {
        if (!homonym_run(ent)) return Step::Bad;
    } else {
        len = ent.first + x;
        if (!copy(ent.position, len)) return Step::Bad;
        // Unless a NoLength copy reaches a predicted position, the used entry moves to counter_
        // and e becomes {node_len, p0}, with one more byte for NoLength, but only while node_len
        // is below p0.
        if (!(form == NoLength && predicted(p_))) {
            const int32_t node_len = form == NoLength ? len + 1 : len;
            if (node_len < p0) {
                set_entry(counter_, ent);
                set_entry(e, AdcEntry{static_cast<uint16_t>(node_len), static_cast<uint16_t>(p0)});
                counter_ = (counter_ + 1) & kEntryMask;
            }
        }
    }
    after_run_ = false;
    dist_pending_ = false;
    return Step::Go;
}

// The long form reads a 10-bit distance. In the short form, length 1 means distance 2 and other
// lengths use rep_; with a disturbance pending, a 0 bit inserts one byte coded against the byte
// rep_ back.
bool Decoder::period(bool short_form)
{
    int32_t d = short_form ? 0 : static_cast<int32_t>(br_.get(10));
    const int32_t len = static_cast<int32_t>(period_length());
    if (short_form) {
        d = len == 1 ? 2 : rep_;
        if (len >= 2 && dist_pending_ && !br_.bit()) {
            if (p_ - rep_ < 0 || p_ >= cap_) return false;
            const uint8_t r = out_[p_ - rep_];
            const uint8_t v = br_.bit() ? static_cast<uint8_t>((r & 0xF0) | br_.get(4))
                                        : static_cast<uint8_t>(r + 1);
            out_[p_++] = v;
        }
    }
    if (d < 1) return false;
    const int32_t start = p_;
    if (!copy(start - d, len)) return false;
    update_repeat(rep_, d);
    // Predicts that the copied bytes repeat one distance further on, from start + d.
    pred_.record(start + d, d, len);
    after_run_ = false;
    return disturbance_check();
}

// The section through a stream back-end: its output length, or a negative
// value when the section is not of that form (or does not fit cap).
int backend_section(AdcState &st, bool deflate, const uint8_t *in, uint32_t len, uint8_t *out,
                    uint32_t cap)
{
    // Decodes straight into out only when cap holds ZK_ADC_DATA_BYTES. Otherwise it decodes into
    // st.scratch and copies to out only if the result fits.
    uint8_t *target = cap >= uint32_t(ZK_ADC_DATA_BYTES) ? out : st.scratch;
    int r;
    if (deflate) {
        void *z = pvGzpOpn(0, 0, 0);
        // -2 tells the caller the section is not of this form, so the caller falls through to the
        // adc decoder.
        if (z == nullptr) return -2;
        const char *msg = nullptr;
        r = siGzpDco(&msg, z, static_cast<int>(len), in, target);
        fvGzpCls(z, 0);
        if (r < 0) r = -2;
    } else {
        void *table = pvFswOpn(0);
        r = siFfwDco(static_cast<int>(len), in, target);
        fvFswCls(table);
    }
    if (r > 0 && target != out) {
        if (static_cast<uint32_t>(r) > cap) return deflate ? -2 : ZK_FSW_BAD_STREAM;
        std::memcpy(out, target, static_cast<size_t>(r));
    }
    return r;
}

} // namespace
} // namespace zark::adc

// A slot without a valid state gives rc -1. Sections led by 1F 8B 08 or FF FA 51 go to a back-end
// and all others go to the adc Decoder. Only the adc path rewrites inlen.
static void zrkadcd_body(void **slot, int *rc, const uint8_t *in, unsigned *inlen, uint8_t *out,
                         unsigned *outlen)
{
    using namespace zark::adc;
    AdcState *st = state_of(slot);
    if (st == nullptr) {
        *rc = -1;
        return;
    }
    const uint32_t len = *inlen;
    const uint32_t cap = std::min<uint32_t>(*outlen, ZK_ADC_DATA_BYTES);
    if (len >= 3 && in[0] == 0x1F && in[1] == 0x8B && in[2] == 0x08) {
        const int r = backend_section(*st, true, in + 3, len - 3, out, cap);
        // Only -2 falls through. Any other deflate result is final, with zero or a negative value
        // reported as damaged.
        if (r != -2) {
            *outlen = r > 0 ? static_cast<unsigned>(r) : 0;
            *rc = r > 0 ? 0 : ZK_ADC_DAMAGED;
            return;
        }
    }
    if (len >= 3 && in[0] == 0xFF && in[1] == 0xFA && in[2] == 0x51) {
        const int r = backend_section(*st, false, in + 3, len - 3, out, cap);
        // Any negative result falls through, and 0 is reported as damaged.
        if (r >= 0) {
            *outlen = static_cast<unsigned>(r);
            *rc = r > 0 ? 0 : ZK_ADC_DAMAGED;
            return;
        }
    }
    if (len == 0) {
        *rc = ZK_ADC_DAMAGED;
        return;
    }
    Decoder dec(*st, in, len, out, cap);
    uint32_t produced = 0, used = 0;
    const int code = dec.run(produced, used);
    // On failure, outlen and inlen keep their passed-in values.
    if (code != 0) {
        *rc = code;
        return;
    }
    *outlen = produced;
    *inlen = used;
    *rc = 0;
}

extern "C" void zrkadcd(void **slot, int *rc, const uint8_t *in, unsigned *inlen, uint8_t *out,
                        unsigned *outlen)
{
    zark::answer_in(rc, [&] { zrkadcd_body(slot, rc, in, inlen, out, outlen); });
}
