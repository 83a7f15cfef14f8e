// Bit file: the calls of module bitfkt.
#include "bitfkt.h"

#include <cstddef>
#include <cstring>

namespace {

// ---- writing ----

// Appends the n low bits of v (n 1 to 32), most significant first.
void put(BitFile *bf, uint32_t v, unsigned n)
{
    // total never exceeds 7 + 32, so the pending bits and the new field fit together at the top of
    // 64 bits. With count 3, pending 101xxxxx and v = 11 (n 2), total is 5, no byte is written,
    // and pending becomes 10111000.
    unsigned total = static_cast<unsigned>(bf->count) + n;
    const uint64_t field = uint64_t{v} & ((uint64_t{1} << n) - 1);
    uint64_t acc = (uint64_t{bf->pending} << 56) | (field << (64 - total));
    uint8_t *p = bf->ptr.out;
    // Writes every complete byte. The output buffer has no end bound, so the caller must supply
    // enough room.
    while (total >= 8) {
        *p++ = static_cast<uint8_t>(acc >> 56);
        acc <<= 8;
        total -= 8;
    }
    bf->ptr.out = p;
    bf->pending = static_cast<uint8_t>(acc >> 56);
    bf->count = static_cast<int16_t>(total);
}

// When output is byte-aligned this is a straight memcpy. Otherwise each source byte splits: its
// top 8 - c bits complete the pending byte and its low c bits become the new pending, so count
// does not change.
void put_bytes(BitFile *bf, const uint8_t *src, size_t count)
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
        // The cast drops the bits shifted above the byte. With c 3 and source 0xFF, the written
        // byte is pending | 0x1F and the new pending is 0xE0.
        pend = static_cast<uint8_t>(src[i] << (8 - c));
    }
    bf->ptr.out = p;
    bf->pending = static_cast<uint8_t>(pend);
}

uint8_t *close_output(BitFile *bf, int32_t *pad)
{
    // A partial byte is written with zero fill, and pad reports how many fill bits there are:
    // count 3 gives pad 5.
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

// ---- reading ----

void init_input(BitFile *bf, const uint8_t *buffer, const uint8_t *end)
{
    // When reading, pending always holds the unread bits left-aligned and count says how many
    // there are. The first byte is loaded at once; an empty bounded buffer instead counts that
    // byte as one virtual zero byte in over.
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
uint32_t load(BitFile *bf)
{
    // An unbounded reader (end null) never stops. A bounded one hands out zeros and counts them in
    // over, which stops growing at UINT32_MAX.
    if (bf->end == nullptr || bf->ptr.in < bf->end) return *bf->ptr.in++;
    if (bf->over != UINT32_MAX) ++bf->over;
    return 0;
}

uint32_t bits_past_end(const BitFile *bf)
{
    // Virtual bits supplied minus those still unread in pending. For an empty bounded input, over
    // 1 and count 8 give 0; after reading 3 bits, count 5 gives 3.
    uint64_t virt = uint64_t{bf->over} * 8;
    uint64_t pend = static_cast<uint64_t>(bf->count);
    if (virt <= pend) return 0;
    uint64_t d = virt - pend;
    return d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d);
}

// The next n bits (1 to 16). A read that ends on a byte boundary with bits
// of the next byte still needed loads nothing further (bit count 0), except
// when it only took pending bits, which loads the next byte at once.
uint32_t get(BitFile *bf, unsigned n)
{
    // n < p is served from pending alone. n == p takes all of it and loads the next byte at once.
    // A larger n combines pending with one or two new bytes.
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
    // With p 3, pending 101xxxxx and n 10: need is 7, v becomes 101 followed by the top 7 bits of
    // the next byte, and one bit stays pending.
    uint32_t v = pend >> (8 - p); // 0 when nothing is pending
    unsigned need = n - p;
    // need is at most 16 because n is at most 16, so at most one whole byte goes in before the
    // final partial one. When need ends at exactly 8, count becomes 0.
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
int find_bit(BitFile *bf, unsigned m)
{
    // Checks at most m bits. k is the 1-based position of the first 1 bit: with look 5 and top
    // 00100, the highest set bit is bit 2, so k is 3, and get consumes those 3 bits.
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
        // All m bits were already pending and all are 0, so nothing is consumed.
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
    // No 1 bit was found: m - 1 bits are consumed and the last zero stays at the top of pending.
    unsigned eat = rest - 1;
    bf->pending = static_cast<uint8_t>(b << eat);
    bf->count = static_cast<int16_t>(8 - eat);
    return 0;
}

void copy_bytes(BitFile *bf, uint8_t *dest, size_t count)
{
    if (count == 0) return;
    // count 0 means pending is empty, so the next byte is loaded before copying.
    if (bf->count == 0) {
        bf->pending = static_cast<uint8_t>(load(bf));
        bf->count = 8;
    }
    unsigned p = static_cast<unsigned>(bf->count);
    // Aligned case: pending is the first output byte and the rest is copied straight from the
    // input, up to the bound. Any shortfall is zero-filled and added to over, saturating. Then the
    // next byte is loaded, so count stays 8.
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
    // Unaligned case: each output byte is the p pending bits on top plus the top 8 - p bits of the
    // next byte. The low p bits of that byte become the new pending, so count does not change.
    uint32_t pend = bf->pending;
    for (size_t i = 0; i < count; ++i) {
        uint32_t b = load(bf);
        dest[i] = static_cast<uint8_t>(pend | (b >> p));
        pend = static_cast<uint8_t>(b << (8 - p));
    }
    bf->pending = static_cast<uint8_t>(pend);
}

const uint8_t *first_unused(const BitFile *bf)
{
    // A full, unread pending byte that was really read from ptr.in - 1 counts as unused. A partly
    // consumed byte, or one past the end, does not.
    if (bf->over == 0 && bf->count == 8) return bf->ptr.in - 1;
    return bf->ptr.in;
}

// Puts back n bits by stepping back 0, 1 or 2 bytes; any n above 24 - count is ignored. With count
// 3 and n 7, it steps back one byte and leaves that byte's low 2 bits pending, and the byte after
// it is read again in full: 2 + 8 = 3 + 7 unread bits.
void unget(BitFile *bf, unsigned n)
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
    // Virtual zero bytes past the end are returned first, and only the rest moves ptr.in back.
    // While any virtual bytes remain, pending is 0.
    unsigned virt = back < bf->over ? back : bf->over;
    bf->over -= virt;
    bf->ptr.in -= back - virt;
    bf->pending = bf->over > 0 ? 0 : static_cast<uint8_t>(bf->ptr.in[-1] << (8 - p));
    bf->count = static_cast<int16_t>(p);
}

} // namespace

extern "C" {

void OpenOutputBitFile(BitFile *bf, uint8_t *buffer)
{
    bf->ptr.out = buffer;
    bf->count = 0;
    bf->pending = 0;
    bf->end = nullptr;
    bf->over = 0;
}

void PutBits(BitFile *bf, uint16_t value, int32_t n)
{
    // Only 1 to 16 bits are accepted; any other n writes nothing. The fixed-width calls below skip
    // this check.
    if (n < 1 || n > 16) return;
    put(bf, value, static_cast<unsigned>(n));
}

void Put2Bits(BitFile *bf, uint16_t value) { put(bf, value, 2); }
void Put3Bits(BitFile *bf, uint16_t value) { put(bf, value, 3); }
void Put4Bits(BitFile *bf, uint16_t value) { put(bf, value, 4); }
void Put7Bits(BitFile *bf, uint16_t value) { put(bf, value, 7); }
void Put8Bits(BitFile *bf, uint16_t value) { put(bf, value, 8); }
void Put10Bits(BitFile *bf, uint16_t value) { put(bf, value, 10); }
void Put12Bits(BitFile *bf, uint16_t value) { put(bf, value, 12); }
void Put14Bits(BitFile *bf, uint16_t value) { put(bf, value, 14); }
void Put15Bits(BitFile *bf, uint16_t value) { put(bf, value, 15); }
void Put16Bits(BitFile *bf, uint16_t value) { put(bf, value, 16); }

void PutBytes(BitFile *bf, const uint8_t *src, int32_t count)
{
    // A count below 1 writes nothing.
    if (count < 1) return;
    put_bytes(bf, src, static_cast<size_t>(count));
}

uint8_t *CloseOutputBitFile(BitFile *bf, int32_t *pad) { return close_output(bf, pad); }

// Unbounded: reads continue past the buffer, and BitsReadPastEnd stays 0.
void InitInputBitFile(BitFile *bf, const uint8_t *buffer) { init_input(bf, buffer, nullptr); }

void InitBoundedInputBitFile(BitFile *bf, const uint8_t *buffer, uint32_t length)
{
    init_input(bf, buffer, buffer + length);
}

uint32_t BitsReadPastEnd(const BitFile *bf) { return bits_past_end(bf); }

int16_t GetBit(BitFile *bf) { return static_cast<int16_t>(get(bf, 1)); }

uint16_t GetBits(BitFile *bf, uint16_t n)
{
    // Out-of-range n gives 0 and consumes nothing.
    if (n < 1 || n > 16) return 0;
    return static_cast<uint16_t>(get(bf, n));
}

uint16_t Get2Bits(BitFile *bf) { return static_cast<uint16_t>(get(bf, 2)); }
uint16_t Get3Bits(BitFile *bf) { return static_cast<uint16_t>(get(bf, 3)); }
uint16_t Get4Bits(BitFile *bf) { return static_cast<uint16_t>(get(bf, 4)); }
uint16_t Get5Bits(BitFile *bf) { return static_cast<uint16_t>(get(bf, 5)); }
uint16_t Get6Bits(BitFile *bf) { return static_cast<uint16_t>(get(bf, 6)); }
uint16_t Get7Bits(BitFile *bf) { return static_cast<uint16_t>(get(bf, 7)); }
uint16_t Get8Bits(BitFile *bf) { return static_cast<uint16_t>(get(bf, 8)); }

int16_t FindBit5(BitFile *bf) { return static_cast<int16_t>(find_bit(bf, 5)); }
int16_t FindBit6(BitFile *bf) { return static_cast<int16_t>(find_bit(bf, 6)); }

// count is a uint16_t, so one call copies at most 65535 bytes.
void CopyBytes(BitFile *bf, uint8_t *dest, uint16_t count) { copy_bytes(bf, dest, count); }

const uint8_t *PosOfFirstUnusedByte(const BitFile *bf) { return first_unused(bf); }

void UngetNBits(BitFile *bf, uint16_t n) { unget(bf, n); }
void UngetBit(BitFile *bf) { unget(bf, 1); }

} // extern "C"
