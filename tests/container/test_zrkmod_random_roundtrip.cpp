// Seeded random write-then-read runs through the zrk* calls: every method,
// back-end, store flag and security kind, both character sets, variable,
// fix and stream files with full and cut physical records, record sizes,
// block sizes and record limits, one to four members with their headers,
// flushes between records, records put after a flush, and zrkpos from a
// member's header and from inside it. Every record must come back
// identical and in order under its member's header, and the reader must
// end with 2 (tests/common/zrk_roundtrip_driver.h).
//
//   ZARK_ROUNDTRIP_SEED=n   replays the run of seed n and shows its calls
//                           (with ZARK_ROUNDTRIP_RUNS: the runs from n on)
//   ZARK_ROUNDTRIP_RUNS=n   runs n seeds
//   ZARK_ROUNDTRIP_KEEP=f   writes the ZARKFILE as f and leaves it there
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "fio_test_util.h"
#include "zrk_roundtrip_driver.h"

namespace {

constexpr uint64_t kFirstSeed = 1;
constexpr uint64_t kRuns = 3000;
constexpr int kReported = 12; // failures shown with their calls

uint64_t from_environment(const char *name, uint64_t otherwise)
{
    const char *v = std::getenv(name);
    if (v == nullptr || *v == '\0') return otherwise;
    return std::strtoull(v, nullptr, 0);
}

std::string mode_family(const zrkrt::Config &g)
{
    char t[40];
    std::snprintf(t, sizeof t, "mode 0x%02X%s", static_cast<unsigned>(g.mode), g.password ? " +zrkpwd" : "");
    std::string f = t;
    if (g.method() == ZK_METHOD_ADC && !g.store()) f += " backend " + std::to_string(g.backend);
    return f;
}

std::string framing(const zrkrt::Config &g)
{
    static const char *const kFormats[] = {"variable", "fix", "undefined", "stream"};
    return std::string(kFormats[g.recformat & 3]) + " fixlen " + std::to_string(g.fixlen);
}

} // namespace

TEST(ZrkRandomRoundTrip, EveryConfigurationReadsBack)
{
    const bool replay = std::getenv("ZARK_ROUNDTRIP_SEED") != nullptr;
    const uint64_t first = from_environment("ZARK_ROUNDTRIP_SEED", kFirstSeed);
    const uint64_t runs = from_environment("ZARK_ROUNDTRIP_RUNS", replay ? 1 : kRuns);
    const char *keep = std::getenv("ZARK_ROUNDTRIP_KEEP");
    const fiotest::TempDir dir;
    zrkrt::Limits limits;
    limits.keep_file = keep != nullptr && *keep != '\0';
    const std::string path = limits.keep_file ? std::string(keep) : dir.file("random.zark");

    uint64_t passed = 0, refused = 0, failed = 0, records = 0, bytes = 0, refused_calls = 0;
    std::map<int32_t, uint64_t> refusals;
    std::set<std::string> modes, framings; // of the runs the open accepted
    for (uint64_t i = 0; i < runs; ++i) {
        const uint64_t seed = first + i;
        zrkrt::Choices choices(seed);
        const zrkrt::Outcome o = zrkrt::run(choices, path, limits);
        records += o.records;
        bytes += o.bytes;
        refused_calls += static_cast<uint64_t>(o.refused_calls);
        if (replay && runs == 1) std::cout << o.report();
        if (o.kind == zrkrt::Outcome::Refused) {
            ++refused;
            ++refusals[o.refusal];
            continue;
        }
        modes.insert(mode_family(o.cfg));
        framings.insert(framing(o.cfg));
        if (o.kind == zrkrt::Outcome::Passed) {
            ++passed;
            continue;
        }
        ++failed;
        std::cout << "failed: ZARK_ROUNDTRIP_SEED=" << seed << " | " << o.failure << " | " << o.config << "\n";
        if (failed <= kReported) ADD_FAILURE() << "ZARK_ROUNDTRIP_SEED=" << seed << "\n" << o.report();
    }
    std::cout << "runs " << runs << ": passed " << passed << ", failed " << failed << ", refused " << refused;
    for (const auto &[code, n] : refusals) std::cout << " (" << n << " with " << code << ")";
    std::cout << "; calls refused " << refused_calls << "; " << records << " records, " << bytes
              << " bytes written\n";
    EXPECT_EQ(failed, 0u) << "replay one with ZARK_ROUNDTRIP_SEED=<seed>";

    // The generator keeps to what the calls accept, and the default runs
    // write and read every method, back-end, security kind and framing.
    EXPECT_LE(refused * 5, runs);
    if (!replay && runs >= kRuns) {
        for (const char *m : {"mode 0x00", "mode 0x01", "mode 0x02", "mode 0x03 backend 0", "mode 0x03 backend 1",
                              "mode 0x03 backend 2", "mode 0x03 backend 3", "mode 0x0B", "mode 0x13 backend 0",
                              "mode 0x1B", "mode 0x23 backend 0", "mode 0x2B", "mode 0x03 +zrkpwd backend 0",
                              "mode 0x0B +zrkpwd"})
            EXPECT_TRUE(modes.count(m) != 0) << m;
        for (const char *f : {"variable fixlen 0", "variable fixlen 1", "fix fixlen 0", "fix fixlen 1",
                              "stream fixlen 0", "stream fixlen 1"})
            EXPECT_TRUE(framings.count(f) != 0) << f;
    }
}

// The bytes a seeded run records replay the same run as a fuzz input
// (what the seed maker of fuzz_zrk_roundtrip relies on): the same
// configuration and calls. (The files differ in the bytes of adc
// envelopes, whose block counter starts at random.) An input that runs
// out reads as zeros: a small run that still ends.
TEST(ZrkRandomRoundTrip, RecordedChoicesReplayTheRun)
{
    const fiotest::TempDir dir;
    const std::string path = dir.file("replay.zark");
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        zrkrt::Choices recording(seed, true);
        const zrkrt::Outcome first = zrkrt::run(recording, path);
        const zrkrt::Bytes &bytes = recording.recorded();
        zrkrt::Choices replaying(bytes.data(), bytes.size());
        const zrkrt::Outcome again = zrkrt::run(replaying, path);
        EXPECT_EQ(again.config, first.config);
        EXPECT_EQ(again.write_trace, first.write_trace);
        EXPECT_EQ(again.records, first.records);
        EXPECT_EQ(again.bytes, first.bytes);
    }
    zrkrt::Choices nothing(nullptr, 0);
    const zrkrt::Outcome empty = zrkrt::run(nothing, path);
    EXPECT_EQ(empty.kind, zrkrt::Outcome::Passed) << empty.report();
}
