// Method adc with each back-end beside zlib level 6 on the same blocks:
// records packed as the record interface packs them (at most 4095 records
// and 65536 data bytes per block), compressed with nuccmp_adc and restored
// with nucdcm_adc in the block-buffer layout.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "adc_blocks.h"
#include "container/zrkmod_buffer.h"
#include "nucmod_adc.h"
#include "zbench.h"

namespace {

using zark::AdcLayout;

using Block = zbench::AdcBlock;

// Picks the back-end for the next measure call through the process environment. A null argument
// removes the variable instead of setting it, so the plain "adc" variant runs with neither
// variable present.
void set_env(const char *zedc, const char *fast)
{
    if (zedc) setenv("ZK_ZEDC_SUPPORT", zedc, 1);
    else unsetenv("ZK_ZEDC_SUPPORT");
    if (fast) setenv("ZK_FAST_SUPPORT", fast, 1);
    else unsetenv("ZK_FAST_SUPPORT");
}

// Whole blocks through the method, or (section_only) the data sections
// alone through the back-end switch. Each block has a block buffer of its
// own, filled once, so the timing holds the method calls alone.
zbench::Measure measure(const std::vector<Block> &blocks, bool section_only)
{
    // One method slot serves both the timed compression and the restore passes of this call, and
    // it is closed once both are done.
    void *slot = nullptr;
    if (nucopn_adc(&slot, 0, 1) != 0) throw std::runtime_error("nucopn_adc");
    // For each block, w holds the input block buffer and its compressed area, and r is the buffer
    // the restore writes into. The helpers give the lengths section at the front, the data section
    // and the compressed area at their AdcLayout offsets. stored is the byte count the compressed
    // area holds after compress_all.
    struct Buffers {
        std::vector<uint8_t> w, r;
        uint32_t stored = 0;
        int32_t *lengths(std::vector<uint8_t> &v) { return reinterpret_cast<int32_t *>(v.data()); }
        uint8_t *data(std::vector<uint8_t> &v) { return v.data() + AdcLayout::kDataOffset; }
        uint8_t *area(std::vector<uint8_t> &v) { return v.data() + AdcLayout::kCompressedOffset; }
    };
    std::vector<Buffers> bufs(blocks.size());
    size_t in_total = 0, out_total = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks[i];
        bufs[i].w.assign(AdcLayout::kBufferBytes, 0);
        bufs[i].r.assign(AdcLayout::kBufferBytes, 0);
        // The record lengths go in as 4-byte ints at the front of the buffer.
        std::memcpy(bufs[i].lengths(bufs[i].w), b.lengths.data(), b.lengths.size() * 4);
        std::memcpy(bufs[i].data(bufs[i].w), b.data.data(), b.data.size());
        in_total += b.data.size();
    }
    auto compress_all = [&] {
        for (size_t i = 0; i < blocks.size(); ++i) {
            Buffers &bf = bufs[i];
            uint32_t len = static_cast<uint32_t>(blocks[i].data.size());
            // In section-only mode, n carries the data length in and e the area's capacity; after
            // the call, e is taken as the compressed size.
            if (section_only) {
                unsigned n = len, e = AdcLayout::kCompressedBytes;
                zrkxadcc(&slot, bf.data(bf.w), &n, bf.area(bf.w), &e);
                // When the back-end gains nothing, the data is kept as is, and the same test on
                // restore picks the copy path. For example, a 1000-byte block coded to 1200 bytes
                // is stored as its 1000 raw bytes, stored becomes 1000, and restore_all copies it
                // back because 1000 >= 1000.
                if (e >= n) std::memcpy(bf.area(bf.w), bf.data(bf.w), n);  // stored raw
                len = e < n ? e : n;
            } else if (nuccmp_adc(&slot, bf.lengths(bf.w), static_cast<int32_t>(blocks[i].lengths.size()),
                                  bf.area(bf.w), &len) != 0) {
                throw std::runtime_error("nuccmp_adc");
            }
            bf.stored = len;
        }
    };
    const double tc = zbench::time_runs(compress_all);
    for (size_t i = 0; i < blocks.size(); ++i) {
        Buffers &bf = bufs[i];
        // This copy is untimed. The prefix before the compressed area and the stored bytes move
        // from w to r, so the restore reads a buffer that the compression did not write.
        std::memcpy(bf.area(bf.r) - AdcLayout::kEnvelopePrefixBytes,
                    bf.area(bf.w) - AdcLayout::kEnvelopePrefixBytes,
                    AdcLayout::kEnvelopePrefixBytes + bf.stored);
        // Only the stored bytes count toward the ratio; the prefix does not.
        out_total += bf.stored;
    }
    auto restore_all = [&] {
        for (size_t i = 0; i < blocks.size(); ++i) {
            Buffers &bf = bufs[i];
            if (section_only) {
                if (bf.stored >= blocks[i].data.size()) {
                    std::memcpy(bf.data(bf.r), bf.area(bf.r), blocks[i].data.size());
                    continue;
                }
                int rc = 0;
                // got starts as the full capacity of the data section.
                unsigned n = bf.stored, got = AdcLayout::kDataBytes;
                zrkadcd(&slot, &rc, bf.area(bf.r), &n, bf.data(bf.r), &got);
                if (rc != 0) throw std::runtime_error("zrkadcd");
            } else {
                const int32_t n = static_cast<int32_t>(blocks[i].lengths.size());
                // n is the block's record count. The restore fills the lengths section of r, which
                // is checked after timing.
                if (nucdcm_adc(&slot, bf.area(bf.r), static_cast<int32_t>(bf.stored), bf.lengths(bf.r), &n) != 0)
                    throw std::runtime_error("nucdcm_adc");
            }
        }
    };
    const double td = zbench::time_runs(restore_all);
    // Every block must read back as it went in.
    for (size_t i = 0; i < blocks.size(); ++i) {
        Buffers &bf = bufs[i];
        // Lengths are compared only for whole-block runs, because the section-only path restores
        // the data section alone.
        if (std::memcmp(bf.data(bf.r), blocks[i].data.data(), blocks[i].data.size()) != 0 ||
            (!section_only &&
             std::memcmp(bf.lengths(bf.r), blocks[i].lengths.data(), blocks[i].lengths.size() * 4) != 0))
            throw std::runtime_error("adc block did not read back");
    }
    nuccls_adc(&slot);
    zbench::Measure m;
    // With no blocks, out_total is 0 and the ratio is reported as 0 rather than divided by it.
    m.ratio = out_total ? double(in_total) / double(out_total) : 0;
    m.comp_mbs = double(in_total) / 1e6 / tc;
    m.decomp_mbs = double(in_total) / 1e6 / td;
    return m;
}

std::string verdict(bool ok) { return ok ? "met" : "NOT met"; }

// The machine is shared: every row is the best of three runs, taken in turn
// with the zlib baseline so that both see the same load.
void best(zbench::Measure &into, const zbench::Measure &m)
{
    // The ratio does not depend on timing, so the last run's value is kept; each speed keeps the
    // fastest run seen.
    into.ratio = m.ratio;
    into.comp_mbs = std::max(into.comp_mbs, m.comp_mbs);
    into.decomp_mbs = std::max(into.decomp_mbs, m.decomp_mbs);
}

void run()
{
    struct Variant {
        const char *name;
        const char *zedc, *fast;
        bool section_only;
    };
    // Each variant names its environment settings. The section-only rows time the back-end on the
    // data sections alone, so the whole-block row beside each one shows what the method adds
    // around it.
    const Variant variants[] = {
        {"adc", nullptr, nullptr, false},
        {"adc + fast LZ", nullptr, "ON", false},
        {"fast LZ section only", nullptr, "ON", true},
        {"adc + deflate", "ON", nullptr, false},
        {"deflate section only", "ON", nullptr, true},
    };
    constexpr size_t kVariants = sizeof variants / sizeof *variants;
    for (const auto &ds : zbench::datasets()) {
        const auto blocks = zbench::pack_adc_blocks(ds);
        std::vector<zbench::Bytes> raw;
        for (const auto &b : blocks) raw.push_back(b.data);
        zbench::Measure z;
        zbench::Measure m[kVariants];
        for (int round = 0; round < 3; ++round) {
            best(z, zbench::zlib_raw_deflate(raw, 6));
            for (size_t v = 0; v < kVariants; ++v) {
                // The environment is set immediately before each measure call, so each variant
                // runs under its own settings.
                set_env(variants[v].zedc, variants[v].fast);
                best(m[v], measure(blocks, variants[v].section_only));
            }
            // Clears both variables after each round, so the next round's zlib baseline and
            // anything run after this benchmark see neither of them.
            set_env(nullptr, nullptr);
        }
        zbench::row("adc", ds.name, "zlib deflate-6", z);
        for (size_t v = 0; v < kVariants; ++v) zbench::row("adc", ds.name, variants[v].name, m[v]);

        // m follows the order of variants: a is whole-block adc, f is adc with fast LZ, g is adc
        // with deflate, and gs is deflate on the data sections only.
        const zbench::Measure &a = m[0], &f = m[1], &g = m[3], &gs = m[4];
        char line[256];
        // The speed goal against zlib is not judged on the random and binary data sets.
        if (ds.name != "random" && ds.name != "binary") {
            std::snprintf(line, sizeof line, "goal adc comp >= zlib-6 comp: %.1f vs %.1f MB/s: %s",
                          a.comp_mbs, z.comp_mbs, verdict(a.comp_mbs >= z.comp_mbs).c_str());
            zbench::note(line);
        }
        std::snprintf(line, sizeof line, "goal fast LZ comp >= 5 x zlib-6: %.1f x: %s",
                      f.comp_mbs / z.comp_mbs, verdict(f.comp_mbs >= 5 * z.comp_mbs).c_str());
        zbench::note(line);
        // For the same bytes, the speed ratio equals the time ratio. zlib at 50 MB/s against the
        // deflate section at 46 MB/s gives 1.09, which is within the 1.10 bound. The whole-block
        // figure is printed but not judged.
        std::snprintf(line, sizeof line,
                      "goal deflate back-end time within 10%% of zlib: %.2f x (whole block %.2f x): %s",
                      z.comp_mbs / gs.comp_mbs, z.comp_mbs / g.comp_mbs,
                      verdict(z.comp_mbs / gs.comp_mbs <= 1.10).c_str());
        zbench::note(line);
    }
}

// This object is constructed during static initialization, so run is registered under "adc" before
// main starts.
const zbench::Registrar reg("adc", 40, run);

} // namespace
