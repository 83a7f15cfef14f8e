// Fuzz target: arbitrary bytes read as an asn1, asn1_blk or asn1_stream
// file (or, in write mode, arbitrary records put).
//
// Input: nine selector bytes, then the file.
//   [0] bits 0-1 format 208, 216, 224; bit 7 write mode: the rest is
//       records [len hi, len lo, bytes]
//   [1..2] record size + 16 (big-endian; so 0 and below occur)
//   [3..4] bufsize (1 to 8192)   [5..6] block size - 8 (so 0 and below occur)
//   [7] pad character            [8] delimiter byte
#include <cstdint>
#include <vector>

#include "fiomod.h"
#include "fuzz/fio_fuzz_file.h"

namespace {

constexpr int32_t kFormats[4] = {208, 216, 224, 208};
constexpr int kMaxRecords = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9) return 0;
    const bool write = (data[0] & 0x80) != 0;
    fiofuzz::MemFile file(data + 9, write ? 0 : size - 9);
    if (!file.ok()) return 0;

    fiofuzz::Open o;
    o.openmode = write ? 1 : 0;
    o.recformat = kFormats[data[0] & 3];
    o.recsize = (data[1] << 8 | data[2]) - 16;
    const int32_t bufsize = 1 + (data[3] << 8 | data[4]) % 8192;
    o.blksize = (data[5] << 8 | data[6]) % 4096 - 8;
    o.pad = {data[7], 1};
    o.delim = zk_delimiter1(data[8]);
    FioControl *h = nullptr;
    if (o.open(&h, file.path()) != 0) return 0;
    if (write) {
        fiofuzz::put_records(&h, data + 9, size - 9, kMaxRecords);
    } else {
        std::vector<uint8_t> buf(static_cast<size_t>(bufsize));  // exact size: overruns show
        for (int i = 0; i < kMaxRecords; ++i) {
            int32_t rc = 0, reclen = 0, cap = bufsize;
            fioget(&h, &rc, &reclen, buf.data(), &cap);
            if (reclen < 0 || reclen > bufsize) __builtin_trap();
            if (rc != 0 && rc != 1) break;
        }
    }
    int32_t rc = 0;
    fiocls(&h, &rc);
    return 0;
}
