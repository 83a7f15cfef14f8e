// zark - the physical record checksum of the binary encoding.
//
// A 16-bit register starts at 0xAAAA; every byte pair of the record but
// its last two bytes is xor-ed in (first byte high) and the register is
// rotated left by one. An odd last byte is paired with 0xAA. The result
// belongs big-endian into the record's last two bytes.
#include <bit>

#include "cmpmod.h"

extern "C" void checksum(const uint8_t *record, const int32_t *length, uint16_t *result)
{
    uint16_t reg = 0xAAAA;
    const int32_t n = *length - 2;
    int32_t i = 0;
    for (; i + 1 < n; i += 2) {
        reg = static_cast<uint16_t>(reg ^ (record[i] << 8 | record[i + 1]));
        reg = std::rotl(reg, 1);
    }
    if (i < n) {
        reg = static_cast<uint16_t>(reg ^ (record[i] << 8 | 0xAA));
        reg = std::rotl(reg, 1);
    }
    *result = reg;
}
