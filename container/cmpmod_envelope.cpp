// zark - the mode-3 block envelope and its two sampled checksums (module
// cmpmod). Interface and codes: cmpmod_envelope.h; fixed values:
// cmpmod_params.h.
#include "container/cmpmod_envelope.h"

#include <algorithm>
#include <cstring>

#include "container/cmpmod_params.h"
#include "crypto/zk_bytes.h"

namespace zark::cmp {
namespace {

namespace fp = params;

constexpr uint32_t kSeed32 = 0xFFFFFFFFu;

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

void put_be24(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

uint16_t crc16(const uint8_t *p, int32_t n)
{
    ZkCrc16 r = 0;
    zarkcrc(p, &n, &r);
    return r;
}

// The tail region's first bytes (at most two, never outside the region)
// xored with c, most significant byte first.
void mix_tail(uint8_t *region, int32_t size, uint16_t c)
{
    const uint8_t cb[fp::kTailMixBytes] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    const int32_t n = std::min<int32_t>(size, static_cast<int32_t>(fp::kTailMixBytes));
    for (int32_t i = 0; i < n; ++i) region[i] ^= cb[i];
}

int32_t tail_size(int32_t d) { return std::min<int32_t>(d, static_cast<int32_t>(fp::kTailRegionBytes)); }

int32_t kind_for_header(uint8_t byte1)
{
    if ((byte1 & 0x10) == 0) return ZK_SECURITY_NONE;
    return (byte1 & 0x40) ? ZK_SECURITY_AES : ZK_SECURITY_KIND1;
}

// Without AES the data's last four bytes travel in P[22..25] and the tail
// CRC and the length-section size take their place. A block of fewer than
// four bytes has no such four bytes: it keeps the tail CRC and the size in
// P[22..25] (as an empty block does), so nothing outside the block moves.
void store_tail_fields(uint8_t *p, uint8_t *data, int32_t d, uint16_t z, bool aes)
{
    if (aes || d < 4) {
        put_be16(p + 22, z);
        return;
    }
    uint8_t last[4];
    std::memcpy(last, data + d - 4, 4);
    data[d - 4] = static_cast<uint8_t>(z >> 8);
    data[d - 3] = static_cast<uint8_t>(z);
    data[d - 2] = p[24];
    data[d - 1] = p[25];
    std::memcpy(p + 22, last, 4);
}

// The inverse: puts the tail CRC and the size back into P[22..25] and the
// data's own bytes back at its end; returns the tail CRC.
uint16_t restore_tail_fields(uint8_t *p, uint8_t *data, int32_t d, bool aes)
{
    if (aes || d < 4) return be16(p + 22);
    uint8_t moved[4];
    std::memcpy(moved, data + d - 4, 4);
    std::memcpy(data + d - 4, p + 22, 4);
    std::memcpy(p + 22, moved, 4);
    return be16(p + 22);
}

} // namespace

int32_t mode3_block_header(uint8_t flag, uint8_t template_byte1, bool enciphered, int32_t count,
                           uint8_t out[4])
{
    const bool aes = (template_byte1 & 0x40) != 0;
    uint8_t b1 = static_cast<uint8_t>(template_byte1 | (enciphered ? 0x10 : 0));
    int32_t h = 0;
    if (count == 1) {
        out[h++] = static_cast<uint8_t>(flag | 0x04);
        out[h++] = b1;
    } else {
        out[h++] = flag;
        out[h++] = static_cast<uint8_t>(b1 | ((count >> 8) & 0x0F));
        out[h++] = static_cast<uint8_t>(count);
    }
    if (aes) out[h++] = 0x00;
    return h;
}

bool envelope_key_set(const CmpControl &c, int32_t security_kind)
{
    if (security_kind == ZK_SECURITY_KIND1) return c.PasswordTable != nullptr;
    if (security_kind == ZK_SECURITY_AES) {
        const auto *v = &c.AesKeyArea.FileValue[0][0];
        return std::any_of(v, v + sizeof c.AesKeyArea.FileValue, [](uint8_t b) { return b != 0; });
    }
    return false;
}

int32_t seal_envelope(CmpControl *c, uint8_t *data, int32_t d, int32_t *envelope_bytes)
{
    if (envelope_bytes != nullptr) *envelope_bytes = 0;
    if (c == nullptr || data == nullptr || envelope_bytes == nullptr) return -1;
    const int32_t kind = c->SecurityKind;
    const int32_t k = envelope_k(kind);
    if (k == 0 || d < 0 || d > kAreaBytes - k - 8) return -1;
    uint8_t *p = data - kPrefixBytes;
    // The AES whitening reads the length-section size in P[24..25]; a
    // reader refuses a block whose size exceeds it (the method never
    // writes one).
    if (kind == ZK_SECURITY_AES && be16(p + 24) > d) return -1;
    const bool enciphered = c->Encrypted != 0;
    if (enciphered != (kind != ZK_SECURITY_NONE)) return kEnvelopeCipher;
    if (enciphered && !envelope_key_set(*c, kind)) return kEnvelopeCipher;

    uint8_t *t = data + d;
    const uint32_t length = static_cast<uint32_t>(d + 30 + k);

    // 1-4: lengths, counter, host field, prefix CRC, chain field.
    zk::put_be32(p, length);
    p[4] = static_cast<uint8_t>(k);
    const uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(c->BlockCounter));
    zk::put_be32(p + 8, v);
    zk::put_be32(p + 12, fp::host_field(c->HostHash, v));
    const uint16_t crc_p = crc16(p, 16);
    put_be16(p + 16, crc_p);
    zk::put_be32(p + 18, fp::chain_field(c->ChainValue, v, crc_p));
    c->BlockCounter = static_cast<int64_t>(static_cast<uint64_t>(c->BlockCounter) + 1);

    // 5-6: the tail region, its CRC, the fields in P[22..25].
    const int32_t tail = tail_size(d);
    uint8_t *region = data + d - tail;
    mix_tail(region, tail, crc_p);
    ZkCrc16 z = 0;
    zarkcro(region, &tail, &z);
    store_tail_fields(p, data, d, z, kind == ZK_SECURITY_AES);

    // 7: the cipher.
    if (kind == ZK_SECURITY_KIND1) {
        const int32_t n = d + 4;
        uint8_t *check = c->SectionArea + ZK_CMP_KIND1_CHECK_OFFSET;
        zrkpwdv(p + 18, &n, c->PasswordTable, check);
        std::memcpy(t + 11, check, 6);
    } else if (kind == ZK_SECURITY_AES) {
        int32_t rc = 0;
        faess(c, ZK_CIPHER_MAKE, &rc, p, d, t + 11, t + 16);
    }

    // 8-11: sampled CRCs, chain encipherment, trailer values.
    const uint32_t w = crc16_251(c, p + 22, d + 4);
    const uint32_t s = storchen(c, p + 18, d + 8);
    const int32_t chained = d + 8;
    uint32_t chain = 0;
    zrkcro3(p + 18, &chained, &chain, &kSeed32);
    zk::put_be32(p + 18, zk::be32(p + 18) ^ chain);
    c->ChainValue = chain;
    zk::put_be32(t, chain);
    zk::put_be32(t + 4, fp::sample_mix(s, crc_p));
    put_be16(t + 8, w);

    // 12: the kind part's layout bytes.
    if (kind == ZK_SECURITY_KIND1) {
        t[10] = fp::kKind1Marker;
    } else if (kind == ZK_SECURITY_AES) {
        t[9] = 0x00;
        t[10] = fp::kAesMarker;
        t[15] = fp::kAesTagMarker;
    }

    // 13: the check area enciphered, its CRC, K, length, magic.
    const int32_t area = k - 6;
    ZkCrc16 crc_t = 0;
    zarkcro(t + 4, &area, &crc_t);
    put_be16(t + k - 2, crc_t);
    t[k] = static_cast<uint8_t>(k);
    put_be24(t + k + 1, length);
    std::copy(fp::kMagic.begin(), fp::kMagic.end(), t + k + 4);

    *envelope_bytes = d + k + kEnvelopeOverhead;
    return kEnvelopeOk;
}

int32_t check_envelope_length(int32_t len, uint8_t byte1)
{
    const int32_t k = envelope_k_for_header(byte1);
    // 30 + K <= len (D >= 0) and D + K + 8 = len - 22 <= kAreaBytes.
    if (len < 30 + k || len > kAreaBytes + 22) return kEnvelopeFrame;
    return kEnvelopeOk;
}

namespace {

// What open_envelope finds before the cipher: the block length D and the
// prefix CRC c.
struct ClearPart {
    int32_t dlen = 0;
    uint16_t crc_p = 0;
};

// The checks that need no key, in their order: 64 prefix CRC, 11 frame,
// 356 check area, 63 chain CRC, 357 sampled CRC-32, 356 sampled CRC-16.
// Leaves ChainValue at the block's chain CRC and P[18..25] and the data
// with the chain encipherment undone.
int32_t check_in_clear(CmpControl *c, uint8_t *data, int32_t len, uint8_t byte1, ClearPart &out)
{
    if (check_envelope_length(len, byte1) != kEnvelopeOk) return kEnvelopeFrame;
    const int32_t k = envelope_k_for_header(byte1);
    const int32_t dlen = len - 30 - k;
    uint8_t *p = data - kPrefixBytes;
    uint8_t *t = data + dlen;

    // 64: the prefix CRC.
    const uint16_t crc_p = crc16(p, 16);
    if (crc_p != be16(p + 16)) return kEnvelopePrefix;

    // 11: the length the caller took, K as the header announced it, the
    // magic, and the copies of K and of the length in front of the magic.
    if (zk::be32(p) != static_cast<uint32_t>(len) || p[4] != k || !std::equal(fp::kMagic.begin(), fp::kMagic.end(), p + len) || t[k] != k ||
        be24(t + k + 1) != (static_cast<uint32_t>(len) & 0xFFFFFFu))
        return kEnvelopeFrame;

    // 356: the check area, its CRC and its layout bytes.
    const int32_t area = k - 6;
    ZkCrc16 crc_t = 0;
    zarkcri(t + 4, &area, &crc_t);
    if (crc_t != be16(t + k - 2)) return kEnvelopeCheckArea;
    const int32_t kind = kind_for_header(byte1);
    if (kind == ZK_SECURITY_KIND1 && t[10] != fp::kKind1Marker) return kEnvelopeCheckArea;
    if (kind == ZK_SECURITY_AES && (t[9] != 0 || t[10] != fp::kAesMarker || t[15] != fp::kAesTagMarker))
        return kEnvelopeCheckArea;

    // 63: the chain CRC.
    c->ChainValue = zk::be32(t);
    zk::put_be32(p + 18, zk::be32(p + 18) ^ c->ChainValue);
    const int32_t chained = dlen + 8;
    uint32_t chain = 0;
    zrkcri3(p + 18, &chained, &chain, &kSeed32);
    if (chain != c->ChainValue) return kEnvelopeChain;

    // 357, then 356: the sampled CRCs are always checked (the writer always
    // stores them). Under AES only the CRC-16's high byte is stored.
    if (storchen(c, p + 18, dlen + 8) != fp::sample_mix(zk::be32(t + 4), crc_p)) return kEnvelopeSample;
    const uint32_t w = crc16_251(c, p + 22, dlen + 4);
    if (kind == ZK_SECURITY_AES ? (w >> 8) != t[8] : w != be16(t + 8)) return kEnvelopeCheckArea;

    out.dlen = dlen;
    out.crc_p = crc_p;
    return kEnvelopeOk;
}

} // namespace

int32_t open_envelope(CmpControl *c, uint8_t *data, int32_t len, uint8_t byte1,
                      int32_t announced_kind, int32_t *d)
{
    if (d != nullptr) *d = 0;
    if (c == nullptr || data == nullptr || d == nullptr) return -1;
    ClearPart clear;
    if (const int32_t rc = check_in_clear(c, data, len, byte1, clear)) return rc;
    const int32_t dlen = clear.dlen;
    const uint16_t crc_p = clear.crc_p;
    const int32_t kind = kind_for_header(byte1);
    uint8_t *p = data - kPrefixBytes;
    uint8_t *t = data + dlen;

    // 29: the cipher. A member that announced a SecurityKind takes only
    // blocks enciphered with it; no cipher runs without its key material.
    if (announced_kind != ZK_SECURITY_NONE && kind != announced_kind) return kEnvelopeCipher;
    if (kind == ZK_SECURITY_KIND1) {
        if (!envelope_key_set(*c, kind)) return kEnvelopeCipher;
        uint8_t *check = c->SectionArea + ZK_CMP_KIND1_CHECK_OFFSET;
        std::memcpy(check, t + 11, 6);
        const int32_t n = dlen + 4;
        int32_t rc = 0;
        zrkpwde(p + 18, &n, c->PasswordTable, check, &rc);
        if (rc != 0) return kEnvelopeCipher;
        // A block of fewer than 5 bytes carries the writer's previous check
        // bytes and refreshes only the first six.
        if (n >= kKind1CheckedMin) c->CheckStale = 0;
    } else if (kind == ZK_SECURITY_AES) {
        if (!envelope_key_set(*c, kind)) return kEnvelopeCipher;
        int32_t rc = 0;
        faess(c, ZK_CIPHER_VERIFY, &rc, p, dlen, t + 11, t + 16);
        if (rc != 0) return kEnvelopeCipher;
    }

    // Tail check last.
    const uint16_t z = restore_tail_fields(p, data, dlen, kind == ZK_SECURITY_AES);
    const int32_t tail = tail_size(dlen);
    uint8_t *region = data + dlen - tail;
    ZkCrc16 zz = 0;
    zarkcri(region, &tail, &zz);
    if (zz != z) return kind != ZK_SECURITY_NONE ? kEnvelopeCipher : kEnvelopeChain;
    mix_tail(region, tail, crc_p);

    *d = dlen;
    return kEnvelopeOk;
}

int32_t pass_envelope(CmpControl *c, uint8_t *data, int32_t len, uint8_t byte1, int32_t announced_kind,
                      int32_t *d, bool *chain_clear)
{
    if (chain_clear != nullptr) *chain_clear = false;
    if (d != nullptr) *d = 0;
    if (c == nullptr || data == nullptr || d == nullptr || chain_clear == nullptr) return -1;
    const int32_t kind = kind_for_header(byte1);
    if (kind == ZK_SECURITY_NONE || envelope_key_set(*c, kind)) {
        const int32_t rc = open_envelope(c, data, len, byte1, announced_kind, d);
        *chain_clear = rc == kEnvelopeOk;
        return rc;
    }
    ClearPart clear;
    if (const int32_t rc = check_in_clear(c, data, len, byte1, clear)) return rc;
    if (announced_kind != ZK_SECURITY_NONE && kind != announced_kind) return kEnvelopeCipher;
    // AES leaves P[18..21] as the chain encipherment left it; the password
    // cipher enciphers them too.
    *chain_clear = kind == ZK_SECURITY_AES;
    *d = clear.dlen;
    return kEnvelopeOk;
}

int32_t follow_block_counter(CmpControl *c, const uint8_t *data)
{
    if (c == nullptr || data == nullptr) return -1;
    const uint32_t v = zk::be32(data - kPrefixBytes + 8);
    if (c->CounterKnown != 0 && v != c->NextCounter) return kEnvelopeChain;
    c->NextCounter = v + 1;
    c->CounterKnown = 1;
    return kEnvelopeOk;
}

int32_t follow_chain(const CmpControl *c, const uint8_t *data, uint32_t previous)
{
    if (c == nullptr || data == nullptr) return -1;
    const uint8_t *p = data - kPrefixBytes;
    const uint32_t v = zk::be32(p + 8);
    const uint16_t crc_p = be16(p + 16);
    const uint32_t field = zk::be32(p + 18);
    if (field == fp::chain_field(previous, v, crc_p)) return kEnvelopeOk;
    if (c->ChainRule == kChainMayRestart && field == fp::chain_field(0, v, crc_p)) return kEnvelopeOk;
    return kEnvelopeChain;
}

} // namespace zark::cmp

extern "C" uint32_t storchen(const CmpControl *, const uint8_t *bytes, int32_t length)
{
    namespace fp = zark::cmp::params;
    uint32_t reg = fp::kSampleStart;
    if (bytes == nullptr || length <= 0) return ~reg;
    const auto take = [&reg](uint8_t b) { reg = (reg >> 8) ^ CRC32TAB[(b ^ reg) & 0xFF]; };
    for (const int32_t o : fp::kSampleOffsets) {
        if (length < o + 2) continue;
        for (int64_t i = o; i < length; i += fp::kSampleStride) take(bytes[i]);
    }
    take(bytes[length - 1]);
    return ~reg;
}

extern "C" uint32_t crc16_251(const CmpControl *, const uint8_t *bytes, int32_t length)
{
    uint32_t reg = 0xFFFF;
    if (bytes != nullptr)
        for (int64_t i = 0; i < length; i += zark::cmp::params::kCrc16Stride)
            reg = (reg >> 8) ^ CRC16TAB[(bytes[i] ^ reg) & 0xFF];
    return (reg ^ 0xFFFF) & 0xFFFF;
}
