// The input layout shared by the crypto decipher fuzz target and its seed
// maker:
//   byte 0       bit 0: 1 AES block cipher, 0 kind-1 cipher;
//                bit 1: kind-1 with a check area
//   byte 1       password length (mod 65), then the password bytes
//   4 bytes      member number (big-endian; AES)
//   the rest     AES: the 26-byte prefix, the data, the 4-byte CRC and the
//                16-byte tag; kind-1: 8 seed bytes, the 4-byte chain field,
//                the body and the 12-byte check
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cmpmod.h"
#include "zk_aes.h"
#include "zk_cr_pw.h"

namespace crypto_fuzz {

struct Input {
    bool aes = false, with_check = false;
    std::vector<uint8_t> password;
    int32_t member = 0;
    std::vector<uint8_t> rest;
};

inline bool parse(const uint8_t *data, size_t size, Input &in)
{
    if (size < 2) return false;
    in.aes = data[0] & 1;
    in.with_check = data[0] & 2;
    size_t len = data[1] % 65, pos = 2;
    if (size < pos + len + 4) return false;
    in.password.assign(data + pos, data + pos + len);
    pos += len;
    in.member = static_cast<int32_t>(uint32_t(data[pos]) << 24 | uint32_t(data[pos + 1]) << 16 |
                                     uint32_t(data[pos + 2]) << 8 | data[pos + 3]);
    pos += 4;
    in.rest.assign(data + pos, data + size);
    return true;
}

inline std::vector<uint8_t> serialise(const Input &in)
{
    std::vector<uint8_t> out;
    out.push_back(uint8_t((in.aes ? 1 : 0) | (in.with_check ? 2 : 0)));
    out.push_back(uint8_t(in.password.size()));
    out.insert(out.end(), in.password.begin(), in.password.end());
    const uint32_t m = static_cast<uint32_t>(in.member);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(m >> s));
    out.insert(out.end(), in.rest.begin(), in.rest.end());
    return out;
}

// A zero-filled CmpControl, as the container allocates it, with the AES
// keys of the input's password and member number.
struct ControlFree {
    void operator()(CmpControl *c) const
    {
        zk_wipe(&c->AesKeyArea, sizeof c->AesKeyArea);
        std::free(c);
    }
};
using Control = std::unique_ptr<CmpControl, ControlFree>;

inline Control keyed_control(const Input &in)
{
    Control ctl(static_cast<CmpControl *>(std::calloc(1, sizeof(CmpControl))));
    if (!ctl) return ctl;
    ctl->Self = ctl.get();
    faesi(ctl.get(), in.password.data(), static_cast<int32_t>(in.password.size()));
    faesm(ctl.get(), in.member);
    return ctl;
}

// The kind-1 PasswordTable of the input's password.
inline std::vector<uint8_t> password_table(const Input &in)
{
    std::vector<uint8_t> table(ZK_PASSWORD_TABLE_BYTES, 0);
    const int32_t len = static_cast<int32_t>(in.password.size());
    zrkpwdi(nullptr, in.password.data(), &len, table.data());
    return table;
}

} // namespace crypto_fuzz
