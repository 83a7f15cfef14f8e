// cx8 beside zlib raw deflate level 6 on the same blocks: the records of
// each data set are collected into block buffers of 32 KiB as the record
// interface collects them, each block is compressed with nuccmp and
// restored with nucdcm; deflate codes the same blocks' record bytes.
#include <cstdio>

#include "nuc_bench.h"

namespace {

void run()
{
    for (const auto &ds : zbench::datasets()) {
        const nucbench::Blocks src = nucbench::collect(ds);
        const zbench::Measure m = nucbench::measure(ZK_METHOD_CX8, ds);
        const zbench::Measure z = zbench::zlib_raw_deflate(src.plain, 6);
        zbench::row("cx8", ds.name, "cx8 32K", m);
        zbench::row("cx8", ds.name, "deflate-6 same blocks", z);
        const size_t nblocks = src.bufs.size();
        char line[200];
        std::snprintf(line, sizeof line,
                      "%zu blocks, %.0f records/block; compress %.1fx deflate-6 (goal >= 8: %s), "
                      "decompress %.2fx inflate (goal >= 1: %s)",
                      nblocks, double(ds.records.size()) / double(nblocks), m.comp_mbs / z.comp_mbs,
                      m.comp_mbs >= 8 * z.comp_mbs ? "met" : "missed", m.decomp_mbs / z.decomp_mbs,
                      m.decomp_mbs >= z.decomp_mbs ? "met" : "missed");
        zbench::note(line);
    }
}

const zbench::Registrar reg("cx8", 10, run);

} // namespace
