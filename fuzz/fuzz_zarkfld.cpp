// zarkfld alone on arbitrary streams: the answer must be 0 or one of the
// reader's codes, and bytes that decode are coded again with zarkflc (into
// an area of exactly the documented size) and must decode back alike.
//
// bytes 0-1: the byte count n (big-endian, taken modulo 2048, 0 as 2048)
// byte 2:    bit 0 the character set of the tables (1 ASCII)
// rest:      the coded bytes, in a block of exactly their size; the output
//            area holds exactly n + 3 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/nucmod_tables.h"
#include "nucmod.h"
#include "nucmod_vr8.h"

namespace {

void require(bool ok)
{
    if (!ok) std::abort();
}

struct Tables {
    uint8_t decoder[2][ZK_NUC_DECODER_TABLE_BYTES];
    uint8_t encoder[2][ZK_NUC_ENCODER_TABLE_BYTES];
    Tables()
    {
        for (int32_t cs : {ZK_CHARSET_EBCDIC, ZK_CHARSET_ASCII}) {
            zark::nuc::build_vr8_decoder_tables(cs, decoder[cs]);
            zark::nuc::build_vr8_encoder_tables(cs, encoder[cs]);
        }
    }
};

int32_t decode(const uint8_t *tables, const std::vector<uint8_t> &coded, size_t n, std::vector<uint8_t> &out)
{
    out.assign(n + 3, 0);
    int32_t rc = 0;
    const uint8_t none = 0;
    zarkfld(&rc, tables, coded.empty() ? &none : coded.data(), static_cast<uint16_t>(coded.size()), out.data(),
            static_cast<int16_t>(n));
    return rc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size - 3 > 0xFFFF) return 0;
    static const Tables tables;
    size_t n = (size_t{data[0]} << 8 | data[1]) % 2048;
    if (n == 0) n = 2048;
    const int cs = data[2] & 1;
    const std::vector<uint8_t> coded(data + 3, data + size);
    std::vector<uint8_t> out;
    const int32_t rc = decode(tables.decoder[cs], coded, n, out);
    if (rc != 0) {
        require(rc >= ZK_VR8_BAD_START && rc <= ZK_VR8_BAD_CHECK);
        return 0;
    }

    // The decoded bytes (consumed by the coder: a copy with 4 bytes behind).
    std::vector<uint8_t> values(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    values.resize(n + 4);
    std::vector<uint8_t> again((19 + 38 * ((n + 2) / 4) + 7) / 8);
    uint16_t len = 0;
    zarkflc(tables.encoder[cs], values.data(), static_cast<int32_t>(n), again.data(), &len);
    require(len > 0 && len <= again.size());
    again.resize(len);
    std::vector<uint8_t> back;
    require(decode(tables.decoder[cs], again, n, back) == 0);
    require(std::memcmp(back.data(), out.data(), n) == 0);
    return 0;
}
