// Seed corpus of fuzz_zarkfld: streams that zarkflc writes for assorted
// byte data, in the input layout of fuzz_zarkfld.cpp.
#include <random>
#include <vector>

#include "compress/nucmod_tables.h"
#include "nucmod.h"
#include "nucmod_vr8.h"
#include "seed_files.h"

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv, "<dir>");
    if (dir == nullptr) return 2;
    std::mt19937 g(7);
    int written = 0;
    for (int i = 0; i < 40; ++i) {
        const int32_t charset = i & 1;
        uint8_t tables[ZK_NUC_ENCODER_TABLE_BYTES] = {};
        zark::nuc::build_vr8_encoder_tables(charset, tables);
        // The first eight inputs hold 16 to 23 bytes, the rest 16 to 2048 (16 plus a value below
        // 2033).
        const size_t n = i < 8 ? 16 + static_cast<size_t>(i) : 16 + g() % 2033;
        std::vector<uint8_t> data(n + 4);
        for (size_t k = 0; k < n; ++k) {
            switch (i % 4) {
            case 0: data[k] = static_cast<uint8_t>(g()); break;
            case 1: data[k] = static_cast<uint8_t>((charset ? 0x30 : 0xF0) + g() % 10); break;
            case 2: data[k] = static_cast<uint8_t>(k % 3 == 0 ? (charset ? 0x20 : 0x40) : 0x41 + g() % 26); break;
            default: data[k] = static_cast<uint8_t>(g() % 4); break;
            }
        }
        // Three prefix bytes, then 19 bits plus 38 bits for each of (n + 2) / 4 groups, rounded up
        // to bytes: n 16 gives 3 + (19 + 152 + 7) / 8 = 3 + 22 = 25.
        std::vector<uint8_t> out(3 + (19 + 38 * ((n + 2) / 4) + 7) / 8);
        uint16_t len = 0;
        zarkflc(tables, data.data(), static_cast<int32_t>(n), out.data() + 3, &len);
        // The prefix holds n high byte first (n stays below 2049, so 16 bits suffice), then the
        // charset.
        out[0] = static_cast<uint8_t>(n >> 8);
        out[1] = static_cast<uint8_t>(n);
        out[2] = static_cast<uint8_t>(charset);
        out.resize(3u + len);
        if (seeds::write(dir, i, out)) ++written;
    }
    // Fails with 1 only when no seed file could be written.
    return written > 0 ? 0 : 1;
}
