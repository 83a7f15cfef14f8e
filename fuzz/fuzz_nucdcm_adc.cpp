// libFuzzer target: nucdcm_adc on arbitrary blocks in the adc block-buffer
// layout. The method may write only the length array, the data area and its
// own state: the gap before the envelope prefix, the prefix and the block
// must stay as they were, and a block taken as good must add up.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adc_fuzz_input.h"
#include "container/zrkmod_buffer.h"
#include "nucmod_adc.h"

using zark::AdcLayout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    void **slot = adc_fuzz::slot();
    if (size < adc_fuzz::kBlockHeader) return 0;
    const int32_t n = adc_fuzz::record_count(data);
    const size_t blen = std::min(size - adc_fuzz::kBlockHeader, AdcLayout::kCompressedBytes);

    std::vector<uint8_t> buf(AdcLayout::kBufferBytes, 0xC5);
    uint8_t *prefix = buf.data() + AdcLayout::kEnvelopePrefixOffset;
    std::memcpy(prefix, data + 2, 26 + blen);
    const std::vector<uint8_t> tail(buf.begin() + AdcLayout::kGapOffset, buf.end());

    auto *lengths = reinterpret_cast<int32_t *>(buf.data());
    const int rc = nucdcm_adc(slot, buf.data() + AdcLayout::kCompressedOffset,
                              static_cast<int32_t>(blen), lengths, &n);
    if (std::memcmp(tail.data(), buf.data() + AdcLayout::kGapOffset, tail.size()) != 0) std::abort();
    if (rc == 0) {
        if (n < 1 || n > static_cast<int32_t>(AdcLayout::kMaxRecords)) std::abort();
        const uint32_t d = uint32_t(prefix[5]) << 16 | uint32_t(prefix[6]) << 8 | prefix[7];
        int64_t sum = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (lengths[i] < 0 || lengths[i] > 65536) std::abort();
            sum += lengths[i];
        }
        if (sum != d) std::abort();
    } else if (rc != ZK_ADC_DAMAGED && rc != ZK_ADC_COUNT_MISMATCH) {
        std::abort();
    }
    return 0;
}
