// zark - internals shared by the AES modules: byte helpers, the two AES
// implementations (tables, AES-NI) and the block cipher's stream engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/zk_bytes.h"
#include "zk_aes.h"
#include "zk_cr_pw.h"

namespace zk::aes {

using Block = std::array<uint8_t, 16>;

// ---- implementation choice ----
bool hardware_available();
// Switches between the AES instructions (when available) and the tables;
// tests and the bench compare both. Results are identical.
void use_hardware(bool on);
bool hardware_enabled();

// ---- byte helpers ----
using zk::be32;
using zk::differs;
using zk::put_be32;
inline void xor_into(uint8_t *dst, const uint8_t *src, size_t n)
{
    for (size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}
inline Block xor16(const uint8_t *a, const uint8_t *b)
{
    Block r;
    for (size_t i = 0; i < 16; ++i) r[i] = a[i] ^ b[i];
    return r;
}
inline Block load16(const uint8_t *p)
{
    Block r;
    std::memcpy(r.data(), p, 16);
    return r;
}

// ---- portable implementation (the round tables) ----
void expand_tables(const uint8_t *key, AesSchedule *schedule);
void encrypt_tables(const AesSchedule *schedule, const uint8_t *in, uint8_t *out);
void passphrase_tables(uint8_t *buffer);
void encrypt2_tables(const AesSchedule *ka, const uint8_t *ina, uint8_t *outa,
                     const AesSchedule *kb, const uint8_t *inb, uint8_t *outb);

// ---- AES-NI implementation (only called when hardware_available()) ----
void expand_hw(const uint8_t *key, AesSchedule *schedule);
void encrypt_hw(const AesSchedule *schedule, const uint8_t *in, uint8_t *out);
void passphrase_hw(uint8_t *buffer);

// ---- helpers of the key hierarchy, block cipher and tags ----
// AES_K(x) and sched(x).
inline Block enc(const AesSchedule &k, const Block &x)
{
    Block r;
    aesenc(&k, x.data(), r.data());
    return r;
}
inline AesSchedule sched(const Block &key)
{
    AesSchedule s;
    aessch(key.data(), &s);
    return s;
}

// A PassPhrase run on an 80-byte input held in a 96-byte buffer.
struct Run {
    std::array<uint8_t, ZK_PASSPHRASE_BYTES> buf{};
    void run() { PassPhrase(buf.data()); }
    uint8_t *block(size_t i) { return buf.data() + 16 * i; }
    Block result(size_t i) const { return load16(buf.data() + 16 * i); }
    Block residue() const { return load16(buf.data() + 80); }
    // The split layout of five values: S0[0..7], S1, S2, S3, S4, S0[8..15].
    void split(const Block &s0, const Block &s1, const Block &s2, const Block &s3, const Block &s4)
    {
        std::memcpy(buf.data(), s0.data(), 8);
        std::memcpy(buf.data() + 8, s1.data(), 16);
        std::memcpy(buf.data() + 24, s2.data(), 16);
        std::memcpy(buf.data() + 40, s3.data(), 16);
        std::memcpy(buf.data() + 56, s4.data(), 16);
        std::memcpy(buf.data() + 72, s0.data() + 8, 8);
    }
    ~Run();
};

// Result block 4 of a run over the split layout of five values.
Block run4(const Block &s0, const Block &s1, const Block &s2, const Block &s3, const Block &s4);

// Wipes a value that held key material.
template <class T> void wipe(T &v) { zk_wipe(&v, sizeof v); }

// ---- stream engine of the block cipher ----
struct Stream {
    Block K{}, M{}, F{};
    uint8_t H[8]{};
    uint8_t W[64]{};
    alignas(16) uint8_t TA[256]{};
    alignas(16) uint8_t TM[256]{};
};

// Enciphers (encipher true) or deciphers `blocks` whole 16-byte blocks of
// data with the table slots 0, 1, ... (blocks <= 16).
void stream_tables(Stream &s, const AesSchedule &kb, const AesSchedule &kc, uint8_t *data,
                   size_t blocks, bool encipher);
void stream_hw(Stream &s, const AesSchedule &kb, const AesSchedule &kc, uint8_t *data,
               size_t blocks, bool encipher);

// ---- byte shuffles: portable forms and SSSE3 forms (same bytes) ----
bool vector_available();
void wrap_portable(uint8_t *block);
void wrap_vector(uint8_t *block);
// The whitening's word rotations (left: whitening, right: undoing it).
void rotate_words_portable(uint8_t *data, uint32_t n, bool left);
void rotate_words_vector(uint8_t *data, uint32_t n, bool left);
// The per-chunk regeneration of TA and TM.
void regenerate_tables(Stream &s);
void regenerate_vector(Stream &s);

} // namespace zk::aes
