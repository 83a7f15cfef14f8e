// zbench driver: data sets, timing, the zlib baseline and the table.
#include "zbench.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace zbench {
namespace {

// A registered benchmark. name is what the command-line filters match exactly, order decides when
// it runs, and fn prints its own rows and notes.
struct Section {
    const char *name;
    int order;
    void (*fn)();
};

// A function-local static, so Registrar objects built during static initialization in other files
// can push into it whatever order those files are initialized in.
std::vector<Section> &sections()
{
    static std::vector<Section> s;
    return s;
}

// Set by --quick in main before any section runs; datasets() reads it only once, when it first
// builds the data sets.
bool g_quick = false;

// Deterministic generator so every run measures the same bytes.
struct Gen {
    std::mt19937_64 rng;
    explicit Gen(uint64_t seed) : rng(seed) {}
    // n must be nonzero; the result is the 64-bit draw modulo n, so below(14) gives 0..13.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
};

const char *const kFirst[] = {"ANNA", "BERND", "CLARA", "DIETER", "EVA", "FRANZ", "GERDA",
                              "HANS", "INGE", "JONAS", "KARL", "LENA", "MARTIN", "NORA"};
const char *const kLast[] = {"MUELLER", "SCHMIDT", "SCHNEIDER", "FISCHER", "WEBER", "MEYER",
                             "WAGNER", "BECKER", "SCHULZ", "HOFFMANN", "KOCH", "RICHTER"};
const char *const kCity[] = {"BERLIN", "HAMBURG", "MUENCHEN", "KOELN", "FRANKFURT",
                             "STUTTGART", "DORTMUND", "ESSEN", "LEIPZIG", "BREMEN"};
const char *const kWords[] = {"the", "record", "block", "of", "and", "to", "file", "is",
                              "compressed", "data", "in", "a", "with", "each", "method",
                              "column", "row", "bytes", "that", "for", "are", "table",
                              "written", "read", "back", "order", "length", "value"};

// Each generator appends records until the total is at least this, so a set ends up 4 MiB plus
// less than one record.
constexpr size_t kTarget = 4u << 20;

DataSet fixed80()
{
    Gen g(1);
    DataSet ds{"fixed80", {}};
    size_t total = 0;
    while (total < kTarget) {
        char line[96];
        // The fields are 12+12+12+10+8+2+16+6 = 78 characters. below(20000)*100 is at most
        // 1999900, which fits %08u. "VERMERK" appears only when below(4) gives 0, about one line
        // in four.
        std::snprintf(line, sizeof line, "%-12s%-12s%-12s%010u%08u  %-16s%06u",
                      kFirst[g.below(14)], kLast[g.below(12)], kCity[g.below(10)],
                      g.below(100000), g.below(20000) * 100, g.below(4) ? "" : "VERMERK", g.below(1000));
        Bytes r(80, ' ');
        // Copies at most 80 bytes, so the 78-character line is padded on the right with the
        // record's spaces.
        std::memcpy(r.data(), line, std::min<size_t>(80, std::strlen(line)));
        total += r.size();
        ds.records.push_back(std::move(r));
    }
    return ds;
}

DataSet csv()
{
    Gen g(2);
    DataSet ds{"csv", {}};
    size_t total = 0;
    for (uint32_t id = 1; total < kTarget; ++id) {
        char line[160];
        int n = std::snprintf(line, sizeof line, "%u,%s,%s,2026-%02u-%02u,%u.%02u,%s", id,
                              kFirst[g.below(14)], kLast[g.below(12)], 1 + g.below(12),
                              1 + g.below(28), g.below(5000), g.below(100),
                              g.below(3) ? "OK" : "PENDING");
        // The record is the n formatted bytes, with no terminating NUL and no newline.
        Bytes r(line, line + n);
        total += r.size();
        ds.records.push_back(std::move(r));
    }
    return ds;
}

DataSet text()
{
    Gen g(3);
    DataSet ds{"text", {}};
    size_t total = 0;
    while (total < kTarget) {
        std::string s;
        // Each record reaches at least 20 to 79 characters of space-separated words, then ends
        // with a period.
        size_t want = 20 + g.below(60);
        while (s.size() < want) {
            if (!s.empty()) s += ' ';
            s += kWords[g.below(sizeof kWords / sizeof *kWords)];
        }
        s += '.';
        Bytes r(s.begin(), s.end());
        total += r.size();
        ds.records.push_back(std::move(r));
    }
    return ds;
}

DataSet binary()
{
    Gen g(4);
    DataSet ds{"binary", {}};
    size_t total = 0;
    while (total < kTarget) {
        Bytes r(64, 0);
        // Layout of the 64 bytes: a at 0..3 and b at 8..11 in host byte order, c at 16, values
        // 0..3 in bytes 24..39, and zeros everywhere else.
        uint32_t a = g.below(1000), b = g.below(1u << 20), c = g.below(16);
        std::memcpy(&r[0], &a, 4);
        std::memcpy(&r[8], &b, 4);
        r[16] = static_cast<uint8_t>(c);
        for (int i = 24; i < 40; ++i) r[i] = static_cast<uint8_t>(g.below(4));
        total += r.size();
        ds.records.push_back(std::move(r));
    }
    return ds;
}

DataSet random_bytes()
{
    Gen g(5);
    DataSet ds{"random", {}};
    size_t total = 0;
    while (total < kTarget) {
        // Lengths run from 1 to 200, and each byte is the low 8 bits of a 64-bit draw.
        Bytes r(1 + g.below(200));
        for (auto &b : r) b = static_cast<uint8_t>(g.rng());
        total += r.size();
        ds.records.push_back(std::move(r));
    }
    return ds;
}

} // namespace

size_t DataSet::total_bytes() const
{
    size_t t = 0;
    for (const auto &r : records) t += r.size();
    return t;
}

const std::vector<DataSet> &datasets()
{
    // Built once, on the first call. g_quick must already be final by then, which main ensures by
    // parsing the arguments before running any section.
    static const std::vector<DataSet> all = [] {
        std::vector<DataSet> v;
        v.push_back(fixed80());
        v.push_back(csv());
        v.push_back(text());
        v.push_back(binary());
        v.push_back(random_bytes());
        if (g_quick)
            for (auto &ds : v) ds.records.resize(ds.records.size() / 8);
        return v;
    }();
    return all;
}

std::vector<Bytes> concat_blocks(const DataSet &ds, size_t block_bytes)
{
    std::vector<Bytes> blocks;
    Bytes cur;
    for (const auto &r : ds.records) {
        // A new block starts only when cur already holds something, so an oversized record always
        // starts in an empty block. With block_bytes 100 and records of 60, 50 and 150 bytes, the
        // blocks are 60, 50 and 100 bytes.
        if (!cur.empty() && cur.size() + r.size() > block_bytes) {
            blocks.push_back(std::move(cur));
            cur.clear();
        }
        // Only the first block_bytes of a record are kept; the rest is dropped, not carried into
        // the next block.
        cur.insert(cur.end(), r.begin(), r.begin() + std::min(r.size(), block_bytes));
    }
    if (!cur.empty()) blocks.push_back(std::move(cur));
    return blocks;
}

double time_runs(const std::function<void()> &fn)
{
    using clock = std::chrono::steady_clock;
    const double min_s = g_quick ? 0.05 : 0.4;
    // The warm-up run is not counted, so first-touch costs stay out of the mean.
    fn(); // warm up
    int runs = 0;
    auto t0 = clock::now();
    double el = 0;
    // The do-while guarantees at least one timed run even when a single run takes longer than
    // min_s.
    do {
        fn();
        ++runs;
        el = std::chrono::duration<double>(clock::now() - t0).count();
    } while (el < min_s);
    return el / runs;
}

Measure zlib_raw_deflate(const std::vector<Bytes> &blocks, int level)
{
    size_t in_total = 0, out_total = 0, cap = 0;
    for (const auto &b : blocks) {
        in_total += b.size();
        // One capacity serves every packed buffer and the restore buffer. deflateBound is at least
        // the input size, so any block fits when restored, and the 64 extra bytes are slack.
        cap = std::max<size_t>(cap, deflateBound(nullptr, b.size()) + 64);
    }
    z_stream d{};
    // Window bits of -15 give raw deflate with no zlib header or checksum, so only the compressed
    // payload counts toward the ratio.
    if (deflateInit2(&d, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    z_stream in{};
    if (inflateInit2(&in, -15) != Z_OK) throw std::runtime_error("inflateInit2");

    // All buffers are allocated here, outside the timed lambdas, so allocation is not part of the
    // measured speed.
    std::vector<Bytes> packed(blocks.size(), Bytes(cap));
    std::vector<size_t> packed_len(blocks.size());
    auto compress_all = [&] {
        for (size_t i = 0; i < blocks.size(); ++i) {
            // Each block is its own stream. The reset reuses the state without freeing and
            // reallocating it.
            deflateReset(&d);
            d.next_in = const_cast<Bytef *>(blocks[i].data());
            d.avail_in = static_cast<uInt>(blocks[i].size());
            d.next_out = packed[i].data();
            d.avail_out = static_cast<uInt>(cap);
            // A single Z_FINISH call has to finish the stream; cap is sized so the output always
            // fits.
            if (deflate(&d, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
            packed_len[i] = cap - d.avail_out;
        }
    };
    Bytes back(cap);
    auto restore_all = [&] {
        for (size_t i = 0; i < blocks.size(); ++i) {
            inflateReset(&in);
            in.next_in = packed[i].data();
            in.avail_in = static_cast<uInt>(packed_len[i]);
            in.next_out = back.data();
            in.avail_out = static_cast<uInt>(back.size());
            if (inflate(&in, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("inflate");
        }
    };
    Measure m;
    // Compression is timed first because restore_all reads packed and packed_len, which the first
    // compress run fills.
    double tc = time_runs(compress_all);
    double td = time_runs(restore_all);
    // The lengths come from the last compress run; the input is the same each time, so every run
    // stores the same sizes.
    for (size_t l : packed_len) out_total += l;
    deflateEnd(&d);
    inflateEnd(&in);
    // The ratio is 0 when nothing was stored, for example when there are no blocks.
    m.ratio = out_total ? double(in_total) / double(out_total) : 0;
    // MB here means 10^6 bytes of original input.
    m.comp_mbs = in_total / 1e6 / tc;
    m.decomp_mbs = in_total / 1e6 / td;
    return m;
}

void row(const std::string &section, const std::string &data, const std::string &method,
         const Measure &m)
{
    char c[32], d[32];
    if (m.comp_mbs >= 0) std::snprintf(c, sizeof c, "%10.1f", m.comp_mbs);
    else std::snprintf(c, sizeof c, "%10s", "-");
    if (m.decomp_mbs >= 0) std::snprintf(d, sizeof d, "%10.1f", m.decomp_mbs);
    else std::snprintf(d, sizeof d, "%10s", "-");
    std::printf("%-12s %-10s %-22s %8.3f %s %s\n", section.c_str(), data.c_str(), method.c_str(),
                m.ratio, c, d);
    // Flushed after every row so the table appears as each section finishes, even when output goes
    // to a pipe.
    std::fflush(stdout);
}

void note(const std::string &text)
{
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

// Meant to be constructed as a static object, so it runs before main.
Registrar::Registrar(const char *name, int order, void (*fn)())
{
    sections().push_back({name, order, fn});
}

bool quick() { return g_quick; }

} // namespace zbench

int main(int argc, char **argv)
{
    using namespace zbench;
    std::vector<std::string> filters;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) g_quick = true;
        else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: zbench [--quick] [section...]\n");
            return 0;
        } else filters.emplace_back(argv[i]);
    }
    auto &s = sections();
    // stable_sort keeps sections with the same order in registration order, which in turn follows
    // static initialization order across files.
    std::stable_sort(s.begin(), s.end(),
                     [](const auto &a, const auto &b) { return a.order < b.order; });
    std::printf("%-12s %-10s %-22s %8s %10s %10s\n", "section", "data", "method", "ratio",
                "comp MB/s", "dec MB/s");
    for (const auto &sec : s) {
        // With no filters every section runs. An argument that matches no section name runs
        // nothing and prints nothing for it.
        if (!filters.empty() &&
            std::find(filters.begin(), filters.end(), sec.name) == filters.end())
            continue;
        sec.fn();
    }
    return 0;
}
