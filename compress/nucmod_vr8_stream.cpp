// vr8 coded byte stream: every byte is replaced by its vr8 code, the codes
// are XOR-chained, and the resulting values go in groups of four under a
// group code that says how many bits the group's values need.
#include <array>
#include <cstring>

#include "compress/bitfkt_inline.h"
#include "nucmod_vr8.h"

namespace zark::nuc {
namespace {

namespace bits = zark::bits;

constexpr int kRemapOffset = 256;    // encoder area: bit remap table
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

// Value width of each class, for the shortening of the last group.
constexpr unsigned kWidth[] = {0, 8, 7, 6, 5, 5, 4, 3, 2};

inline void put_zero_run(BitFile *bf, unsigned k)
{
    bits::put(bf, (13u << k) + 1, k + 4);
}

} // namespace
} // namespace zark::nuc

extern "C" {

void zarkflc(const uint8_t *tables, uint8_t *data, int32_t n, uint8_t *out, uint16_t *codedlen)
{
    using namespace zark::nuc;
    if (n < 1) {
        *codedlen = 0;
        return;
    }
    const uint8_t *code = tables;
    const uint8_t *remap = tables + kRemapOffset;
    const size_t len = static_cast<size_t>(n);

    BitFile bf;
    bf.ptr.out = out;
    bf.count = 0;
    bf.pending = 0;
    const uint8_t first = code[data[0]];
    bits::put(&bf, (uint32_t{first} << 8) | data[len - 1], 19); // 000, c0, check byte

    uint8_t prev = first;
    for (size_t i = 1; i < len; ++i) {
        const uint8_t c = code[data[i]];
        data[i - 1] = static_cast<uint8_t>(prev ^ c);
        prev = c;
    }
    data[len - 1] = prev;
    std::memset(data + len, 0, 4);

    const size_t groups = (len + 2) / 4;
    const unsigned fillers = static_cast<unsigned>((4 - ((len - 1) % 4)) % 4);
    unsigned last_width = 0;
    size_t g = 0;
    while (g < groups) {
        const uint8_t *v = data + 4 * g;
        const unsigned cls = kClassOf[v[0] | v[1] | v[2] | v[3]];
        switch (cls) {
        case kZero: {
            size_t k = 1;
            while (g + k < groups && (data[4 * (g + k)] | data[4 * (g + k) + 1] |
                                      data[4 * (g + k) + 2] | data[4 * (g + k) + 3]) == 0)
                ++k;
            g += k;
            for (; k > 6; k -= 6) put_zero_run(&bf, 6);
            put_zero_run(&bf, static_cast<unsigned>(k));
            last_width = 0;
            continue;
        }
        case kRaw: {
            size_t k = 1;
            while (k < 6 && g + k < groups &&
                   ((data[4 * (g + k)] | data[4 * (g + k) + 1] | data[4 * (g + k) + 2] |
                     data[4 * (g + k) + 3]) & 1))
                ++k;
            bits::put(&bf, 1, static_cast<unsigned>(k) + 5);
            bits::put_bytes(&bf, v, 4 * k);
            g += k;
            last_width = 8;
            continue;
        }
        case k7:
            bits::put(&bf, (0xFu << 14) | (uint32_t{v[0]} >> 1 << 7) | (v[1] >> 1), 18);
            bits::put(&bf, (uint32_t{v[2]} >> 1 << 7) | (v[3] >> 1), 14);
            break;
        case k6:
            bits::put(&bf, (1u << 24) | (uint32_t{v[0]} >> 2 << 18) | (uint32_t{v[1]} >> 2 << 12) |
                               (uint32_t{v[2]} >> 2 << 6) | (v[3] >> 2),
                      27);
            break;
        case k5Remap:
            bits::put(&bf, (2u << 20) | (uint32_t{remap[v[0]]} >> 3 << 15) |
                               (uint32_t{remap[v[1]]} >> 3 << 10) |
                               (uint32_t{remap[v[2]]} >> 3 << 5) | (remap[v[3]] >> 3),
                      22);
            break;
        case k5:
            bits::put(&bf, (0xCu << 20) | (uint32_t{v[0]} >> 3 << 15) | (uint32_t{v[1]} >> 3 << 10) |
                               (uint32_t{v[2]} >> 3 << 5) | (v[3] >> 3),
                      24);
            break;
        case k4:
            bits::put(&bf, (1u << 16) | (uint32_t{v[0]} >> 4 << 12) | (uint32_t{v[1]} >> 4 << 8) |
                               (uint32_t{v[2]} >> 4 << 4) | (v[3] >> 4),
                      18);
            break;
        case k3:
            bits::put(&bf, (0xEu << 12) | (uint32_t{v[0]} >> 5 << 9) | (uint32_t{v[1]} >> 5 << 6) |
                               (uint32_t{v[2]} >> 5 << 3) | (v[3] >> 5),
                      16);
            break;
        default: // k2
            bits::put(&bf, (1u << 8) | (uint32_t{v[0]} >> 6 << 6) | (uint32_t{v[1]} >> 6 << 4) |
                               (uint32_t{v[2]} >> 6 << 2) | (v[3] >> 6),
                      12);
            break;
        }
        last_width = kWidth[cls];
        ++g;
    }
    int32_t pad = 0;
    const uint8_t *stop = bits::close_output(&bf, &pad);
    size_t stored = static_cast<size_t>(stop - out);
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

    BitFile bf;
    bits::init_input(&bf, coded, coded + codedlen);
    auto get = [&bf](unsigned k) { return bits::get(&bf, k); };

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

    for (;;) {
        if (bits::bits_past_end(&bf) > kZeroTailBits) {
            *rc = ZK_VR8_BAD_COUNT;
            return;
        }
        if (get(1) == 0) {
            if (get(1) == 0) {
                if (get(1) == 0) {
                    if (get(1) == 0) {
                        if (get(1) == 0) { // 00000: raw groups or the end code
                            const int32_t k = bits::find_bit(&bf, 6);
                            if (k == 0) {
                                if (r > 0) {
                                    *rc = ZK_VR8_EARLY_END;
                                    return;
                                }
                                break;
                            }
                            if (r <= 4 * k) {
                                if (r <= 4 * (k - 1)) {
                                    *rc = ZK_VR8_BAD_COUNT;
                                    return;
                                }
                                bits::copy_bytes(&bf, w, static_cast<size_t>(r));
                                r = 0;
                                break;
                            }
                            bits::copy_bytes(&bf, w, static_cast<size_t>(4 * k));
                            w += 4 * k;
                            r -= 4 * k;
                        } else { // 00001: long raw code
                            const int32_t c = static_cast<int32_t>(get(6));
                            if (c == 0 || 4 * c > r) {
                                *rc = ZK_VR8_BAD_COUNT;
                                return;
                            }
                            bits::copy_bytes(&bf, w, static_cast<size_t>(4 * c));
                            w += 4 * c;
                            r -= 4 * c;
                        }
                        continue;
                    }
                    // 0001: 2-bit class, the four fields index the group table
                    if (r <= 0) goto too_many;
                    const uint8_t *e = group + 4 * get(8);
                    put4(e[0], e[1], e[2], e[3]);
                    continue;
                }
                // 001: 6-bit class
                if (r <= 0) goto too_many;
                const uint32_t f = get(12), h = get(12);
                put4(f >> 6 << 2, (f & 63) << 2, h >> 6 << 2, (h & 63) << 2);
                continue;
            }
            // 01: 4-bit class
            if (r <= 0) goto too_many;
            const uint32_t f = get(16);
            put4(f >> 12 << 4, (f >> 8 & 15) << 4, (f >> 4 & 15) << 4, (f & 15) << 4);
            continue;
        }
        if (get(1) == 0) { // 10: remapped 5-bit class
            if (r <= 0) goto too_many;
            const uint32_t f = get(10), h = get(10);
            put4(five[f >> 5], five[f & 31], five[h >> 5], five[h & 31]);
            continue;
        }
        switch (get(2)) {
        case 0: { // 1100: 5-bit class
            if (r <= 0) goto too_many;
            const uint32_t f = get(10), h = get(10);
            put4(f >> 5 << 3, (f & 31) << 3, h >> 5 << 3, (h & 31) << 3);
            continue;
        }
        case 2: { // 1110: 3-bit class
            if (r <= 0) goto too_many;
            const uint32_t f = get(12);
            put4(f >> 9 << 5, (f >> 6 & 7) << 5, (f >> 3 & 7) << 5, (f & 7) << 5);
            continue;
        }
        case 3: { // 1111: 7-bit class
            if (r <= 0) goto too_many;
            const uint32_t f = get(14), h = get(14);
            put4(f >> 7 << 1, (f & 127) << 1, h >> 7 << 1, (h & 127) << 1);
            continue;
        }
        default:
            if (get(1) == 0) { // 11010: run of 2 to 6 zero groups
                const int32_t j = bits::find_bit(&bf, 5);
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
                continue;
            }
            // 11011: one zero group
            if (r <= 0) goto too_many;
            put4(0, 0, 0, 0);
            continue;
        }
    }
done:
    if (bits::bits_past_end(&bf) > kZeroTailBits || r < -3 || r > 0) goto too_many;
    {
        // Undo the chaining: value i + 1 turns the code of byte i into the
        // code of byte i + 1.
        const size_t len = static_cast<size_t>(n);
        uint8_t s = out[0];
        for (size_t i = 0; i + 1 < len; ++i) {
            out[i] = decode[s];
            s = static_cast<uint8_t>(s ^ out[i + 1]);
        }
        out[len - 1] = decode[s];
        if (out[len - 1] != check) *rc = ZK_VR8_BAD_CHECK;
        return;
    }
too_many: // a group code after all values were read, or bits past the tail
    *rc = ZK_VR8_BAD_COUNT;
}

} // extern "C"
