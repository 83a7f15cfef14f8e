// Fuzz target: arbitrary bytes read as a DTAUS file under each of the 16
// format codes (or, in write mode, arbitrary records put).
//
// Input: one selector byte, then the file.
//   bits 0-3  format code index      bits 4-5  bufsize 1000, 100, 146 or 0
//   bit 6     write mode: the rest is records [len hi, len lo, bytes]
#include <cstdint>
#include <vector>

#include "fiomod.h"
#include "fuzz/fio_fuzz_file.h"
#include "fuzz/fioget_cases.h"

namespace {

constexpr int32_t kBufsizes[4] = {1000, 100, 146, 0};
constexpr int kMaxRecords = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    const bool write = (sel & 0x40) != 0;
    fiofuzz::MemFile file(data + 1, write ? 0 : size - 1);
    if (!file.ok()) return 0;

    fiofuzz::Open o;
    o.recformat = fiofuzz::kDtausCodes[sel & 0x0F];
    o.openmode = write ? 1 : 0;
    FioControl *h = nullptr;
    if (o.open(&h, file.path()) != 0) return 0;
    if (write) {
        fiofuzz::put_records(&h, data + 1, size - 1, kMaxRecords);
    } else {
        const int32_t bufsize = kBufsizes[(sel >> 4) & 3];
        std::vector<uint8_t> buf(static_cast<size_t>(bufsize));  // exact size: overruns show
        for (int i = 0; i < kMaxRecords; ++i) {
            int32_t rc = 0, reclen = 0, cap = bufsize;
            fioget(&h, &rc, &reclen, buf.empty() ? nullptr : buf.data(), &cap);
            if (reclen < 0 || reclen > bufsize) __builtin_trap();
            if (!fiofuzz::told_why(o.recformat, rc, h->fault)) __builtin_trap();
            if (rc != 0 && rc != 1) break;
        }
    }
    int32_t rc = 0;
    fiocls(&h, &rc);
    return 0;
}
