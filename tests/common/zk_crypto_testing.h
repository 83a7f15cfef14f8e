// Helpers of the crypto tests: run a check under both AES implementations,
// hex conversion and a deterministic byte source.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/zk_aes_impl.h"

namespace zk_test {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string &s)
{
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

inline std::string to_hex(const uint8_t *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Runs f(name) with the AES tables and, where the processor has them, with
// the AES instructions; restores the default choice afterwards.
template <class F> void for_each_aes_impl(F &&f)
{
    zk::aes::use_hardware(false);
    {
        SCOPED_TRACE("AES tables");
        f("tables");
    }
    if (zk::aes::hardware_available()) {
        zk::aes::use_hardware(true);
        SCOPED_TRACE("AES instructions");
        f("aes-ni");
    }
    zk::aes::use_hardware(true);
}

} // namespace zk_test

#include <cstdlib>
#include <memory>

#include "cmpmod.h"

namespace zk_test {

// A zero-filled CmpControl as the container allocates it.
struct ControlDeleter {
    void operator()(CmpControl *c) const
    {
        zk_wipe(&c->AesKeyArea, sizeof c->AesKeyArea);
        std::free(c);
    }
};
using Control = std::unique_ptr<CmpControl, ControlDeleter>;

inline Control make_control()
{
    auto *c = static_cast<CmpControl *>(std::calloc(1, sizeof(CmpControl)));
    if (c) c->Self = c;
    return Control(c);
}

// A control with the file part of `password` and the member part of `member`.
inline Control keyed_control(const std::string &password, int32_t member = 1)
{
    Control c = make_control();
    faesi(c.get(), reinterpret_cast<const uint8_t *>(password.data()),
          static_cast<int32_t>(password.size()));
    faesm(c.get(), member);
    return c;
}

inline uint32_t crc32_of(const void *p, size_t n)
{
    const uint32_t seed = 0xFFFFFFFFu;
    uint32_t r = 0;
    const int32_t len = static_cast<int32_t>(n);
    zrkcrc3(static_cast<const uint8_t *>(p), &len, &r, &seed);
    return r;
}

} // namespace zk_test
