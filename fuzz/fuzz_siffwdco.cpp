// libFuzzer target: the fast-LZ decoders siFfwDco and siFswDco on arbitrary
// streams, each into one data area; a stream that decodes is coded again
// with siFfwCmp and must decode back to the same bytes.
#include <cstdlib>
#include <vector>

#include "nucmod_adc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static void *table = pvFswOpn(1);
    const std::vector<uint8_t> in(data, data + size);
    std::vector<uint8_t> out(ZK_ADC_DATA_BYTES);
    const int back = siFswDco(static_cast<int>(in.size()), in.data(), out.data());
    if (back > ZK_ADC_DATA_BYTES || (back < 0 && back != ZK_FSW_BAD_STREAM && back != ZK_FSW_EARLY_END))
        std::abort();
    const int r = siFfwDco(static_cast<int>(in.size()), in.data(), out.data());
    if (r < 0) {
        if (r != ZK_FSW_BAD_STREAM && r != ZK_FSW_EARLY_END) std::abort();
        return 0;
    }
    if (r > ZK_ADC_DATA_BYTES) std::abort();
    const std::vector<uint8_t> restored(out.begin(), out.begin() + r);
    std::vector<uint8_t> coded(restored.size() + 2);
    const int c = siFfwCmp(table, static_cast<unsigned>(r), restored.data(), coded.data());
    if (c < 0 || c > r + 2) std::abort();
    if (c >= r && r >= 8) return 0;  // not smaller: stored raw
    std::vector<uint8_t> again(ZK_ADC_DATA_BYTES);
    if (siFfwDco(c, coded.data(), again.data()) != r) std::abort();
    again.resize(static_cast<size_t>(r));
    if (again != restored) std::abort();
    return 0;
}
