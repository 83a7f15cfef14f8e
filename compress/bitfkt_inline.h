// The vr8 coders' bit writer and bounded bit reader: the bits of a BitFile
// through a 64-bit window, for their inner loops.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zark::bits {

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
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }

    // The next n (1 to 32) bits, not consumed.
    uint32_t peek(unsigned n)
    {
        if (avail_ < n) refill();
        return static_cast<uint32_t>(win_ >> (64 - n));
    }

    // Consumes n (0 to the bits a peek just made sure of) bits.
    void skip(unsigned n)
    {
        win_ <<= n;
        avail_ -= n;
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
        if (count >= 8) {
            // Eight fields a step straight from the input while the nine
            // bytes a step reads lie inside it; then the window starts
            // afresh behind them.
            const uint64_t at = consumed_bits();
            const unsigned shift = static_cast<unsigned>(at & 7);
            size_t byte = static_cast<size_t>(at >> 3);
            if (byte < len_ && len_ - byte >= 9) {
                for (; count >= 8 && len_ - byte >= 9; count -= 8, dst += 8, byte += 8) {
                    uint64_t x;
                    std::memcpy(&x, in_ + byte, sizeof x);
                    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
                    x = x << shift | uint64_t{in_[byte + 8]} >> (8 - shift);
                    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
                    std::memcpy(dst, &x, sizeof x);
                }
                pos_ = byte;
                win_ = 0;
                avail_ = 0;
                refill();
                win_ <<= shift;
                avail_ -= shift;
            }
        }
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

} // namespace zark::bits
