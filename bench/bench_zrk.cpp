// Whole files through the record interface: every record of a data set
// put with zrkput into a ZARKFILE on disk and got back with zrkget, per
// method, beside zlib raw deflate at levels 6 and 1 on the same bytes
// (64 KiB blocks in memory).
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_fio_file.h"
#include "tests/common/zrk_test_util.h"
#include "zbench.h"

namespace {

// backend names the environment variable that set_backend turns on for this row, or null for the
// default.
struct Variant {
    const char *name;
    int32_t mode;
    const char *backend; // adc: ZK_FAST_SUPPORT or ZK_ZEDC_SUPPORT
};

const Variant kVariants[] = {
    {"cx8", ZK_METHOD_CX8, nullptr},          {"cx7", ZK_METHOD_CX7, nullptr},
    {"vr8", ZK_METHOD_VR8, nullptr},          {"adc", ZK_METHOD_ADC, nullptr},
    {"adc + fast LZ", ZK_METHOD_ADC, "ZK_FAST_SUPPORT"}, {"adc + deflate", ZK_METHOD_ADC, "ZK_ZEDC_SUPPORT"},
};
// run reads m[0] as cx8 and m[4] as adc + fast LZ, so the order of kVariants must stay as it is.
constexpr size_t kCount = sizeof kVariants / sizeof *kVariants;

// Clears both backend variables, then sets at most one of them to "ON"; null leaves both unset.
void set_backend(const char *which)
{
    unsetenv("ZK_FAST_SUPPORT");
    unsetenv("ZK_ZEDC_SUPPORT");
    if (which != nullptr) setenv(which, "ON", 1);
}

zrktest::OpenArgs args_for(const Variant &v, int32_t openmode)
{
    zrktest::OpenArgs a;
    a.openmode = openmode;
    a.show = ZK_SHOW_NONE;
    a.mode = v.mode;
    a.maxbuffer = 65536;
    a.headers = ZRK_HEADERS_NONE;
    a.recformat = ZK_RECFM_FIX;
    // cx7 uses records of 4095 bytes; every other method uses 32760.
    a.recsize = v.mode == ZK_METHOD_CX7 ? 4095 : 32760;
    // Only the low two bits of mode are compared with ZK_METHOD_ADC to choose between the ADC and
    // matrix record limits.
    a.maxrecords = (v.mode & 0x03) == ZK_METHOD_ADC ? ZK_MAX_ADC_RECORDS : ZK_MAX_MATRIX_RECORDS;
    return a;
}

void write_all(const std::string &path, const Variant &v, const zbench::DataSet &ds)
{
    zrktest::Handle w;
    zrktest::OpenArgs a = args_for(v, ZK_OPEN_WRITE);
    if (w.open(path, a) != 0) throw std::runtime_error("zrk write open");
    for (const auto &r : ds.records)
        if (w.put(static_cast<int32_t>(r.size()), r.data()) != 0) throw std::runtime_error("zrkput");
    // Flush and close must both return 0; when flush fails, the || skips cls.
    if (w.flu().rc != 0 || w.cls().rc != 0) throw std::runtime_error("zrk close");
}

// Reads every record; with check, compares them with the data set.
void read_all(const std::string &path, const Variant &v, const zbench::DataSet &ds, bool check)
{
    zrktest::Handle r;
    zrktest::OpenArgs a = args_for(v, ZK_OPEN_READ);
    if (r.open(path, a) != 0) throw std::runtime_error("zrk read open");
    std::vector<uint8_t> buf(70000);
    const int32_t cap = static_cast<int32_t>(buf.size());
    size_t n = 0;
    for (;;) {
        int32_t rc = -1, len = 0;
        zrkget(&r.h, &rc, &len, buf.data(), &cap);
        // ZRK_RC_NEXT_FILE is passed over without counting a record; ZK_RC_EOF ends the loop and
        // any other nonzero rc throws.
        if (rc == ZRK_RC_NEXT_FILE) continue;
        if (rc == ZK_RC_EOF) break;
        if (rc != 0) throw std::runtime_error("zrkget " + std::to_string(rc));
        // With check, the nth record must match the data set's nth in length and bytes; a record
        // beyond the set's count also throws.
        if (check && (n >= ds.records.size() || ds.records[n].size() != static_cast<size_t>(len) ||
                      !std::equal(buf.begin(), buf.begin() + len, ds.records[n].begin())))
            throw std::runtime_error("record " + std::to_string(n) + " did not read back");
        ++n;
    }
    // The count must match even when check is off, as in the timed reads.
    if (n != ds.records.size()) throw std::runtime_error("records missing");
    r.h->state = ZRK_STATE_FLUSHED;
}

zbench::Measure measure(const Variant &v, const zbench::DataSet &ds, const std::string &path)
{
    // The backend is set before the first open so that write and read see the same one; it is
    // cleared only after timing.
    set_backend(v.backend);
    write_all(path, v, ds);
    // One checked round trip runs before timing, so the timed reads can skip the comparison.
    read_all(path, v, ds, true);
    zbench::Measure m;
    const double tw = zbench::time_runs([&] { write_all(path, v, ds); });
    const double tr = zbench::time_runs([&] { read_all(path, v, ds, false); });
    set_backend(nullptr);
    const double total = static_cast<double>(ds.total_bytes());
    // The size is that of the last timed write.
    const auto stored = static_cast<double>(zbench_fio::file_size(path));
    m.ratio = stored > 0 ? total / stored : 0;
    m.comp_mbs = total / 1e6 / tw;
    m.decomp_mbs = total / 1e6 / tr;
    return m;
}

// The machine is shared: every row is the best of its rounds, taken in
// turn with the zlib baselines so that all see the same load.
void best(zbench::Measure &into, const zbench::Measure &m)
{
    // The ratio is taken from the latest round, while each speed keeps the best of all rounds.
    into.ratio = m.ratio;
    into.comp_mbs = std::max(into.comp_mbs, m.comp_mbs);
    into.decomp_mbs = std::max(into.decomp_mbs, m.decomp_mbs);
}

std::string verdict(bool ok) { return ok ? "met" : "NOT met"; }

void run()
{
    const std::string path = zbench_fio::scratch_path("zbench_zrk");
    // Each of the 1 or 3 rounds measures both zlib levels and every variant in turn.
    const int rounds = zbench::quick() ? 1 : 3;
    for (const auto &ds : zbench::datasets()) {
        const auto blocks = zbench::concat_blocks(ds, 65536);
        zbench::Measure z6, z1, m[kCount];
        for (int round = 0; round < rounds; ++round) {
            best(z6, zbench::zlib_raw_deflate(blocks, 6));
            best(z1, zbench::zlib_raw_deflate(blocks, 1));
            for (size_t i = 0; i < kCount; ++i) best(m[i], measure(kVariants[i], ds, path));
        }
        zbench::row("zrk file", ds.name, "zlib deflate-6", z6);
        zbench::row("zrk file", ds.name, "zlib deflate-1", z1);
        for (size_t i = 0; i < kCount; ++i) zbench::row("zrk file", ds.name, kVariants[i].name, m[i]);

        char line[256];
        // The factor is write MB/s over zlib-6 MB/s: 500 against 80 prints 6.2 x and met.
        std::snprintf(line, sizeof line, "goal cx8 write >= 5 x zlib-6: %.1f x: %s", m[0].comp_mbs / z6.comp_mbs,
                      verdict(m[0].comp_mbs >= 5 * z6.comp_mbs).c_str());
        zbench::note(line);
        std::snprintf(line, sizeof line, "goal adc + fast LZ write >= 3 x zlib-6: %.1f x: %s",
                      m[4].comp_mbs / z6.comp_mbs, verdict(m[4].comp_mbs >= 3 * z6.comp_mbs).c_str());
        zbench::note(line);
        // slow lists, comma-separated, every variant whose read is slower than zlib-6 inflate; an
        // empty list means the goal is met.
        std::string slow;
        for (size_t i = 0; i < kCount; ++i)
            if (m[i].decomp_mbs < z6.decomp_mbs) slow += std::string(slow.empty() ? "" : ", ") + kVariants[i].name;
        std::snprintf(line, sizeof line, "goal every read >= zlib inflate (%.1f MB/s): %s%s%s", z6.decomp_mbs,
                      verdict(slow.empty()).c_str(), slow.empty() ? "" : ": ", slow.c_str());
        zbench::note(line);
    }
    // Every variant reuses one scratch path, and the file is removed only after all data sets.
    std::remove(path.c_str());
}

const zbench::Registrar reg("zrk", 60, run);

} // namespace
