// Seed maker of fuzz_zrk_read: ZARKFILEs of three members written through
// the record interface with every method, the adc back-ends and every
// security kind, each behind the selectors that read it and behind
// scripts for the read exit and for zrkpos between the reads, into
// argv[1].
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "seed_files.h"
#include "tests/common/zrk_test_util.h"
#include "zrk_fuzz_input.h"

namespace {

struct Config {
    int32_t mode;
    const char *backend;
    int32_t recformat;
};

struct Scripts {
    std::vector<uint8_t> exit, position;
};

// Exit and position scripts: records repeated, skipped, cut and replaced,
// the reading ended or failed by the exit; zrkpos at once, inside a
// member and at its end, with and without the header getters.
std::vector<Scripts> scripts()
{
    using namespace zrk_fuzz;
    const uint8_t insert_previous = kInsert | kFromPrevious, insert_first = kInsert | kFromFirst;
    const uint8_t cut_current = kInsert | kFromCurrent | kGivenLength;
    return {
        {{kTake, kTake, insert_previous, kTake, kSkip, kTake, cut_current, 0x00, 0x0A, kTake, insert_first}, {}},
        {{kTake, kTake, kTake, kInsert | kFromCurrent, kTake, kEnd}, {}},
        {{kTake, kTake, kTake, kTake, kInsert | kFromNowhere, kTake, kFail}, {}},
        {{kSkip, kTake, kInsert | kFromPrevious | kGivenLength, 0xFF, 0xF0}, {kHeadersBefore | 3}},
        {{}, {kHeadersBefore | 3, kHeadersAfter | 0, 5}},
        {{}, {0, 0, kHeadersAfter | 2}},
        {{kTake, kTake, insert_previous, kTake, kTake, kSkip}, {kHeadersBefore | 4, kHeadersAfter | 10}},
    };
}

} // namespace

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    const Config configs[] = {
        {ZK_METHOD_CX8, nullptr, ZK_RECFM_FIX},  {ZK_METHOD_CX8, nullptr, ZK_RECFM_VARIABLE},
        {ZK_METHOD_CX7, nullptr, ZK_RECFM_FIX},  {ZK_METHOD_CX7, nullptr, ZK_RECFM_STREAM},
        {ZK_METHOD_VR8, nullptr, ZK_RECFM_FIX},  {ZK_METHOD_ADC, nullptr, ZK_RECFM_FIX},
        {ZK_METHOD_ADC, "ZK_FAST_SUPPORT", ZK_RECFM_FIX}, {ZK_METHOD_ADC, "ZK_ZEDC_SUPPORT", ZK_RECFM_FIX},
        {0x0B, nullptr, ZK_RECFM_FIX},           {0x13, nullptr, ZK_RECFM_FIX},
        {0x1B, nullptr, ZK_RECFM_VARIABLE},      {0x23, nullptr, ZK_RECFM_FIX},
        {0x2B, nullptr, ZK_RECFM_FIX},           {0x23, "ZK_FAST_SUPPORT", ZK_RECFM_FIX},
    };
    std::mt19937 rng(31);
    int index = 0;
    const std::string path = std::string(dir) + "/.zrk_seed_work";
    for (const Config &c : configs) {
        unsetenv("ZK_FAST_SUPPORT");
        unsetenv("ZK_ZEDC_SUPPORT");
        if (c.backend != nullptr) setenv(c.backend, "ON", 1);
        std::vector<zrktest::Member> members(3);
        for (size_t i = 0; i < members.size(); ++i) {
            members[i].header.name = "seed" + std::to_string(i);
            members[i].segment = {1, 0x0A};
            members[i].user = {'u', 's', 'e', 'r'};
            members[i].records = zrktest::random_records(rng, 30, 120);
        }
        zrktest::OpenArgs a;
        a.mode = c.mode;
        a.recformat = c.recformat;
        a.recsize = 256;
        a.maxrecords = 12;
        const bool secured = (c.mode & 0xF0) != 0;
        if (zrktest::write_file(path, a, members, secured ? "fuzz pass" : "") != 0) return 1;
        const zrktest::Bytes file = zrktest::file_bytes(path);
        const uint8_t base = secured ? zrk_fuzz::kPassword : 0;
        for (uint8_t extra : {uint8_t{0}, zrk_fuzz::kSmallBuffer, zrk_fuzz::kSkipMembers, zrk_fuzz::kElements,
                              zrk_fuzz::kListing, zrk_fuzz::kUserHeaderFirst}) {
            if (!seeds::write(dir, index++, {static_cast<uint8_t>(base | extra)}, file)) return 1;
        }
        if (secured && !seeds::write(dir, index++, {zrk_fuzz::kPassword | zrk_fuzz::kOtherPassword}, file)) return 1;
        for (const Scripts &sc : scripts()) {
            if (!seeds::write(dir, index++, zrk_fuzz::head(base, sc.exit, sc.position), file)) return 1;
        }
    }
    std::remove(path.c_str());
    return 0;
}
