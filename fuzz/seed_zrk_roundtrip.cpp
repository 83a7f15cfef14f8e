// Seed maker of fuzz_zrk_roundtrip: seeded runs of the driver whose
// choices are recorded, so that each seed file replays its run; one
// seed for each method, back-end, store flag and security kind, into
// argv[1].
#include <cstdio>
#include <string>
#include <vector>

#include "seed_files.h"
#include "zrk_roundtrip_input.h"

namespace {

// The family of a configuration: what a seed is chosen to cover.
int family(const zrkrt::Config &g)
{
    if (g.method() != ZK_METHOD_ADC) return g.method();            // 0 cx8, 1 cx7, 2 vr8
    if (g.password) return 3 + (g.store() ? 1 : 0);                // 3, 4: kind 1 through zrkpwd
    if (g.kind() != 0) return 5 + 2 * (g.kind() - 1) + (g.store() ? 1 : 0); // 5..8
    if (g.store()) return 9;
    return 10 + g.backend;                                         // 10..13: the back-ends
}

constexpr int kFamilies = 14;

} // namespace

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    const std::string work = std::string(dir) + "/.zrk_roundtrip_work";
    const zrkrt::Limits limits = zrk_roundtrip_fuzz::limits();
    std::vector<bool> covered(kFamilies, false);
    int left = kFamilies, index = 0;
    for (uint64_t seed = 1; seed < 5000 && left > 0; ++seed) {
        zrkrt::Choices choices(seed, true);
        const zrkrt::Outcome o = zrkrt::run(choices, work, limits);
        const int f = family(o.cfg);
        if (o.kind != zrkrt::Outcome::Passed || covered[static_cast<size_t>(f)]) continue;
        covered[static_cast<size_t>(f)] = true;
        --left;
        if (!seeds::write(dir, index++, choices.recorded())) return 1;
    }
    std::remove(work.c_str());
    return 0;
}
