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
