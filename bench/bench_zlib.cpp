// Baseline: zlib raw deflate at levels 1 and 6 over 64 KiB blocks.
#include "zbench.h"

namespace {

void run()
{
    for (const auto &ds : zbench::datasets()) {
        auto blocks = zbench::concat_blocks(ds, 65536);
        zbench::row("zlib", ds.name, "deflate-1 64K", zbench::zlib_raw_deflate(blocks, 1));
        zbench::row("zlib", ds.name, "deflate-6 64K", zbench::zlib_raw_deflate(blocks, 6));
    }
}

const zbench::Registrar reg("zlib", 0, run);

} // namespace
