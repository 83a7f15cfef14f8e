// Test helpers for the cx8/cx7/vr8 method layer: an RAII method handle, hex
// byte vectors, and whole blocks compressed and restored through a block
// buffer laid out as the record interface lays it out.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "container/zrkmod_buffer.h"
#include "nucmod.h"

namespace nuctest {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(std::string_view s)
{
    Bytes out;
    int hi = -1;
    for (char ch : s) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::string to_hex(const Bytes &b)
{
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// A method handle opened with nucopn and closed with nuccls.
class Nuc {
public:
    Nuc(int32_t mode, int32_t method, int32_t charset, int32_t show = 0)
    {
        nucopn(&slot, &rc, &mode, &method, &charset, &show);
    }
    ~Nuc()
    {
        if (rc == 0 && slot != nullptr) {
            int32_t r = 0, t = 0;
            nuccls(&slot, &r, &t);
        }
    }
    Nuc(const Nuc &) = delete;
    Nuc &operator=(const Nuc &) = delete;
    NucControl *ctl() const { return static_cast<NucControl *>(slot); }

    void *slot = nullptr;
    int32_t rc = -2;
};

// A segment of a cx8 block: the 2-byte count, then the chunk as rlccx8
// codes it (ASCII).
inline Bytes segment(const Bytes &chunk)
{
    Nuc nuc(ZK_OPEN_WRITE, ZK_METHOD_CX8, ZK_CHARSET_ASCII);
    Bytes out(chunk.size() + 8);
    uint16_t len = 0;
    if (!chunk.empty())
        rlccx8(chunk.data(), static_cast<int32_t>(chunk.size()), nuc.ctl()->encoder_tables, out.data() + 2,
               &len);
    out[0] = static_cast<uint8_t>(len >> 8);
    out[1] = static_cast<uint8_t>(len);
    out.resize(len + 2u);
    return out;
}

struct Block {
    Bytes bytes;
    int32_t restore_order = 1;
};

// Puts records into a block buffer of block size s (each must be admitted
// as one block) and compresses them with nuccmp.
inline Block compress(Nuc &nuc, uint32_t s, const std::vector<Bytes> &records,
                      int32_t restore_order_in = 1)
{
    zark::BlockBuffer buf;
    Block out;
    if (!buf.allocate_matrix(s, 255)) return out;
    for (const auto &r : records)
        if (buf.add_record(r) != zark::AddResult::Added) return out;
    buf.finish_block();
    int32_t rc = -2, len = 0, n = static_cast<int32_t>(records.size());
    out.restore_order = restore_order_in;
    nuccmp(&nuc.slot, &rc, &len, buf.compressed_area(), &out.restore_order, &n, buf.matrix());
    if (rc != 0) return out;
    out.bytes.assign(buf.compressed_area(), buf.compressed_area() + len);
    return out;
}

struct Restored {
    int32_t rc = -2;
    std::vector<Bytes> records;
};

// Restores a block with nucdcm in a block buffer of block size s whose rows
// hold garbage first, so that a decoder that leaves a byte unwritten shows.
inline Restored decompress(Nuc &nuc, uint32_t s, const Bytes &block, int32_t restore_order,
                           int32_t n, uint32_t garbage_seed = 1)
{
    zark::BlockBuffer buf;
    Restored out;
    if (!buf.allocate_matrix(s, 255) || block.size() > buf.compressed_capacity()) return out;
    std::mt19937 g(garbage_seed);
    for (uint32_t i = 0; i < s; ++i) buf.rows()[i] = static_cast<uint8_t>(g());
    if (!block.empty()) std::memcpy(buf.compressed_area(), block.data(), block.size());
    int32_t len = static_cast<int32_t>(block.size());
    out.rc = 7777;
    nucdcm(&nuc.slot, &out.rc, &len, buf.compressed_area(), &restore_order, &n, buf.matrix());
    if (out.rc != 0) return out;
    buf.begin_read(static_cast<uint32_t>(n));
    while (buf.has_next()) {
        zark::RecordView v = buf.next_record();
        if (v.rc != 0) {
            out.rc = 1000 + v.rc;
            return out;
        }
        out.records.emplace_back(v.bytes.begin(), v.bytes.end());
    }
    return out;
}

} // namespace nuctest

namespace nuctest {

// Record content biased to what the cx8 codes treat specially: runs of the
// zero byte, blanks, digit zeros and other equal bytes, pairs, and stretches
// of unrelated bytes.
inline Bytes biased_bytes(std::mt19937 &g, size_t len, int32_t charset)
{
    const uint8_t blank = charset == 1 ? 0x20 : 0x40;
    const uint8_t zero = charset == 1 ? 0x30 : 0xF0;
    Bytes b;
    b.reserve(len);
    while (b.size() < len) {
        const size_t left = len - b.size();
        size_t run = 1 + g() % (g() % 4 == 0 ? 400 : 40);
        if (run > left) run = left;
        switch (g() % 8) {
        case 0: b.insert(b.end(), run, 0x00); break;
        case 1: b.insert(b.end(), run, blank); break;
        case 2: b.insert(b.end(), run, zero); break;
        case 3: b.insert(b.end(), run, static_cast<uint8_t>(g())); break;
        case 4: b.insert(b.end(), run < 2 ? run : 2, static_cast<uint8_t>(g())); break;
        default:
            for (size_t i = 0; i < run; ++i) b.push_back(static_cast<uint8_t>(g()));
            break;
        }
    }
    return b;
}

} // namespace nuctest
