// Seed maker of fuzz_adc_rebuild: the packings of adc_rebuild_seeds.h
// (every kind, fill and field mode of the flag word) as record count,
// entries and data, into the folder argv[1].
#include <cstdio>

#include "adc_rebuild_seeds.h"
#include "seed_files.h"

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    int index = 0;
    for (const adc_rebuild::Case &c : adc_rebuild::cases()) {
        adc_rebuild::Packed p;
        if (!adc_rebuild::pack(c.flags, c.records, p) || !adc_rebuild::restores(p, c.records)) {
            std::fprintf(stderr, "rebuild packing %08x does not restore its records\n", c.flags);
            return 1;
        }
        const uint32_t n = static_cast<uint32_t>(p.lengths.size());
        adc_rebuild::Bytes head = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        for (int32_t e : p.lengths)
            for (int shift = 24; shift >= 0; shift -= 8)
                head.push_back(static_cast<uint8_t>(static_cast<uint32_t>(e) >> shift));
        if (!seeds::write(dir, index++, head, p.data)) return 1;
    }
    return 0;
}
