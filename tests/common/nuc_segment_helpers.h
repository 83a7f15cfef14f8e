// Helpers for tests of the cx7 and vr8 segment coders: table areas built by
// the module's own builders, bit strings, and buffers whose ends the
// address sanitizer guards.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/nucmod_tables.h"
#include "nuc_test_util.h"
#include "nucmod.h"
#include "zarktypes.h"

namespace zt {

using nuctest::Bytes;
using nuctest::concat;
using nuctest::text;

// Holds one encoder and one decoder table area, both zeroed so that any bytes a builder leaves
// unwritten stay zero.
struct Areas {
    uint8_t enc[ZK_NUC_ENCODER_TABLE_BYTES] = {};
    uint8_t dec[ZK_NUC_DECODER_TABLE_BYTES] = {};
};

// Fills both areas of a fresh Areas with the vr8 builders for the given charset and returns it by
// value, so each call gives the test its own tables.
inline Areas vr8_areas(int32_t charset)
{
    Areas a;
    zark::nuc::build_vr8_encoder_tables(charset, a.enc);
    zark::nuc::build_vr8_decoder_tables(charset, a.dec);
    return a;
}

inline Areas cx7_areas(int32_t charset)
{
    Areas a;
    zark::nuc::build_cx7_encoder_tables(charset, a.enc);
    zark::nuc::build_cx7_decoder_tables(charset, a.dec);
    return a;
}

// "0110 1" -> bytes, most significant bit first, last byte padded with 0.
inline Bytes from_bits(const std::string &s)
{
    // Any character other than '0' and '1' is skipped, so spaces may group the bits; "0110 1"
    // gives the single byte 0x68, and an empty string gives no bytes.
    Bytes out;
    int n = 0;
    for (char c : s) {
        if (c != '0' && c != '1') continue;
        // A new zero byte is started at every eighth bit, which leaves the unused low bits of the
        // last byte at 0.
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// A heap copy of exactly these bytes, so that any access behind them is
// caught by the address sanitizer.
struct Exact {
    std::unique_ptr<uint8_t[]> mem;
    size_t size;
    // An empty input still allocates one byte so that get() is not null, while size stays 0.
    explicit Exact(const Bytes &b) : mem(new uint8_t[b.empty() ? 1 : b.size()]), size(b.size())
    {
        if (!b.empty()) std::memcpy(mem.get(), b.data(), b.size());
    }
    // The fill value 0xEE makes bytes that a coder never wrote easy to spot.
    explicit Exact(size_t n, uint8_t fill = 0xEE) : mem(new uint8_t[n ? n : 1]), size(n)
    {
        std::memset(mem.get(), fill, n ? n : 1);
    }
    uint8_t *get() { return mem.get(); }
    // Copies the first n bytes; n must not exceed size.
    Bytes bytes(size_t n) const { return Bytes(mem.get(), mem.get() + n); }
};

// Chunk generators: each gives a different mix of runs and literals.
enum class Shape { Random, Text, Runs, Blanks, Pairs, FewSymbols, Alternating };
constexpr Shape kShapes[] = {Shape::Random, Shape::Text,       Shape::Runs,       Shape::Blanks,
                             Shape::Pairs,  Shape::FewSymbols, Shape::Alternating};

inline Bytes make_chunk(std::mt19937 &rng, size_t n, Shape shape)
{
    Bytes b;
    b.reserve(n);
    // Draws a value in 0..k-1 from the shared generator.
    auto u = [&](uint32_t k) { return static_cast<uint32_t>(rng() % k); };
    static const char *const words[] = {"MUELLER ", "record ",  "12000 ", "the ",  "   ",
                                        "0000",     "BERLIN  ", "data, ", "Zark ", "x"};
    // Only Random, Blanks and FewSymbols push a single byte per pass; the other cases stop at n
    // themselves, so the chunk always ends at exactly n bytes.
    while (b.size() < n) {
        switch (shape) {
        case Shape::Random: b.push_back(static_cast<uint8_t>(rng())); break;
        case Shape::Text: {
            const char *w = words[u(10)];
            for (const char *c = w; *c && b.size() < n; ++c) b.push_back(static_cast<uint8_t>(*c));
            break;
        }
        case Shape::Runs: {
            // One run in four uses a random byte, the others 0x00, 0x20 or 0x40; one length in
            // eight is drawn from 1..300, the rest from 1..40.
            uint8_t v = static_cast<uint8_t>(u(4) == 0 ? rng() : u(3) * 0x20);
            size_t len = 1 + u(u(8) == 0 ? 300 : 40);
            for (size_t i = 0; i < len && b.size() < n; ++i) b.push_back(v);
            break;
        }
        case Shape::Blanks: b.push_back(u(5) == 0 ? static_cast<uint8_t>('A' + u(26)) : ' '); break;
        case Shape::Pairs: {
            uint8_t v = static_cast<uint8_t>(rng());
            for (int i = 0; i < 2 && b.size() < n; ++i) b.push_back(v);
            break;
        }
        case Shape::FewSymbols: b.push_back(static_cast<uint8_t>(u(3))); break;
        case Shape::Alternating: {
            // The group starts with its position mod 251, then three copies of the next value;
            // from an empty chunk this gives 00 01 01 01 04 05 05 05.
            uint8_t a = static_cast<uint8_t>(b.size() % 251), r = static_cast<uint8_t>(a + 1);
            b.push_back(a);
            for (int i = 0; i < 3 && b.size() < n; ++i) b.push_back(r);
            break;
        }
        }
    }
    return b;
}

} // namespace zt
