// cx7 and vr8 beside cx8 and zlib level 6: the records of each data set
// are collected into blocks of a block buffer as the record interface
// collects them, each block is compressed with nuccmp and restored with
// nucdcm; zlib compresses the same records of each block, concatenated.
#include <cstdio>

#include "nuc_bench.h"

namespace {

void run()
{
    for (const auto &ds : zbench::datasets()) {
        const nucbench::Blocks src = nucbench::collect(ds);
        const zbench::Measure z = zbench::zlib_raw_deflate(src.plain, 6);
        zbench::row("cx7/vr8", ds.name, "zlib-6 same blocks", z);
        const zbench::Measure cx8 = nucbench::measure(ZK_METHOD_CX8, ds);
        zbench::row("cx7/vr8", ds.name, "cx8", cx8);
        const zbench::Measure cx7 = nucbench::measure(ZK_METHOD_CX7, ds);
        zbench::row("cx7/vr8", ds.name, "cx7", cx7);
        const zbench::Measure vr8 = nucbench::measure(ZK_METHOD_VR8, ds);
        zbench::row("cx7/vr8", ds.name, "vr8", vr8);
        char line[160];
        std::snprintf(line, sizeof line,
                      "vr8: %.1fx zlib-6 compress speed (goal >= 4: %s), ratio %.3f vs zlib %.3f",
                      vr8.comp_mbs / z.comp_mbs, vr8.comp_mbs >= 4 * z.comp_mbs ? "met" : "MISSED",
                      vr8.ratio, z.ratio);
        zbench::note(line);
    }
}

const zbench::Registrar reg("cx7/vr8", 20, run);

} // namespace
