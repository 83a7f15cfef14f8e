// Inline bit file operations: the bodies of the bitfkt calls, shared by the
// exported functions and by the vr8 coders' inner loops.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitfkt.h"

namespace zark::bits {

// ---- writing ----

// Appends the n low bits of v (n 1 to 32), most significant first.
inline void put(BitFile *bf, uint32_t v, unsigned n)
{
    unsigned total = static_cast<unsigned>(bf->count) + n;
    const uint64_t field = uint64_t{v} & ((uint64_t{1} << n) - 1);
    uint64_t acc = (uint64_t{bf->pending} << 56) | (field << (64 - total));
    uint8_t *p = bf->ptr.out;
    while (total >= 8) {
        *p++ = static_cast<uint8_t>(acc >> 56);
        acc <<= 8;
        total -= 8;
    }
    bf->ptr.out = p;
    bf->pending = static_cast<uint8_t>(acc >> 56);
    bf->count = static_cast<int16_t>(total);
}

inline void put_bytes(BitFile *bf, const uint8_t *src, size_t count)
{
    unsigned c = static_cast<unsigned>(bf->count);
    uint8_t *p = bf->ptr.out;
    if (c == 0) {
        std::memcpy(p, src, count);
        bf->ptr.out = p + count;
        return;
    }
    uint32_t pend = bf->pending;
    for (size_t i = 0; i < count; ++i) {
        *p++ = static_cast<uint8_t>(pend | (src[i] >> c));
        pend = static_cast<uint8_t>(src[i] << (8 - c));
    }
    bf->ptr.out = p;
    bf->pending = static_cast<uint8_t>(pend);
}

inline uint8_t *close_output(BitFile *bf, int32_t *pad)
{
    if (bf->count > 0) {
        *bf->ptr.out++ = bf->pending;
        *pad = 8 - bf->count;
    } else {
        *pad = 0;
    }
    bf->count = 0;
    bf->pending = 0;
    return bf->ptr.out;
}

// A writer for the coders' inner loops: the bits of a BitFile opened at
// out and fed the same fields. It stores 8 bytes at its position on every
// put, so the area behind the bits it is given must hold 8 more bytes
// (the coders give it an area of their own).
class BitSink {
public:
    explicit BitSink(uint8_t *out) : start_(out), out_(out) {}

    // Appends the n (1 to 32) low bits of v; v must be below 2^n.
    void put(uint32_t v, unsigned n)
    {
        acc_ |= uint64_t{v} << (64 - n_ - n);
        n_ += n;
        store_be64(acc_);
        out_ += n_ >> 3;
        acc_ <<= n_ & ~7u;
        n_ &= 7;
    }

    // Appends the bytes as 8-bit fields.
    void put_bytes(const uint8_t *src, size_t count)
    {
        while (count >= 4) {
            put(static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
                    static_cast<uint32_t>(src[2]) << 8 | src[3],
                32);
            src += 4;
            count -= 4;
        }
        while (count-- > 0) put(*src++, 8);
    }

    // Ends the stream: a partly filled last byte counts (its free bits are
    // 0, *pad of them). Returns the number of bytes of the stream.
    size_t close(int32_t *pad)
    {
        *pad = n_ ? static_cast<int32_t>(8 - n_) : 0;
        return static_cast<size_t>(out_ - start_) + (n_ ? 1 : 0);
    }

private:
    void store_be64(uint64_t v)
    {
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        std::memcpy(out_, &v, sizeof v);
    }

    uint8_t *start_;
    uint8_t *out_;
    uint64_t acc_ = 0; // pending bits, left-aligned
    unsigned n_ = 0;   // pending bits, below 8 between puts
};

// A reader for the decoders' inner loops: the values a bounded BitFile
// gives for the same reads of 1 to 32 bits, through a 64-bit window. Bytes
// at or past the end read as 0 bytes and are never touched.
class BitSource {
public:
    BitSource(const uint8_t *in, size_t len) : in_(in), len_(len) {}

    uint32_t get(unsigned n)
    {
        if (avail_ < n) refill();
        const uint32_t v = static_cast<uint32_t>(win_ >> (64 - n));
        win_ <<= n;
        avail_ -= n;
        return v;
    }

    // Position (1 to m) of the first 1 bit among the next m (at most 32),
    // consuming up to it; 0 when they are all 0 (nothing is consumed).
    unsigned find_bit(unsigned m)
    {
        if (avail_ < m) refill();
        const uint32_t top = static_cast<uint32_t>(win_ >> (64 - m));
        if (top == 0) return 0;
        const unsigned k = m - (31 - static_cast<unsigned>(std::countl_zero(top)));
        win_ <<= k;
        avail_ -= k;
        return k;
    }

    // count whole bytes (8-bit fields at the current bit offset).
    void copy_bytes(uint8_t *dst, size_t count)
    {
        for (; count >= 4; count -= 4, dst += 4) {
            const uint32_t v = get(32);
            dst[0] = static_cast<uint8_t>(v >> 24);
            dst[1] = static_cast<uint8_t>(v >> 16);
            dst[2] = static_cast<uint8_t>(v >> 8);
            dst[3] = static_cast<uint8_t>(v);
        }
        for (; count > 0; --count) *dst++ = static_cast<uint8_t>(get(8));
    }

    uint64_t consumed_bits() const { return 8 * uint64_t{pos_} - avail_; }

    uint64_t bits_past_end() const
    {
        const uint64_t c = consumed_bits();
        return c > 8 * uint64_t{len_} ? c - 8 * uint64_t{len_} : 0;
    }

    // Offset of the first byte that holds no consumed bit (at most len).
    size_t first_unused() const
    {
        const uint64_t b = (consumed_bits() + 7) / 8;
        return b < len_ ? static_cast<size_t>(b) : len_;
    }

private:
    // Fills the window to at least 57 bits.
    void refill()
    {
        if (len_ - std::min(pos_, len_) >= 8) {
            // Eight bytes at once; the bits of a byte only partly taken are
            // the stream's own and are ORed in again, equal, next time.
            uint64_t x;
            std::memcpy(&x, in_ + pos_, sizeof x);
            if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
            win_ |= x >> avail_;
            const unsigned take = (63 - avail_) >> 3;
            pos_ += take;
            avail_ += 8 * take;
            return;
        }
        while (avail_ <= 56) {
            const uint64_t b = pos_ < len_ ? in_[pos_] : 0;
            win_ |= b << (56 - avail_);
            ++pos_;
            avail_ += 8;
        }
    }

    const uint8_t *in_;
    size_t len_;
    size_t pos_ = 0;   // bytes taken into the window (past len_: zero bytes)
    uint64_t win_ = 0; // unconsumed bits, left-aligned
    unsigned avail_ = 0;
};

// ---- reading ----

inline void init_input(BitFile *bf, const uint8_t *buffer, const uint8_t *end)
{
    bf->ptr.in = buffer;
    bf->end = end;
    bf->over = 0;
    if (end != nullptr && buffer >= end) {
        bf->pending = 0;
        bf->over = 1;
    } else {
        bf->pending = *bf->ptr.in++;
    }
    bf->count = 8;
}

// The next byte of the input; a zero byte at or past a bounded end.
inline uint32_t load(BitFile *bf)
{
    if (bf->end == nullptr || bf->ptr.in < bf->end) return *bf->ptr.in++;
    if (bf->over != UINT32_MAX) ++bf->over;
    return 0;
}

inline uint32_t bits_past_end(const BitFile *bf)
{
    uint64_t virt = uint64_t{bf->over} * 8;
    uint64_t pend = static_cast<uint64_t>(bf->count);
    if (virt <= pend) return 0;
    uint64_t d = virt - pend;
    return d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d);
}

// The next n bits (1 to 16). A read that ends on a byte boundary with bits
// of the next byte still needed loads nothing further (bit count 0), except
// when it only took pending bits, which loads the next byte at once.
inline uint32_t get(BitFile *bf, unsigned n)
{
    unsigned p = static_cast<unsigned>(bf->count);
    uint32_t pend = bf->pending;
    if (n < p) {
        bf->pending = static_cast<uint8_t>(pend << n);
        bf->count = static_cast<int16_t>(p - n);
        return pend >> (8 - n);
    }
    if (n == p) {
        uint32_t v = pend >> (8 - n);
        bf->pending = static_cast<uint8_t>(load(bf));
        bf->count = 8;
        return v;
    }
    uint32_t v = pend >> (8 - p); // 0 when nothing is pending
    unsigned need = n - p;
    if (need > 8) {
        v = (v << 8) | load(bf);
        need -= 8;
    }
    uint32_t b = load(bf);
    v = (v << need) | (b >> (8 - need));
    bf->pending = static_cast<uint8_t>(b << need);
    bf->count = static_cast<int16_t>(8 - need);
    return v;
}

// Unary prefix of at most m bits (5 or 6): the position of the first 1 bit,
// consuming up to it; 0 when the m bits are all 0 (then nothing is consumed
// when m bits were pending, else m - 1 bits are, the last zero staying).
inline int find_bit(BitFile *bf, unsigned m)
{
    unsigned p = static_cast<unsigned>(bf->count);
    uint32_t pend = bf->pending;
    unsigned look = p < m ? p : m;
    if (look > 0) {
        uint32_t top = pend >> (8 - look);
        if (top != 0) {
            unsigned k = look - (31 - static_cast<unsigned>(__builtin_clz(top)));
            get(bf, k);
            return static_cast<int>(k);
        }
        if (p >= m) return 0;
    }
    // All pending bits are 0 and fewer than m were pending.
    uint32_t b = load(bf);
    unsigned rest = m - p;
    uint32_t top = b >> (8 - rest);
    if (top != 0) {
        unsigned j = rest - (31 - static_cast<unsigned>(__builtin_clz(top)));
        bf->pending = static_cast<uint8_t>(b << j);
        bf->count = static_cast<int16_t>(8 - j);
        return static_cast<int>(p + j);
    }
    unsigned eat = rest - 1;
    bf->pending = static_cast<uint8_t>(b << eat);
    bf->count = static_cast<int16_t>(8 - eat);
    return 0;
}

inline void copy_bytes(BitFile *bf, uint8_t *dest, size_t count)
{
    if (count == 0) return;
    if (bf->count == 0) {
        bf->pending = static_cast<uint8_t>(load(bf));
        bf->count = 8;
    }
    unsigned p = static_cast<unsigned>(bf->count);
    if (p == 8) {
        dest[0] = bf->pending;
        size_t rest = count - 1;
        size_t avail = rest;
        if (bf->end != nullptr) {
            size_t left = bf->ptr.in < bf->end ? static_cast<size_t>(bf->end - bf->ptr.in) : 0;
            if (left < avail) avail = left;
        }
        std::memcpy(dest + 1, bf->ptr.in, avail);
        bf->ptr.in += avail;
        if (avail < rest) {
            std::memset(dest + 1 + avail, 0, rest - avail);
            uint64_t o = uint64_t{bf->over} + (rest - avail);
            bf->over = o > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(o);
        }
        bf->pending = static_cast<uint8_t>(load(bf));
        return;
    }
    uint32_t pend = bf->pending;
    for (size_t i = 0; i < count; ++i) {
        uint32_t b = load(bf);
        dest[i] = static_cast<uint8_t>(pend | (b >> p));
        pend = static_cast<uint8_t>(b << (8 - p));
    }
    bf->pending = static_cast<uint8_t>(pend);
}

inline const uint8_t *first_unused(const BitFile *bf)
{
    if (bf->over == 0 && bf->count == 8) return bf->ptr.in - 1;
    return bf->ptr.in;
}

inline void unget(BitFile *bf, unsigned n)
{
    unsigned p = static_cast<unsigned>(bf->count);
    unsigned back;
    if (n <= 8 - p) {
        back = 0;
        p += n;
    } else if (n <= 16 - p) {
        back = 1;
        p += n - 8;
    } else if (n <= 24 - p) {
        back = 2;
        p += n - 16;
    } else {
        return;
    }
    unsigned virt = back < bf->over ? back : bf->over;
    bf->over -= virt;
    bf->ptr.in -= back - virt;
    bf->pending = bf->over > 0 ? 0 : static_cast<uint8_t>(bf->ptr.in[-1] << (8 - p));
    bf->count = static_cast<int16_t>(p);
}

} // namespace zark::bits
