// The input layout shared by the envelope fuzz target and its seed maker:
//   byte 0       bits 0-1: the block header's kind (0 none, 1 kind 1,
//                2 AES, 3 none); bit 2: the reader has the password;
//                bit 3: a member header announced the kind; bits 4-5:
//                the repair level the target applies to each envelope
//                before it is read (0 none; 1 frame fields, prefix CRC
//                and check-area CRC; 2, 3 also the chain and the sampled
//                CRCs), so that mutated envelopes reach the later checks;
//                bit 6: the member announced the other cipher (kind 1
//                for AES, else AES) in place of the block's kind
//   byte 1       password length (mod 65), then the password bytes
//   the rest     envelopes one after another, each from its prefix on
//                (4-byte length, then that many bytes)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace envelope_fuzz {

struct Input {
    int32_t kind = 0;
    bool keyed = false, announced = false, other = false;
    int32_t repair = 0;
    std::vector<uint8_t> password;
    std::vector<uint8_t> rest;
};

inline bool parse(const uint8_t *data, size_t size, Input &in)
{
    if (size < 2) return false;
    in.kind = (data[0] & 3) == 3 ? 0 : data[0] & 3;
    in.keyed = data[0] & 4;
    in.announced = data[0] & 8;
    in.repair = (data[0] >> 4) & 3;
    in.other = data[0] & 0x40;
    const size_t len = data[1] % 65;
    if (size < 2 + len) return false;
    in.password.assign(data + 2, data + 2 + len);
    in.rest.assign(data + 2 + len, data + size);
    return true;
}

inline std::vector<uint8_t> serialise(const Input &in)
{
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(in.kind | (in.keyed ? 4 : 0) | (in.announced ? 8 : 0) | (in.repair & 3) << 4 | (in.other ? 0x40 : 0)));
    out.push_back(static_cast<uint8_t>(in.password.size()));
    out.insert(out.end(), in.password.begin(), in.password.end());
    out.insert(out.end(), in.rest.begin(), in.rest.end());
    return out;
}

// The SecurityKind the member header announced: none, the block's kind,
// or the other cipher.
inline int32_t announced_kind(const Input &in)
{
    if (!in.announced) return 0;
    if (!in.other) return in.kind;
    return in.kind == 2 ? 1 : 2;
}

} // namespace envelope_fuzz
