// zark - the fixed values of the mode-3 block envelope and of the section
// trailers.
//
// Every value here is part of the file format: writer and reader must use
// the same ones, and files written with them must stay readable. NEVER
// change a value; the golden envelopes in tests/container pin them.
//
// Choices:
// - Mixing rules are xors with values spread over 32 bits: an odd
//   multiplier (a bijection modulo 2^32) for the block counter, a rotation
//   by half a word, and the 16-bit prefix CRC c copied into both halves.
//   Every rule is its own inverse given the other inputs, so a reader that
//   wants the plain value (T[4..7], the tail region) undoes it by the same
//   xor.
// - The sampled CRC-32 (storchen) starts from the bytes "ZARK" and walks
//   four interleaved strided runs at a prime stride, so that every 8-byte
//   lane of the input (chain field, tail CRC, the adc length words) is hit
//   from the first positions on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zark::cmp::params {

// ---------------------------------------------------------------------------
// Envelope fields
// ---------------------------------------------------------------------------
// Host field P[12..15] = HostHash xor (v * kHostMultiplier), v the low 32
// bits of the block counter. Readers never check it.
inline constexpr uint32_t kHostMultiplier = 0x9E3779B1u; // 2^32 / golden ratio, odd

// Chain field P[18..21] = ChainValue xor rotl(v, kChainRotate) xor
// (c * kCrcSpread), before the chain encipherment. Readers never check its
// plain value.
inline constexpr unsigned kChainRotate = 16;
inline constexpr uint32_t kCrcSpread = 0x00010001u; // c in both 16-bit halves

// T[4..7] = storchen value xor (c * kCrcSpread).
// (kCrcSpread above.)

// Tail region: its byte i (i = 0, 1, only where the region has it) is
// xored with byte i of c, most significant first.
inline constexpr size_t kTailMixBytes = 2;
inline constexpr size_t kTailRegionBytes = 64; // the last min(D, 64) data bytes

constexpr uint32_t rotl32(uint32_t x, unsigned r) { return r == 0 ? x : (x << r) | (x >> (32 - r)); }

constexpr uint32_t host_field(uint32_t host_hash, uint32_t v) { return host_hash ^ (v * kHostMultiplier); }

constexpr uint32_t chain_field(uint32_t chain_value, uint32_t v, uint16_t c)
{
    return chain_value ^ rotl32(v, kChainRotate) ^ (uint32_t{c} * kCrcSpread);
}

constexpr uint32_t sample_mix(uint32_t s, uint16_t c) { return s ^ (uint32_t{c} * kCrcSpread); }

// ---------------------------------------------------------------------------
// storchen: register start, start offsets (taken in this order), stride.
// ---------------------------------------------------------------------------
inline constexpr uint32_t kSampleStart = 0x5A41524Bu; // "ZARK"
inline constexpr std::array<int32_t, 4> kSampleOffsets = {0, 4, 8, 45};
inline constexpr int32_t kSampleStride = 89;

// crc16_251 is a published sampling (not a choice): every 251st byte.
inline constexpr int32_t kCrc16Stride = 251;

// ---------------------------------------------------------------------------
// Envelope layout markers (the kind part of the trailer)
// ---------------------------------------------------------------------------
inline constexpr uint8_t kKind1Marker = 0x0A; // T[10], SecurityKind 1
inline constexpr uint8_t kAesMarker = 0x21;   // T[10], AES
inline constexpr uint8_t kAesTagMarker = 0x17; // T[15], AES
inline constexpr std::array<uint8_t, 4> kMagic = {'Z', 'A', 'R', 'K'};

// ---------------------------------------------------------------------------
// Constraints
// ---------------------------------------------------------------------------
static_assert(kHostMultiplier % 2 == 1, "the counter mixing must be a bijection");
static_assert(kChainRotate > 0 && kChainRotate < 32);
static_assert((kCrcSpread & 0xFFFFu) == 1 && (kCrcSpread >> 16) == 1, "c lands in both halves");
static_assert(sample_mix(sample_mix(0x12345678u, 0xBEEF), 0xBEEF) == 0x12345678u, "T[4..7] mixing undoes itself");
static_assert(kSampleStride > 1 && kSampleStride != kCrc16Stride, "the two samplings differ");
static_assert([] {
    for (size_t i = 0; i < kSampleOffsets.size(); ++i) {
        if (kSampleOffsets[i] < 0 || kSampleOffsets[i] >= kSampleStride) return false;
        for (size_t j = 0; j < i; ++j)
            if (kSampleOffsets[j] == kSampleOffsets[i]) return false;
    }
    return true;
}(), "start offsets are distinct positions of the first stride");
static_assert([] {
    // The smallest storchen input (an empty block: P[18..25]) reaches the
    // chain field and the tail CRC.
    return kSampleOffsets[0] + 2 <= 8 && kSampleOffsets[1] + 2 <= 8 && kSampleOffsets[1] >= 4;
}());
static_assert(kTailMixBytes == 2 && kTailRegionBytes == 64);

} // namespace zark::cmp::params
