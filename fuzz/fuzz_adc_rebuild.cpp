// libFuzzer target: the adc record rebuild (ZRKREBLD) on arbitrary length
// entries and data, each in an area of exactly its size, so that a scan or
// store outside the D data bytes, the n entries or the work area is met.
// The rebuild answers 0 or 60; after 0, an entry it read as a one-byte
// length (field, fill or marker forms) is one.
//
//   bytes 0-1  the record count n (big-endian, modulo 4098: 0 and 4096,
//              4097 occur)
//   then       n entries, 4 bytes big-endian each (missing ones are 0)
//   rest       the data
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "nucmod_adc.h"

namespace {

constexpr size_t kHead = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHead) return 0;
    const int32_t n = static_cast<int32_t>((uint32_t(data[0]) << 8 | data[1]) % 4098);
    const size_t entries = static_cast<size_t>(n);
    std::unique_ptr<int32_t[]> lengths(new int32_t[entries > 0 ? entries : 1]());
    size_t at = kHead;
    for (size_t i = 0; i < entries && at + 4 <= size; ++i, at += 4)
        lengths[i] = static_cast<int32_t>(uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                                          uint32_t(data[at + 2]) << 8 | data[at + 3]);
    const size_t d = size > at ? size - at : 0;
    if (d > ZK_ADC_DATA_BYTES) return 0;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[d]);
    if (d > 0) std::memcpy(bytes.get(), data + at, d);
    std::unique_ptr<uint8_t[]> work(new uint8_t[ZK_ADC_WORK_BYTES]);

    const uint32_t flags = static_cast<uint32_t>(lengths[0]);
    const int32_t dd = static_cast<int32_t>(d);
    int32_t rc = -99;
    ZRKREBLD(&rc, &n, lengths.get(), &dd, bytes.get(), work.get());
    if (rc != 0 && rc != ZK_ADC_DAMAGED) std::abort();
    if (rc == 0 && n >= 1) {
        const uint32_t kind = (flags >> 28) & 7;
        const bool one_byte = (flags >> 31) != 0 || ((flags >> 26) & 3) != 0 || kind == 5 || kind == 6;
        if (kind != 0 && kind != 1 && kind != 2 && kind != 5 && kind != 6) std::abort();
        if (one_byte && kind != 1 && kind != 2 && (lengths[0] < 0 || lengths[0] > 0xFF)) std::abort();
    }
    return 0;
}
