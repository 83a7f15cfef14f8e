// Helpers of the envelope and section tests and of the envelope fuzz seed
// maker: container sides keyed for a SecurityKind, sealing a block into an
// exactly sized buffer and opening an envelope read back from one.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cmpmod.h"
#include "container/cmpmod_envelope.h"

namespace envtest {

using Bytes = std::vector<uint8_t>;

// Block header byte 1 of a mode-3 block of the kind, enciphered when the
// kind has a cipher.
constexpr uint8_t header_byte1(int32_t kind)
{
    return kind == ZK_SECURITY_AES ? 0x70 : kind == ZK_SECURITY_KIND1 ? 0x30 : 0x20;
}

inline uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One container side: a zero-filled CmpControl, as the open allocates it,
// with the key material of a password for the kind (none for kind 0 or
// when keyed is false), Encrypted set for kinds 1 and 2.
class Side {
public:
    Side(int32_t kind, const std::string &password, bool keyed = true, int32_t member = 1)
    {
        c_.reset(static_cast<CmpControl *>(std::calloc(1, sizeof(CmpControl))));
        c_->Self = c_.get();
        c_->SecurityKind = kind;
        c_->Encrypted = kind != ZK_SECURITY_NONE;
        if (!keyed) return;
        const auto *pw = reinterpret_cast<const uint8_t *>(password.data());
        const auto len = static_cast<int32_t>(password.size());
        if (kind == ZK_SECURITY_KIND1) {
            table_.assign(ZK_PASSWORD_TABLE_BYTES, 0);
            zrkpwdi(nullptr, pw, &len, table_.data());
            c_->PasswordTable = table_.data();
        } else if (kind == ZK_SECURITY_AES) {
            faesi(c_.get(), pw, len);
            faesm(c_.get(), member);
        }
    }
    CmpControl *get() const { return c_.get(); }
    CmpControl *operator->() const { return c_.get(); }

private:
    struct Free {
        void operator()(CmpControl *c) const
        {
            zk_wipe(&c->AesKeyArea, sizeof c->AesKeyArea);
            std::free(c);
        }
    };
    std::unique_ptr<CmpControl, Free> c_;
    Bytes table_;
};

struct Sealed {
    int32_t rc = -99;
    Bytes env; // the envelope from P on (its whole length when rc is 0)
};

// Seals block (D bytes) as the method leaves it: the uncompressed size in
// P[5..7] and the length-section size in P[24..25]. The buffer holds
// exactly the prefix, the block and the trailer, so a write outside them
// is an overflow.
inline Sealed seal(CmpControl *c, const Bytes &block, uint32_t usize = 0x000400, uint16_t lss = 0x0010)
{
    const int32_t d = static_cast<int32_t>(block.size());
    const int32_t k = zark::cmp::envelope_k(c->SecurityKind);
    Sealed s;
    s.env.assign(static_cast<size_t>(zark::cmp::kPrefixBytes + d + k + 8), 0xCC);
    uint8_t *p = s.env.data();
    p[5] = uint8_t(usize >> 16);
    p[6] = uint8_t(usize >> 8);
    p[7] = uint8_t(usize);
    p[24] = uint8_t(lss >> 8);
    p[25] = uint8_t(lss);
    if (d > 0) std::memcpy(p + zark::cmp::kPrefixBytes, block.data(), block.size());
    int32_t n = -1;
    s.rc = zark::cmp::seal_envelope(c, p + zark::cmp::kPrefixBytes, d, &n);
    if (s.rc == 0 && n != static_cast<int32_t>(s.env.size())) s.rc = -98;
    return s;
}

struct Opened {
    int32_t rc = -99;
    int32_t d = -1;
    Bytes buf; // P and what follows, as the reader left it
    Bytes block() const
    {
        return d < 0 ? Bytes{} : Bytes(buf.begin() + zark::cmp::kPrefixBytes, buf.begin() + zark::cmp::kPrefixBytes + d);
    }
};

// Reads an envelope as the block reader does: the length from its first
// four bytes, the length rule before anything else, then exactly length +
// 4 bytes (taken from env, zero bytes where env is shorter) opened in a
// buffer of that size.
inline Opened open(CmpControl *c, const Bytes &env, uint8_t byte1, int32_t announced_kind = 0)
{
    Opened o;
    if (env.size() < 4) return o;
    const auto len = static_cast<int32_t>(be32(env.data()));
    o.rc = zark::cmp::check_envelope_length(len, byte1);
    if (o.rc != 0) return o;
    o.buf.assign(static_cast<size_t>(len) + 4, 0);
    std::memcpy(o.buf.data(), env.data(), std::min(env.size(), o.buf.size()));
    o.rc = zark::cmp::open_envelope(c, o.buf.data() + zark::cmp::kPrefixBytes, len, byte1, announced_kind, &o.d);
    return o;
}

inline Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

} // namespace envtest
