// FSW: the fast LZ back-end of adc data sections. One pass, one hash probe
// per position into a table of last positions, no chains.
//
// Stream: tokens 01-7F (literal run of n bytes, the bytes follow), 80-FF
// (match of n = token - 0x80 bytes; a 16-bit big-endian absolute output
// offset, or in the backward variant the distance back), and the terminator
// 00 as the stream's last byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nucmod_adc.h"

namespace {

constexpr uint32_t kSlots = 16384;
constexpr uint32_t kMaxInput = 65536;
constexpr uint32_t kMaxDecoded = 65536;
constexpr uint32_t kMaxRun = 127;

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 32-bit FNV-1a over the four bytes at p, low 14 bits.
inline uint32_t slot_of(const uint8_t *p)
{
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < 4; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h & (kSlots - 1);
}

class Writer {
public:
    Writer(uint8_t *out, uint32_t limit) : out_(out), limit_(limit) {}
    uint32_t size() const { return o_; }
    bool over() const { return over_; }

    void literals(const uint8_t *src, uint32_t m)
    {
        while (m > 0 && !over_) {
            const uint32_t k = m > kMaxRun ? kMaxRun : m;
            if (!room(k + 1)) return;
            out_[o_++] = static_cast<uint8_t>(k);
            std::memcpy(out_ + o_, src, k);
            o_ += k;
            src += k;
            m -= k;
        }
    }
    // n bytes from offset (forward) or distance (backward, value fixed).
    void match(uint32_t n, uint32_t value, bool backward)
    {
        while (n > 0 && !over_) {
            const uint32_t k = n > kMaxRun ? kMaxRun : n;
            if (!room(3)) return;
            out_[o_++] = static_cast<uint8_t>(0x80 + k);
            out_[o_++] = static_cast<uint8_t>(value >> 8);
            out_[o_++] = static_cast<uint8_t>(value);
            if (!backward) value += k;
            n -= k;
        }
    }
    void end()
    {
        if (room(1)) out_[o_++] = 0;
    }

private:
    // The stream is only worth keeping while it stays below the input
    // length, so nothing is ever written past that.
    bool room(uint32_t k)
    {
        if (o_ + k > limit_) over_ = true;
        return !over_;
    }

    uint8_t *out_;
    uint32_t limit_;
    uint32_t o_ = 0;
    bool over_ = false;
};

int compress(void *table, uint32_t len, const uint8_t *in, uint8_t *out, bool backward)
{
    if (len > kMaxInput || table == nullptr) return static_cast<int>(len);
    if (len == 0) {
        out[0] = 0;
        return 1;
    }
    if (len < 8) {
        out[0] = static_cast<uint8_t>(len);
        std::memcpy(out + 1, in, len);
        out[len + 1] = 0;
        return static_cast<int>(len + 2);
    }
    auto *slots = static_cast<uint32_t *>(table);
    std::memset(slots, 0, kSlots * sizeof *slots);
    for (uint32_t i = 0; i < 4; ++i) slots[slot_of(in + i)] = i;

    Writer w(out, len);
    uint32_t p = 4, lit = 0;
    while (p < len - 4) {
        const uint32_t h = slot_of(in + p);
        const uint32_t c = slots[h];
        const uint32_t dist = p - c;
        if (dist < 4 || load32(in + c) != load32(in + p) || (backward && dist > 0xFFFF)) {
            slots[h] = p;
            ++p;
            continue;
        }
        const uint32_t m = p - lit;
        if (w.size() + m + m / 128 + 4 >= len) return static_cast<int>(len);
        w.literals(in + lit, m);
        uint32_t n = 4;
        const uint32_t most = dist < len - p ? dist : len - p;
        while (n < most && in[c + n] == in[p + n]) ++n;
        w.match(n, backward ? dist : c, backward);
        if (w.over()) return static_cast<int>(len);
        slots[h] = p;
        p += n;
        lit = p;
    }
    const uint32_t m = len - lit;
    if (w.size() + m + m / 128 + 1 >= len) return static_cast<int>(len);
    w.literals(in + lit, m);
    w.end();
    if (w.over()) return static_cast<int>(len);
    return static_cast<int>(w.size());
}

// Copies n bytes from src to dst in 16-byte steps, so it may read up to
// 15 bytes behind src + n and write up to 15 behind dst + n: the caller
// checks that both stay inside their areas. The bytes may overlap only
// where src + n <= dst (a match): every step loads before it stores, so the
// n bytes come out right and only the tail behind them takes junk.
inline void copy_wide(uint8_t *dst, const uint8_t *src, uint32_t n)
{
    for (uint32_t k = 0; k < n; k += 16) {
        uint8_t v[16];
        std::memcpy(v, src + k, 16);
        std::memcpy(dst + k, v, 16);
    }
}

constexpr uint32_t kWideSlack = 15;

// Every length and offset is checked before use. While a copy, rounded up
// to whole 16-byte steps, stays inside the stream and the data area it
// goes the wide way; near either end it goes byte-exact.
int decompress(int len, const uint8_t *s, uint8_t *out, bool backward)
{
    if (len <= 0 || s[len - 1] != 0) return ZK_FSW_BAD_STREAM;
    const uint32_t end = static_cast<uint32_t>(len) - 1;  // the terminator's index
    uint32_t i = 0, o = 0;
    for (;;) {
        const uint32_t t = s[i++];
        if (t < 0x80) {
            if (t == 0) return i - 1 == end ? static_cast<int>(o) : ZK_FSW_EARLY_END;
            if (t > end - i || t > kMaxDecoded - o) return ZK_FSW_BAD_STREAM;
            if (t + kWideSlack <= end - i && t + kWideSlack <= kMaxDecoded - o)
                copy_wide(out + o, s + i, t);
            else
                std::memcpy(out + o, s + i, t);
            i += t;
            o += t;
            continue;
        }
        const uint32_t n = t - 0x80;
        if (end - i < 2) return ZK_FSW_BAD_STREAM;
        const uint32_t v = uint32_t(s[i]) << 8 | s[i + 1];
        i += 2;
        uint32_t src;
        if (backward) {
            if (v > o || v < n) return ZK_FSW_BAD_STREAM;
            src = o - v;
        } else {
            if (v > o || n > o - v) return ZK_FSW_BAD_STREAM;
            src = v;
        }
        if (n > kMaxDecoded - o) return ZK_FSW_BAD_STREAM;
        if (n + kWideSlack <= kMaxDecoded - o)
            copy_wide(out + o, out + src, n);
        else
            std::memcpy(out + o, out + src, n);
        o += n;
    }
}

} // namespace

extern "C" {

void *pvFswOpn(int compressor)
{
    return std::malloc(compressor ? kSlots * sizeof(uint32_t) : 1);
}

void fvFswCls(void *table)
{
    std::free(table);
}

int siFfwCmp(void *table, unsigned len, const uint8_t *in, uint8_t *out)
{
    return compress(table, len, in, out, false);
}

int siFfwDco(int len, const uint8_t *stream, uint8_t *out)
{
    return decompress(len, stream, out, false);
}

int siFswCmp(void *table, unsigned len, const uint8_t *in, uint8_t *out)
{
    return compress(table, len, in, out, true);
}

int siFswDco(int len, const uint8_t *stream, uint8_t *out)
{
    return decompress(len, stream, out, true);
}

} // extern "C"
