// Seeded random write-then-read runs through the zrk* calls: every method,
// back-end, store flag and security kind, both character sets, variable,
// fix and stream files with full and cut physical records, record sizes,
// block sizes and record limits, one to four members with their headers,
// flushes between records, records put after a flush, and zrkpos from a
// member's header and from inside it. Every record must come back
// identical and in order under its member's header, and the reader must
// end with 2.
//
//   ZARK_ROUNDTRIP_SEED=n   replays the run of seed n (alone, unless
//                           ZARK_ROUNDTRIP_RUNS is given too)
//   ZARK_ROUNDTRIP_RUNS=n   runs n seeds from the first one
//   ZARK_ROUNDTRIP_KEEP=f   writes the ZARKFILE as f and leaves it there
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "fio_test_util.h"
#include "zrk_roundtrip_driver.h"

namespace {

constexpr uint64_t kFirstSeed = 1;
constexpr uint64_t kRuns = 3000;
constexpr int kReported = 12; // failures shown in full

uint64_t from_environment(const char *name, uint64_t otherwise)
{
    const char *v = std::getenv(name);
    if (v == nullptr || *v == '\0') return otherwise;
    return std::strtoull(v, nullptr, 0);
}

} // namespace

TEST(ZrkRandomRoundTrip, EveryConfigurationReadsBack)
{
    const bool replay = std::getenv("ZARK_ROUNDTRIP_SEED") != nullptr;
    const uint64_t first = from_environment("ZARK_ROUNDTRIP_SEED", kFirstSeed);
    const uint64_t runs = from_environment("ZARK_ROUNDTRIP_RUNS", replay ? 1 : kRuns);
    const fiotest::TempDir dir;
    const char *keep = std::getenv("ZARK_ROUNDTRIP_KEEP");
    const std::string path = keep != nullptr && *keep != '\0' ? std::string(keep) : dir.file("random.zark");
    zrkrt::Limits limits;
    limits.keep_file = keep != nullptr && *keep != '\0';

    uint64_t passed = 0, refused = 0, failed = 0, records = 0, bytes = 0, refused_calls = 0;
    std::map<int32_t, uint64_t> refusals;
    std::map<std::string, uint64_t> tried; // runs that were not refused, by mode and framing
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
        // "mode=0x0B ... recformat=fix fixlen=0" names the family.
        const std::string &c = o.config;
        const std::string mode = c.substr(0, c.find(' ', c.find(' ') + 1));
        const size_t at = c.find("recformat=");
        tried[mode.substr(0, mode.find(" charset")) + " " + c.substr(at, c.find(" recsize") - at)]++;
        if (o.kind == zrkrt::Outcome::Passed) {
            ++passed;
            continue;
        }
        ++failed;
        std::cout << "failed: ZARK_ROUNDTRIP_SEED=" << seed << " | " << o.failure << " | " << o.config << "\n";
        if (failed <= kReported)
            ADD_FAILURE() << "ZARK_ROUNDTRIP_SEED=" << seed << "\n" << o.report();
    }
    std::cout << "runs " << runs << ": passed " << passed << ", failed " << failed << ", refused " << refused
              << " (";
    for (const auto &[code, n] : refusals) std::cout << "code " << code << ": " << n << " ";
    std::cout << "), calls refused " << refused_calls << "; " << records << " records, " << bytes
              << " bytes written\n";
    EXPECT_EQ(failed, 0u) << "replay one with ZARK_ROUNDTRIP_SEED=<seed>";
    // The generator keeps to what the calls accept.
    EXPECT_LE(refused * 5, runs);
    if (runs >= kRuns) {
        // Every method, security kind and physical framing was written and read.
        for (const char *mode : {"mode=0x00", "mode=0x01", "mode=0x02", "mode=0x03", "mode=0x0B", "mode=0x13",
                                 "mode=0x1B", "mode=0x23", "mode=0x2B", "mode=0x03 +zrkpwd", "mode=0x0B +zrkpwd"}) {
            uint64_t n = 0;
            for (const auto &[family, count] : tried)
                if (family.rfind(std::string(mode) + " ", 0) == 0 &&
                    (std::string(mode).find('+') != std::string::npos || family.find('+') == std::string::npos))
                    n += count;
            EXPECT_GT(n, 0u) << mode;
        }
    }
}
