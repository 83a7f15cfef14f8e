// Seed corpus of a nucdcm fuzz target: blocks that the method's encoder
// makes from assorted record sets, in the input layout of
// nucdcm_fuzz_input.h.
#pragma once

#include <random>
#include <string>

#include "nucdcm_fuzz_input.h"
#include "seed_files.h"

namespace nucfuzz {

inline int make_seeds(int32_t method, int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv, "<dir>");
    if (dir == nullptr) return 2;
    std::mt19937 g(42);
    int written = 0;
    for (int i = 0; i < 48; ++i) {
        const int32_t charset = i & 1;
        const int size_index = (i >> 1) & 3;
        zark::BlockBuffer buf;
        if (!buf.allocate_matrix(kSizes[size_index], 255)) return 1;
        const int want = i % 4 == 0 ? 1 : 1 + static_cast<int>(g() % 60);
        for (int r = 0; r < want; ++r) {
            std::vector<uint8_t> rec(g() % (want == 1 ? kSizes[size_index] - 7 : 80));
            const uint8_t blank = charset ? 0x20 : 0x40;
            for (size_t k = 0; k < rec.size(); ++k)
                rec[k] = g() % 3 == 0 ? blank : static_cast<uint8_t>(i % 3 == 0 ? g() : 0xC1 + g() % 9);
            if (buf.add_record(rec) != zark::AddResult::Added) break;
        }
        if (buf.record_count() == 0) continue;
        buf.finish_block();
        void *slot = nullptr;
        int32_t rc = 0, mode = ZK_OPEN_WRITE, show = 0, cs = charset, m = method;
        nucopn(&slot, &rc, &mode, &m, &cs, &show);
        if (rc != 0) return 1;
        int32_t len = 0, restore = 1, n = static_cast<int32_t>(buf.record_count());
        nuccmp(&slot, &rc, &len, buf.compressed_area(), &restore, &n, buf.matrix());
        int32_t t = 0, crc = 0;
        nuccls(&slot, &crc, &t);
        if (rc != 0) return 1;
        const auto input = make_input(charset, restore, size_index, n, buf.compressed_area(),
                                      static_cast<size_t>(len));
        if (seeds::write(dir, i, input)) ++written;
    }
    return written > 0 ? 0 : 1;
}

} // namespace nucfuzz
