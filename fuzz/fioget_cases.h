// Shared by the fioget fuzz targets and their seed makers: how the first
// bytes of a fuzz input choose the record format, record size, buffer
// size, delimiter and operations of the read, and the file behind it.
#ifndef ZARK_FUZZ_FIOGET_CASES_H
#define ZARK_FUZZ_FIOGET_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "fiomod.h"
#include "fuzz/fio_fuzz_file.h"

namespace fiofuzz {

// Every code with a reader, DTAUS and ASN.1 included.
constexpr int32_t kFormats[] = {0,  16, 32, 40, 48,  56,  64,  72,  1,   2,   18,  3,
                                80, 88, 96, 104, 112, 120, 128, 136, 144, 152, 160, 168,
                                176, 184, 192, 200, 208, 216, 224, 256};
constexpr int32_t kRecsizes[] = {0, 1, 3, 7, 80, 146, 512, 1000};
constexpr int32_t kBufsizes[] = {0, 1, 2, 3, 5, 7, 16, 100, 512, 4096, 70000};
constexpr DelimiterCode kDelims[] = {0, 0x0100000A, 0x02000D0A, 0x0100007C, 0x01000000,
                                     0x02000A0A};

// The 16 DTAUS codes in the order the selector byte of fuzz_fioget_dtaus
// numbers them.
constexpr int32_t kDtausCodes[16] = {96, 104, 112, 120, 128, 88, 136, 144, 152, 160, 168, 184, 192, 200, 80, 176};

constexpr std::size_t kSelector = 5;   // bytes in front of the file bytes
constexpr int kMaxCalls = 3000;        // calls per input

// The operations byte: bit 7 opens the file for update instead of
// reading; bits 0-5 are three 2-bit operations taken in turn (0 and 1
// fioget, 2 fiopos, 3 fioupd); bit 6 lets every second update pass a
// length one above the record size. 0: gets only.
constexpr uint8_t kOpsUpdateOpen = 0x80;
constexpr uint8_t kOpsLongUpdate = 0x40;
enum class Op : uint8_t { get, get_too, position, update };
constexpr int32_t kPositions[] = {FIO_POS_FIRST, FIO_POS_END, -1, 1, 2, -2, 0};

constexpr uint8_t ops_byte(bool update_open, Op a, Op b, Op c)
{
    return static_cast<uint8_t>((update_open ? kOpsUpdateOpen : 0) | static_cast<uint8_t>(a) |
                                static_cast<uint8_t>(b) << 2 | static_cast<uint8_t>(c) << 4);
}

// What fiopos and fioupd may answer besides system errors.
inline bool documented_position_rc(int32_t rc)
{
    return rc == FIO_RC_OK || rc == FIO_RC_FAIL || rc == FIO_RC_EOF || zk_rc_is_system(rc);
}
inline bool documented_update_rc(int32_t rc)
{
    return rc == FIO_RC_OK || rc == FIO_RC_NO_FORMAT || rc == FIO_RC_BAD_SIZE || zk_rc_is_system(rc);
}

template <typename T, std::size_t N>
constexpr T pick(const T (&table)[N], uint8_t b)
{
    return table[b % N];
}

template <typename T, std::size_t N>
constexpr uint8_t index_of(const T (&table)[N], T v)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == v) return static_cast<uint8_t>(i);
    }
    return 0;
}

// Opens name (empty: standard input) for reading, or for update, and runs
// up to kMaxCalls operations: gets into a heap buffer of exactly bufsize
// bytes (so a write past it is caught), positions and updates.
inline void read_all(const std::string &name, int32_t format, int32_t recsize, int32_t bufsize,
                     DelimiterCode delim, uint8_t pad, uint8_t ops = 0)
{
    Open o;
    o.pad = {pad, 1};
    o.linkname = "=FUZZ";
    o.recformat = format;
    o.recsize = recsize;
    o.delim = delim;
    o.blksize = 64;
    o.attrlen = 3;
    if (ops & kOpsUpdateOpen) o.openmode = ZK_OPEN_UPDATE;
    FioControl *h = nullptr;
    int32_t rc = o.open(&h, name);
    if (rc != 0) return;
    std::vector<uint8_t> buf(static_cast<std::size_t>(bufsize > 0 ? bufsize : 0));
    for (int i = 0; i < kMaxCalls; ++i) {
        switch (static_cast<Op>((ops >> (2 * (i % 3))) & 3)) {
        case Op::get:
        case Op::get_too: {
            int32_t reclen = 0, size = bufsize;
            fioget(&h, &rc, &reclen, buf.empty() ? nullptr : buf.data(), &size);
            if (!told_why(format, rc, h->fault)) __builtin_trap();
            if (rc == FIO_RC_EOF || rc == FIO_RC_NO_FORMAT || rc < 0) i = kMaxCalls;
            else if (reclen < 0 || reclen > bufsize) __builtin_trap();
            break;
        }
        case Op::position: {
            int32_t position = pick(kPositions, static_cast<uint8_t>(i / 3 + pad));
            fiopos(&h, &rc, &position);
            if (!documented_position_rc(rc)) __builtin_trap();
            break;
        }
        case Op::update: {
            int32_t reclen = recsize + ((ops & kOpsLongUpdate) && (i / 3) % 2 ? 1 : 0);
            std::vector<uint8_t> rec(static_cast<std::size_t>(reclen > 0 ? reclen : 0), static_cast<uint8_t>('0' + i % 10));
            fioupd(&h, &rc, &reclen, rec.empty() ? nullptr : rec.data());
            if (!documented_update_rc(rc)) __builtin_trap();
            break;
        }
        }
    }
    fiocls(&h, &rc);
}

}  // namespace fiofuzz

#endif
