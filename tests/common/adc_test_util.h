// Helpers for the adc tests: an open AdcState, section coding and decoding,
// a bit-string builder for hand-made streams, and data generators.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nucmod_adc.h"

namespace adctest {

using Bytes = std::vector<uint8_t>;

// Each int keeps only its low eight bits, so 0x1FF becomes 0xFF and -1 becomes 0xFF as well.
inline Bytes bytes(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

inline Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// An open adc handle for the lifetime of the object.
struct Handle {
    // Filled by nucopn_adc. It stays null when the open fails, so the destructor then skips
    // nuccls_adc.
    void *slot = nullptr;
    explicit Handle(int32_t flags = 0)
    {
        // The flags go in as given and the third argument is the charset, fixed at 1 here. A
        // failed open is recorded as a non-fatal test failure, and the object is still built.
        EXPECT_EQ(nucopn_adc(&slot, flags, 1), 0);
    }
    ~Handle()
    {
        if (slot) nuccls_adc(&slot);
    }
    AdcState *state() const { return static_cast<AdcState *>(slot); }
    // Copying is removed because two copies would both close the same slot.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

// zrkadcc over in: the reported length's bytes. A result as long as the
// input may be a stream or a give-up; callers that store sections treat
// both as raw.
inline Bytes code(Handle &h, const Bytes &in, unsigned cap = 0)
{
    // The default room is twice the input plus 64 bytes, so 100 input bytes get 264. A nonzero cap
    // lets a test force a smaller output area.
    Bytes out(cap ? cap : in.size() * 2 + 64);
    unsigned n = static_cast<unsigned>(in.size());
    unsigned len = static_cast<unsigned>(out.size());
    // The return value of zrkadcc is not checked. len goes in as the room and comes back as the
    // written length, which the resize below keeps.
    zrkadcc(&h.slot, in.data(), &n, out.data(), &len);
    out.resize(len);
    return out;
}

// The four byte planes of the lengths, as a length section holds them
// before coding: bits 24-31 of every length, then 16-23, 8-15, 0-7.
inline Bytes length_planes(const std::vector<int32_t> &lens)
{
    // Example: lengths {0x01020304, 5} give planes 01 00, 02 00, 03 00, 04 05. A negative length
    // is cast to uint32_t first, so -1 puts 0xFF in all four planes.
    const size_t n = lens.size();
    Bytes planes(4 * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 4; ++k)
            planes[k * n + i] = static_cast<uint8_t>(static_cast<uint32_t>(lens[i]) >> (24 - 8 * k));
    return planes;
}

struct Decoded {
    // It starts at -99, so a call that never writes rc is told apart from success.
    int rc = -99;
    Bytes out;
    unsigned used = 0;
};

inline Decoded decode(Handle &h, const Bytes &in, unsigned cap = ZK_ADC_DATA_BYTES)
{
    Decoded d;
    // A cap of 0 still allocates one byte so that data() points somewhere, while len stays 0.
    d.out.assign(cap ? cap : 1, 0);
    unsigned n = static_cast<unsigned>(in.size());
    unsigned len = cap;
    zrkadcd(&h.slot, &d.rc, in.data(), &n, d.out.data(), &len);
    // On any nonzero rc the output keeps its full cap size and its contents are not trimmed.
    if (d.rc == 0) d.out.resize(len);
    // Whatever zrkadcd leaves in the input count.
    d.used = n;
    return d;
}

// Bits written most significant first: add("0101") or add(value, width).
struct BitString {
    std::vector<int> bits;
    BitString &add(const std::string &s)
    {
        // Characters other than '0' and '1' are skipped, so spaces can group bits, as in add("0101
        // 1100").
        for (char c : s)
            if (c == '0' || c == '1') bits.push_back(c - '0');
        return *this;
    }
    BitString &add(uint32_t v, int width)
    {
        // Only the low width bits of v are taken, highest first, so add(5, 4) appends 0,1,0,1 and
        // higher bits are dropped.
        for (int i = width - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
        return *this;
    }
    Bytes bytes() const
    {
        // The last byte is padded with zero bits. Ten bits make two bytes, with the last six bits
        // zero.
        Bytes b((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return b;
    }
};

// Sets or clears the two back-end switches for the lifetime of the object.
struct Env {
    // A null value removes the variable instead of setting it.
    Env(const char *zedc, const char *fast)
    {
        set("ZK_ZEDC_SUPPORT", zedc);
        set("ZK_FAST_SUPPORT", fast);
    }
    ~Env()
    {
        // Both variables are removed on destruction, whatever they held before the object was
        // made.
        unsetenv("ZK_ZEDC_SUPPORT");
        unsetenv("ZK_FAST_SUPPORT");
    }
    static void set(const char *name, const char *v)
    {
        if (v) setenv(name, v, 1);
        else unsetenv(name);
    }
};

enum class Kind { Text, Fixed, Binary, Periodic, Random, Runs, Sparse };

inline const char *kind_name(Kind k)
{
    switch (k) {
    case Kind::Text: return "text";
    case Kind::Fixed: return "fixed";
    case Kind::Binary: return "binary";
    case Kind::Periodic: return "periodic";
    case Kind::Random: return "random";
    case Kind::Runs: return "runs";
    case Kind::Sparse: return "sparse";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// n bytes of the given kind, deterministic in seed.
inline Bytes make_data(Kind kind, size_t n, uint32_t seed)
{
    // A fixed seed makes the engine, and so every kind's bytes, repeat exactly.
    std::mt19937 g(seed);
    // Yields a value in [0, m) and needs m > 0.
    auto below = [&g](uint32_t m) { return static_cast<uint32_t>(g() % m); };
    Bytes b;
    // Every generator may push past n by up to one word, record, unit or run, and the resize at
    // the end cuts it back.
    b.reserve(n + 128);
    static const char *words[] = {"the ", "record ", "block ", "of ", "and ", "file ",
                                  "compressed ", "data ", "in ", "a ", "with ", "each ",
                                  "column ", "row ", "bytes ", "that ", "length\n", "value, "};
    switch (kind) {
    case Kind::Text:
        while (b.size() < n) {
            const char *w = words[below(18)];
            while (*w) b.push_back(static_cast<uint8_t>(*w++));
        }
        break;
    case Kind::Fixed: {
        // One width, from 20 to 119, serves the whole call. Each formatted line of 38 characters
        // is cut to that width or padded with spaces.
        const uint32_t width = 20 + below(100);
        while (b.size() < n) {
            char line[256];
            std::snprintf(line, sizeof line, "%-10s%08u%-12s%06u  ", below(3) ? "MUELLER" : "SCHMIDT",
                          below(100000), below(2) ? "BERLIN" : "HAMBURG", below(1000));
            for (uint32_t i = 0; i < width; ++i)
                b.push_back(static_cast<uint8_t>(i < std::strlen(line) ? line[i] : ' '));
        }
        break;
    }
    case Kind::Binary:
        while (b.size() < n) {
            // This builds 16-byte records: v in little-endian order, four zero bytes, w below 2^20
            // (so its top byte is zero), and four bytes from 0 to 3.
            const uint32_t v = below(1000), w = below(1u << 20);
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
            for (int i = 0; i < 4; ++i) b.push_back(0);
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(below(4)));
        }
        break;
    case Kind::Periodic: {
        // A period with disturbed bytes and changing periods.
        while (b.size() < n) {
            // Three times in four the period is 2 to 31; otherwise it is 2 to 701. The inner
            // below(4) chooses between them.
            const uint32_t period = 2 + below(below(4) ? 30 : 700);
            Bytes unit(period);
            // Unit bytes are 'a' to 'f' three times in four; otherwise they are any byte.
            for (auto &x : unit) x = static_cast<uint8_t>(below(4) ? 'a' + below(6) : below(256));
            const uint32_t reps = 2 + below(40);
            for (uint32_t r = 0; r < reps && b.size() < n; ++r)
                for (uint32_t i = 0; i < period && b.size() < n; ++i) {
                    uint8_t x = unit[i];
                    // Each copied byte has a 1-in-64 chance of each disturbance (plus one, new low
                    // nibble, random byte). In 61 of 64 cases it stays as it is.
                    const uint32_t dice = below(64);
                    if (dice == 0) x = static_cast<uint8_t>(x + 1);
                    else if (dice == 1) x = static_cast<uint8_t>((x & 0xF0) | below(16));
                    else if (dice == 2) x = static_cast<uint8_t>(below(256));
                    b.push_back(x);
                }
        }
        break;
    }
    case Kind::Random:
        while (b.size() < n) b.push_back(static_cast<uint8_t>(g()));
        break;
    case Kind::Runs:
        while (b.size() < n) {
            // The byte is 'x', 'y' or 'z' two times in three, else any byte. The run length is 1
            // to 8 four times in five, else 1 to 300.
            const uint8_t x = static_cast<uint8_t>(below(3) ? 'x' + below(3) : below(256));
            const uint32_t len = 1 + below(below(5) ? 8 : 300);
            for (uint32_t i = 0; i < len; ++i) b.push_back(x);
        }
        break;
    case Kind::Sparse:
        while (b.size() < n) b.push_back(below(16) ? 0 : static_cast<uint8_t>(below(256)));
        break;
    }
    b.resize(n);
    return b;
}

} // namespace adctest
