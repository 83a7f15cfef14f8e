// zark - the physical record checksum of the binary encoding.
//
// A 16-bit register starts at 0xAAAA; every byte pair of the record but
// its last two bytes is xor-ed in (first byte high) and the register is
// rotated left by one. An odd last byte is paired with 0xAA. The result
// belongs big-endian into the record's last two bytes.
//
// The steps are linear over xor: after m words w_0 .. w_m-1 the register is
// rotl(0xAAAA, m) ^ xor_i rotl(w_i, m - i), and a 16-bit rotation repeats
// every 16 steps. So the words are xor-ed into 16 lanes by their index
// modulo 16 (32 bytes at a time), and each lane is rotated once at the end.
#include <bit>
#include <cstring>

#include "cmpmod.h"

namespace {

constexpr uint16_t kStart = 0xAAAA;
constexpr uint8_t kPad = 0xAA;

} // namespace

extern "C" void checksum(const uint8_t *record, const int32_t *length, uint16_t *result)
{
    const int32_t n = *length - 2; // the bytes covered
    if (n <= 0) {
        *result = kStart;
        return;
    }
    const auto bytes = static_cast<std::size_t>(n);
    const std::size_t words = (bytes + 1) / 2;

    // Lanes: 32 bytes, word j of a chunk at bytes 2j, 2j + 1.
    uint64_t acc[4] = {0, 0, 0, 0};
    std::size_t at = 0;
    for (; at + 32 <= bytes; at += 32) {
        uint64_t v[4];
        std::memcpy(v, record + at, 32);
        acc[0] ^= v[0];
        acc[1] ^= v[1];
        acc[2] ^= v[2];
        acc[3] ^= v[3];
    }
    uint8_t lane[32];
    std::memcpy(lane, acc, 32);
    for (std::size_t i = 0; at + i < bytes; ++i) lane[i] ^= record[at + i];
    if (bytes % 2 != 0) lane[(bytes - at)] ^= kPad; // the odd byte's partner

    const unsigned m = static_cast<unsigned>(words % 16);
    uint16_t reg = std::rotl(kStart, static_cast<int>(m));
    for (unsigned j = 0; j < 16; ++j) {
        const auto w = static_cast<uint16_t>(lane[2 * j] << 8 | lane[2 * j + 1]);
        reg ^= std::rotl(w, static_cast<int>((m + 16 - j) % 16));
    }
    *result = reg;
}
