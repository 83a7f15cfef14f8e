// zark - CRC register primitives shared by the crypto modules.
//
// Each works on the raw register (no start value, no final xor): the
// exported zk_cr_pw routines and the ciphers add those themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk::crc {

// CRC-32 (reflected 0xEDB88320) register after the bytes.
uint32_t crc32_update(uint32_t reg, const uint8_t *p, size_t n);
// Autokey modes: the key byte of each position is bits 8..15 of the
// register before the plain byte enters it.
uint32_t crc32_encipher(uint32_t reg, uint8_t *p, size_t n);
uint32_t crc32_decipher(uint32_t reg, uint8_t *p, size_t n);
uint32_t crc32_verify(uint32_t reg, const uint8_t *p, size_t n);

// CRC-16/X-25 register (reflected 0x1021, 16 bits) after the bytes.
uint32_t crc16_update(uint32_t reg, const uint8_t *p, size_t n);
uint32_t crc16_encipher(uint32_t reg, uint8_t *p, size_t n);
uint32_t crc16_decipher(uint32_t reg, uint8_t *p, size_t n);
uint32_t crc16_verify(uint32_t reg, const uint8_t *p, size_t n);

// Portable forms of the CRC-32 routines, for tests that compare paths.
uint32_t crc32_update_portable(uint32_t reg, const uint8_t *p, size_t n);
uint32_t crc32_update_bytewise(uint32_t reg, const uint8_t *p, size_t n);

} // namespace zk::crc
