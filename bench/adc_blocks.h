// The adc blocks of a data set, packed as the record interface packs them:
// at most 4095 records and 65536 data bytes per block (a longer record is
// cut). Shared by the adc and the envelope sections.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "container/zrkmod_buffer.h"
#include "zbench.h"

namespace zbench {

struct AdcBlock {
    std::vector<int32_t> lengths;
    Bytes data;
};

inline std::vector<AdcBlock> pack_adc_blocks(const DataSet &ds)
{
    using zark::AdcLayout;
    std::vector<AdcBlock> blocks;
    AdcBlock cur;
    for (const auto &r : ds.records) {
        const size_t len = std::min<size_t>(r.size(), AdcLayout::kDataBytes);
        if (!cur.lengths.empty() && (cur.data.size() + len > AdcLayout::kDataBytes ||
                                     cur.lengths.size() >= AdcLayout::kMaxRecords)) {
            blocks.push_back(std::move(cur));
            cur = AdcBlock{};
        }
        cur.lengths.push_back(static_cast<int32_t>(len));
        cur.data.insert(cur.data.end(), r.begin(), r.begin() + static_cast<ptrdiff_t>(len));
    }
    if (!cur.lengths.empty()) blocks.push_back(std::move(cur));
    return blocks;
}

} // namespace zbench
