// vr8 coded byte stream: every byte is replaced by its vr8 code, the codes
// are XOR-chained, and the resulting values go in groups of four under a
// group code that says how many bits the group's values need.
#include <array>
#include <bit>
#include <cstring>

#include "compress/bitfkt_inline.h"
#include "compress/nucmod_vr8_codes.h"
#include "nucmod_vr8.h"

namespace zark::nuc {
namespace {

namespace bits = zark::bits;

constexpr int kFiveBitOffset = 256;  // decoder area: 5-bit table
constexpr int kGroupOffset = 512;    // decoder area: group table
// Bits past the stored length that a valid stream may consume: the
// shortened tail (at most 31 bits) and the end code (11 bits).
constexpr uint32_t kZeroTailBits = 64;

enum Class : uint8_t { kZero, kRaw, k7, k6, k5Remap, k5, k4, k3, k2 };

constexpr std::array<uint8_t, 256> make_classes()
{
    std::array<uint8_t, 256> c{};
    for (unsigned v = 0; v < 256; ++v) {
        Class k;
        if (v == 0) k = kZero;
        else if (v & 1) k = kRaw;
        else if (v & 2) k = k7;
        else if ((v & 0x0C) == 0x0C) k = k6;
        else if (v & 4) k = k5Remap;
        else if (v & 8) k = k5;
        else if (v & 0x10) k = k4;
        else if (v & 0x20) k = k3;
        else k = k2;
        c[v] = k;
    }
    return c;
}

constexpr auto kClassOf = make_classes();

// Group code, its length in bits, and the value width of the classes
// with fields.
struct ClassCode {
    uint8_t code;
    uint8_t code_bits;
    uint8_t width;
};
constexpr ClassCode kCodes[] = {
    {0, 0, 0},    // zero: own codes
    {0, 0, 8},    // raw: own codes
    {0xF, 4, 7},  // 1111
    {0x1, 3, 6},  // 001
    {0x2, 2, 5},  // 10
    {0xC, 4, 5},  // 1100
    {0x1, 2, 4},  // 01
    {0xE, 4, 3},  // 1110
    {0x1, 4, 2},  // 0001
};

// Field of a value in each class with fields: value >> (8 - width), for the
// remapped 5-bit class the bit remap table's entry >> 3.
constexpr std::array<std::array<uint8_t, 256>, 9> make_fields()
{
    std::array<std::array<uint8_t, 256>, 9> f{};
    for (unsigned c = k7; c <= k2; ++c)
        for (unsigned v = 0; v < 256; ++v)
            f[c][v] = static_cast<uint8_t>(c == k5Remap ? vr8_remap(v) >> 3 : v >> (8 - kCodes[c].width));
    return f;
}
constexpr auto kFields = make_fields();

// Largest byte count the writer takes (its class list and its staging
// area are local), and the staging area: the longest stream, 19 + 38 bits
// per group, and the bit sink's 8 bytes of room.
constexpr size_t kMaxValues = 2048;
constexpr size_t kStageBytes = (19 + 38 * ((kMaxValues + 2) / 4) + 7) / 8 + 8;

inline void put_zero_run(bits::BitSink &out, unsigned k) { out.put((13u << k) + 1, k + 4); }

} // namespace
} // namespace zark::nuc

extern "C" {

void zarkflc(const uint8_t *tables, uint8_t *data, int32_t n, uint8_t *out, uint16_t *codedlen)
{
    using namespace zark::nuc;
    if (n < 1 || static_cast<size_t>(n) > kMaxValues) {
        *codedlen = 0;
        return;
    }
    const uint8_t *code = tables;
    const size_t len = static_cast<size_t>(n);

    // The stream is put together in an area of the writer's own, which has
    // the 8 bytes of room the bit sink needs, then copied to out.
    uint8_t stage[kStageBytes];
    bits::BitSink sink(stage);
    const uint8_t first = code[data[0]];
    sink.put((uint32_t{first} << 8) | data[len - 1], 19); // 000, c0, check byte

    uint8_t prev = first;
    for (size_t i = 1; i < len; ++i) {
        const uint8_t c = code[data[i]];
        data[i - 1] = static_cast<uint8_t>(prev ^ c);
        prev = c;
    }
    data[len - 1] = prev;
    std::memset(data + len, 0, 4);

    // The class of every group first, so that runs of zero and raw groups
    // are found in the list.
    const size_t groups = (len + 2) / 4;
    uint8_t cls[kMaxValues / 4 + 1];
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t *v = data + 4 * g;
        cls[g] = kClassOf[v[0] | v[1] | v[2] | v[3]];
    }

    const unsigned fillers = static_cast<unsigned>((4 - ((len - 1) % 4)) % 4);
    unsigned last_width = 0;
    size_t g = 0;
    while (g < groups) {
        const uint8_t *v = data + 4 * g;
        const unsigned c = cls[g];
        if (c >= k7) [[likely]] {
            const ClassCode cc = kCodes[c];
            const uint8_t *f = kFields[c].data();
            const unsigned w = cc.width;
            const uint32_t fields = uint32_t{f[v[0]]} << (3 * w) | uint32_t{f[v[1]]} << (2 * w) |
                                    uint32_t{f[v[2]]} << w | f[v[3]];
            sink.put(uint32_t{cc.code} << (4 * w) | fields, cc.code_bits + 4 * w);
            last_width = w;
            ++g;
        } else if (c == kZero) {
            size_t k = 1;
            while (g + k < groups && cls[g + k] == kZero) ++k;
            g += k;
            for (; k > 6; k -= 6) put_zero_run(sink, 6);
            put_zero_run(sink, static_cast<unsigned>(k));
            last_width = 0;
        } else { // raw: this group and up to 5 more that hold an odd value
            size_t k = 1;
            while (k < 6 && g + k < groups && cls[g + k] == kRaw) ++k;
            sink.put(1, static_cast<unsigned>(k) + 5);
            sink.put_bytes(v, 4 * k);
            g += k;
            last_width = 8;
        }
    }
    int32_t pad = 0;
    const size_t written = sink.close(&pad);
    std::memcpy(out, stage, written);
    size_t stored = written;
    if (last_width != 0) stored -= (last_width * fillers + static_cast<unsigned>(pad)) / 8;
    *codedlen = static_cast<uint16_t>(stored);
}

void zarkfld(int32_t *rc, const uint8_t *tables, const uint8_t *coded, uint16_t codedlen,
             uint8_t *out, int16_t n)
{
    using namespace zark::nuc;
    if (n < 1) {
        *rc = ZK_VR8_BAD_COUNT;
        return;
    }
    const uint8_t *decode = tables;
    const uint8_t *five = tables + kFiveBitOffset;
    const uint8_t *group = tables + kGroupOffset;

    bits::BitSource bf(coded, codedlen);
    auto get = [&bf](unsigned k) { return bf.get(k); };

    if (get(3) != 0) {
        *rc = ZK_VR8_BAD_START;
        return;
    }
    out[0] = static_cast<uint8_t>(get(8));
    const uint8_t check = static_cast<uint8_t>(get(8));
    int32_t r = n - 1;      // values still expected
    uint8_t *w = out + 1;   // where the next value goes

    auto put4 = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        w[0] = static_cast<uint8_t>(a);
        w[1] = static_cast<uint8_t>(b);
        w[2] = static_cast<uint8_t>(c);
        w[3] = static_cast<uint8_t>(d);
        w += 4;
        r -= 4;
    };

    // The group code is read as 5 bits; after a shorter code the bits left
    // over are the first bits of the group's fields.
    for (;;) {
        if (bf.bits_past_end() > kZeroTailBits) {
            *rc = ZK_VR8_BAD_COUNT;
            return;
        }
        const uint32_t c5 = get(5);
        switch (c5 >> 3) {
        case 0: // 00...
            if (c5 == 0) { // 00000: raw groups, or the end code
                const int32_t k = static_cast<int32_t>(bf.find_bit(6));
                if (k == 0) {
                    if (r > 0) {
                        *rc = ZK_VR8_EARLY_END;
                        return;
                    }
                    goto done;
                }
                if (r <= 4 * k) {
                    if (r <= 4 * (k - 1)) goto too_many;
                    bf.copy_bytes(w, static_cast<size_t>(r));
                    r = 0;
                    goto done;
                }
                bf.copy_bytes(w, static_cast<size_t>(4 * k));
                w += 4 * k;
                r -= 4 * k;
            } else if (c5 == 1) { // 00001: long raw code
                const int32_t c = static_cast<int32_t>(get(6));
                if (c == 0 || 4 * c > r) goto too_many;
                bf.copy_bytes(w, static_cast<size_t>(4 * c));
                w += 4 * c;
                r -= 4 * c;
            } else if (c5 < 4) { // 0001x: 2-bit class, the fields index the group table
                if (r <= 0) goto too_many;
                const uint8_t *e = group + 4 * ((c5 & 1) << 7 | get(7));
                put4(e[0], e[1], e[2], e[3]);
            } else { // 001xx: 6-bit class
                if (r <= 0) goto too_many;
                const uint32_t f = (c5 & 3) << 10 | get(10), h = get(12);
                put4(f >> 6 << 2, (f & 63) << 2, h >> 6 << 2, (h & 63) << 2);
            }
            break;
        case 1: { // 01xxx: 4-bit class
            if (r <= 0) goto too_many;
            const uint32_t f = (c5 & 7) << 13 | get(13);
            put4(f >> 12 << 4, (f >> 8 & 15) << 4, (f >> 4 & 15) << 4, (f & 15) << 4);
            break;
        }
        case 2: { // 10xxx: remapped 5-bit class
            if (r <= 0) goto too_many;
            const uint32_t f = (c5 & 7) << 7 | get(7), h = get(10);
            put4(five[f >> 5], five[f & 31], five[h >> 5], five[h & 31]);
            break;
        }
        default: // 11...
            switch ((c5 >> 1) & 3) {
            case 0: { // 1100x: 5-bit class
                if (r <= 0) goto too_many;
                const uint32_t f = (c5 & 1) << 9 | get(9), h = get(10);
                put4(f >> 5 << 3, (f & 31) << 3, h >> 5 << 3, (h & 31) << 3);
                break;
            }
            case 1:
                if ((c5 & 1) == 0) { // 11010: run of 2 to 6 zero groups
                    const int32_t j = static_cast<int32_t>(bf.find_bit(5));
                    if (j == 0) {
                        *rc = ZK_VR8_BAD_ZERO_RUN;
                        return;
                    }
                    const int32_t z = 4 * (j + 1);
                    if (r <= z) {
                        if (r > 0) std::memset(w, 0, static_cast<size_t>(r));
                        r = 0;
                        goto done;
                    }
                    std::memset(w, 0, static_cast<size_t>(z));
                    w += z;
                    r -= z;
                } else { // 11011: one zero group
                    if (r <= 0) goto too_many;
                    put4(0, 0, 0, 0);
                }
                break;
            case 2: { // 1110x: 3-bit class
                if (r <= 0) goto too_many;
                const uint32_t f = (c5 & 1) << 11 | get(11);
                put4(f >> 9 << 5, (f >> 6 & 7) << 5, (f >> 3 & 7) << 5, (f & 7) << 5);
                break;
            }
            default: { // 1111x: 7-bit class
                if (r <= 0) goto too_many;
                const uint32_t f = (c5 & 1) << 13 | get(13), h = get(14);
                put4(f >> 7 << 1, (f & 127) << 1, h >> 7 << 1, (h & 127) << 1);
                break;
            }
            }
            break;
        }
    }
done:
    if (bf.bits_past_end() > kZeroTailBits || r < -3 || r > 0) goto too_many;
    {
        // Undo the chaining: value i + 1 turns the code of byte i into the
        // code of byte i + 1.
        // Eight values a step: their running xors come from shifts of one
        // word, with the code before them xored into every byte.
        static_assert(std::endian::native == std::endian::little, "value j of a step is byte j of x");
        const size_t len = static_cast<size_t>(n);
        uint8_t s = 0;
        size_t i = 0;
        for (; i + 8 <= len; i += 8) {
            uint64_t x;
            std::memcpy(&x, out + i, 8);
            x ^= x << 8;
            x ^= x << 16;
            x ^= x << 32;
            x ^= 0x0101010101010101u * s;
            for (int j = 0; j < 8; ++j) out[i + j] = decode[(x >> (8 * j)) & 0xFF];
            s = static_cast<uint8_t>(x >> 56);
        }
        for (; i < len; ++i) {
            s = static_cast<uint8_t>(s ^ out[i]);
            out[i] = decode[s];
        }
        if (out[len - 1] != check) *rc = ZK_VR8_BAD_CHECK;
        return;
    }
too_many: // a group code after all values were read, or bits past the tail
    *rc = ZK_VR8_BAD_COUNT;
}

} // extern "C"
