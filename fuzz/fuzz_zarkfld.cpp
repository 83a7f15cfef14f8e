// zarkfld alone on arbitrary streams.
//
// bytes 0-1: the byte count n (big-endian, taken modulo 2048, 0 as 2048)
// byte 2:    bit 0 the character set of the decoder tables (1 ASCII)
// rest:      the coded bytes, in a block of exactly their size; the output
//            area holds exactly n + 3 bytes.
#include <cstdint>
#include <cstring>
#include <memory>

#include "compress/nucmod_tables.h"
#include "nucmod.h"
#include "nucmod_vr8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size - 3 > 0xFFFF) return 0;
    static uint8_t tables[2][ZK_NUC_DECODER_TABLE_BYTES];
    static bool built = false;
    if (!built) {
        zark::nuc::build_vr8_decoder_tables(ZK_CHARSET_EBCDIC, tables[0]);
        zark::nuc::build_vr8_decoder_tables(ZK_CHARSET_ASCII, tables[1]);
        built = true;
    }
    size_t n = (size_t{data[0]} << 8 | data[1]) % 2048;
    if (n == 0) n = 2048;
    const size_t len = size - 3;
    std::unique_ptr<uint8_t[]> coded(new uint8_t[len ? len : 1]);
    if (len) std::memcpy(coded.get(), data + 3, len);
    std::unique_ptr<uint8_t[]> out(new uint8_t[n + 3]);
    int32_t rc = 0;
    zarkfld(&rc, tables[data[2] & 1], coded.get(), static_cast<uint16_t>(len), out.get(),
            static_cast<int16_t>(n));
    if (rc == 0) {
        uint32_t sum = 0;
        for (size_t i = 0; i < n; ++i) sum += out[i];
        volatile uint32_t sink = sum;
        (void)sink;
    }
    return 0;
}
