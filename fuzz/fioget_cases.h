// Shared by the fioget fuzz targets and their seed makers: how the first
// bytes of a fuzz input choose the record format, record size, buffer
// size and delimiter of the read, and the temporary file behind it.
#ifndef ZARK_FUZZ_FIOGET_CASES_H
#define ZARK_FUZZ_FIOGET_CASES_H

#include <cstdint>
#include <string>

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

constexpr std::size_t kSelector = 4;   // bytes in front of the file bytes
constexpr int kMaxCalls = 3000;        // fioget calls per input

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

// Opens name (empty: standard input) for reading and reads up to
// kMaxCalls records.
inline void read_all(const std::string &name, int32_t format, int32_t recsize, int32_t bufsize,
                     DelimiterCode delim, uint8_t pad)
{
    Open o;
    o.pad = {pad, 1};
    o.linkname = "=FUZZ";
    o.recformat = format;
    o.recsize = recsize;
    o.delim = delim;
    o.blksize = 64;
    o.attrlen = 3;
    FioControl *h = nullptr;
    int32_t rc = o.open(&h, name);
    if (rc != 0) return;
    static uint8_t buf[70000];
    for (int i = 0; i < kMaxCalls; ++i) {
        int32_t reclen = 0, size = bufsize;
        fioget(&h, &rc, &reclen, bufsize > 0 ? buf : nullptr, &size);
        if (rc == FIO_RC_EOF || rc == FIO_RC_NO_FORMAT || rc < 0) break;
        if (reclen < 0 || reclen > bufsize) __builtin_trap();
    }
    fiocls(&h, &rc);
}

}  // namespace fiofuzz

#endif
