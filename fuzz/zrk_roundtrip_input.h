// Shared by the write-then-read fuzz target and its seed maker: how large
// a run decoded from an input may grow (the driver and the decoding are
// tests/common/zrk_roundtrip_driver.h).
#pragma once

#include "tests/common/zrk_roundtrip_driver.h"

namespace zrk_roundtrip_fuzz {

// Small runs keep the executions fast; one in eight may hold the longest
// records (65536 bytes of adc).
inline zrkrt::Limits limits()
{
    zrkrt::Limits l;
    l.budget_small = 12 * 1024;
    l.budget_large = 160 * 1024;
    l.records_per_run = 600;
    return l;
}

} // namespace zrk_roundtrip_fuzz
