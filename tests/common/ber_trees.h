// Test helpers: BER elements and random BER trees.
#ifndef ZARK_TESTS_COMMON_BER_TREES_H
#define ZARK_TESTS_COMMON_BER_TREES_H

#include <cstdint>
#include <random>
#include <vector>

namespace ber_test {

using Bytes = std::vector<uint8_t>;

// Identifier octets: class bits, constructed bit, tag number (high-tag
// form from 31 on).
inline Bytes identifier(uint8_t cls, bool constructed, uint32_t tag)
{
    const uint8_t first = static_cast<uint8_t>(cls | (constructed ? 0x20 : 0));
    if (tag < 31) return {static_cast<uint8_t>(first | tag)};
    Bytes groups;
    for (; tag > 0; tag >>= 7) groups.insert(groups.begin(), static_cast<uint8_t>(tag & 0x7F));
    Bytes out{static_cast<uint8_t>(first | 0x1F)};
    for (size_t i = 0; i < groups.size(); ++i)
        out.push_back(static_cast<uint8_t>(groups[i] | (i + 1 < groups.size() ? 0x80 : 0)));
    return out;
}

// Length octets: short form below 128 unless long is asked for; long form
// with extra leading zero octets when pad_zeros > 0.
inline Bytes length(uint64_t n, bool force_long = false, int pad_zeros = 0)
{
    if (n < 128 && !force_long) return {static_cast<uint8_t>(n)};
    Bytes octets;
    for (; n > 0; n >>= 8) octets.insert(octets.begin(), static_cast<uint8_t>(n & 0xFF));
    if (octets.empty()) octets.push_back(0);
    octets.insert(octets.begin(), static_cast<size_t>(pad_zeros), uint8_t{0});
    Bytes out{static_cast<uint8_t>(0x80 | octets.size())};
    out.insert(out.end(), octets.begin(), octets.end());
    return out;
}

inline Bytes element(const Bytes &id, const Bytes &contents, bool force_long = false)
{
    Bytes out = id;
    const Bytes len = length(contents.size(), force_long);
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

inline Bytes indefinite(const Bytes &id, const Bytes &contents)
{
    Bytes out = id;
    out.push_back(0x80);
    out.insert(out.end(), contents.begin(), contents.end());
    out.push_back(0x00);
    out.push_back(0x00);
    return out;
}

inline void append(Bytes &to, const Bytes &b) { to.insert(to.end(), b.begin(), b.end()); }

struct TreeOptions {
    bool indefinite = true;       // use the indefinite form
    int max_depth = 4;
    int max_primitive = 300;      // contents bytes of a primitive element
    int avoid_first = -1;         // a first identifier octet not to use at the top
    int fill = -1;                // contents byte value; -1 random
};

// One random element: nested constructed ones (definite or indefinite),
// high tags, short and long lengths. Universal tag 0 is never used.
inline Bytes random_element(std::mt19937 &rng, const TreeOptions &o, int depth = 0)
{
    static const uint8_t classes[] = {0x00, 0x40, 0x80, 0xC0};
    Bytes id;
    const bool constructed = depth < o.max_depth && rng() % 3 == 0;
    do {
        const uint8_t cls = classes[rng() % 4];
        uint32_t tag = rng() % 5 == 0 ? 31 + rng() % 100000 : 1 + rng() % 30;
        id = identifier(cls, constructed, tag);
    } while (depth == 0 && o.avoid_first >= 0 && id[0] == o.avoid_first);
    if (!constructed) {
        Bytes contents(rng() % (o.max_primitive + 1));
        for (auto &b : contents) b = static_cast<uint8_t>(o.fill >= 0 ? o.fill : rng());
        return element(id, contents, rng() % 4 == 0);
    }
    Bytes contents;
    for (int n = static_cast<int>(rng() % 5); n > 0; --n) append(contents, random_element(rng, o, depth + 1));
    if (o.indefinite && rng() % 3 == 0) return indefinite(id, contents);
    return element(id, contents, rng() % 4 == 0);
}

}  // namespace ber_test

#endif
