// Seed corpus of a nucdcm fuzz target: blocks that the method's encoder
// makes, for each block size and character set, from the records that fit
// of fixed record sets (the records of the block vectors, 255 fixed-layout
// and 255 mixed records, one long record) and of random ones, in the input
// layout of nucdcm_fuzz_input.h.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "nucdcm_fuzz_input.h"
#include "seed_files.h"

namespace nucfuzz {

using Bytes = std::vector<uint8_t>;
using RecordSet = std::vector<Bytes>;

inline Bytes text(const char *s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

inline std::vector<RecordSet> fixed_record_sets()
{
    std::mt19937 g(5);
    std::vector<RecordSet> sets;
    sets.push_back({text("HELLO WORLD")});
    sets.push_back({text("QWERTYZZZZZZ")});
    sets.push_back({Bytes{}});
    sets.push_back({text("AB"), text("BB")});
    sets.push_back({Bytes{}, text("q"), Bytes{}, text("qq")});
    sets.push_back({text("12000"), text("12"), text("00000000 000     "), Bytes(300, 'E')});
    RecordSet fixed, mixed;
    for (int i = 0; i < 255; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%-10s%08d    %s", i % 3 ? "MEYER" : "KOCH", i * 37, i % 5 ? "" : "X");
        fixed.push_back(text(line));
        Bytes r(g() % 40);
        for (auto &b : r) b = static_cast<uint8_t>(g() % 4 == 0 ? g() : 0x20);
        mixed.push_back(r);
    }
    sets.push_back(fixed);
    sets.push_back(mixed);
    Bytes big(1900);
    for (auto &b : big) b = static_cast<uint8_t>(g() % 3 == 0 ? g() : 0);
    sets.push_back({big});
    return sets;
}

// Random sets for block size s: one record as long as s allows, or up to
// 60 short ones; letters, blanks of the character set or any bytes.
inline std::vector<RecordSet> random_record_sets(std::mt19937 &g, uint32_t s, int32_t charset)
{
    const uint8_t blank = charset ? 0x20 : 0x40;
    std::vector<RecordSet> sets;
    for (int i = 0; i < 6; ++i) {
        const int want = i % 4 == 0 ? 1 : 1 + static_cast<int>(g() % 60);
        RecordSet set;
        for (int r = 0; r < want; ++r) {
            Bytes rec(g() % (want == 1 ? s - 7 : 80));
            for (auto &b : rec) b = g() % 3 == 0 ? blank : static_cast<uint8_t>(i % 3 == 0 ? g() : 0xC1 + g() % 9);
            set.push_back(rec);
        }
        sets.push_back(set);
    }
    return sets;
}

inline int make_seeds(int32_t method, int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv, "corpus-dir");
    if (dir == nullptr) return 2;
    std::mt19937 g(42);
    int written = 0;
    for (uint32_t index = 0; index < 4; ++index) {
        for (int32_t charset : {0, 1}) {
            std::vector<RecordSet> sets = fixed_record_sets();
            for (auto &set : random_record_sets(g, kBlockSizes[index], charset)) sets.push_back(set);
            void *slot = nullptr;
            int32_t rc = 0, mode = ZK_OPEN_WRITE, m = method, cs = charset, show = 0;
            nucopn(&slot, &rc, &mode, &m, &cs, &show);
            if (rc != 0) return 1;
            for (size_t k = 0; k < sets.size(); ++k) {
                zark::BlockBuffer buf;
                if (!buf.allocate_matrix(kBlockSizes[index], 255)) return 1;
                for (const auto &r : sets[k])
                    if (buf.add_record(r) != zark::AddResult::Added) break; // as many as fit
                if (buf.record_count() == 0) continue;
                buf.finish_block();
                int32_t len = 0, ro = 1, n = static_cast<int32_t>(buf.record_count());
                nuccmp(&slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
                if (rc != 0) return 1;
                const Bytes head = {prefix0(index, charset), static_cast<uint8_t>(n), static_cast<uint8_t>(ro)};
                const std::string name = "seed_" + std::to_string(index) + "_" + std::to_string(charset) + "_" +
                                         std::to_string(k);
                if (!seeds::write(dir, name, head, Bytes(buf.compressed_area(), buf.compressed_area() + len)))
                    return 1;
                ++written;
            }
            int32_t t = 0;
            nuccls(&slot, &rc, &t);
        }
    }
    std::printf("%d seeds\n", written);
    return written > 0 ? 0 : 1;
}

} // namespace nucfuzz
