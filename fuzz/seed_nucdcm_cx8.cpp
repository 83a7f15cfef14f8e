// Seed corpus for fuzz_nucdcm_cx8: blocks made by the encoder from a few
// record sets, for each block size and character set.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "container/zrkmod_buffer.h"
#include "fuzz/nucdcm_cx8_input.h"
#include "nucmod.h"
#include "seed_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const char *s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

std::vector<std::vector<Bytes>> record_sets()
{
    std::mt19937 g(5);
    std::vector<std::vector<Bytes>> sets;
    sets.push_back({text("HELLO WORLD")});
    sets.push_back({text("QWERTYZZZZZZ")});
    sets.push_back({Bytes{}});
    sets.push_back({text("AB"), text("BB")});
    sets.push_back({Bytes{}, text("q"), Bytes{}, text("qq")});
    sets.push_back({text("12000"), text("12"), text("00000000 000     "), Bytes(300, 'E')});
    std::vector<Bytes> fixed, mixed;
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

} // namespace

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv, "corpus-dir");
    if (dir == nullptr) return 2;
    int written = 0;
    const auto sets = record_sets();
    for (uint32_t index = 0; index < 4; ++index) {
        for (int32_t charset : {0, 1}) {
            void *slot = nullptr;
            int32_t rc = 0, mode = ZK_OPEN_WRITE, method = ZK_METHOD_CX8, show = 0;
            nucopn(&slot, &rc, &mode, &method, &charset, &show);
            if (rc != 0) return 1;
            for (size_t k = 0; k < sets.size(); ++k) {
                zark::BlockBuffer buf;
                if (!buf.allocate_matrix(nucfuzz::kBlockSizes[index], 255)) return 1;
                bool fits = true;
                for (const auto &r : sets[k]) fits &= buf.add_record(r) == zark::AddResult::Added;
                if (!fits) continue;
                buf.finish_block();
                int32_t len = 0, ro = 1, n = static_cast<int32_t>(buf.record_count());
                nuccmp(&slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
                if (rc != 0) return 1;
                Bytes seed = {nucfuzz::prefix0(index, charset), static_cast<uint8_t>(n), static_cast<uint8_t>(ro)};
                seed.insert(seed.end(), buf.compressed_area(), buf.compressed_area() + len);
                const std::string name = "seed_" + std::to_string(index) + "_" + std::to_string(charset) + "_" +
                                         std::to_string(k);
                if (!seeds::write(dir, name, seed)) return 1;
                ++written;
            }
            nuccls(&slot, &rc, &show);
        }
    }
    std::printf("%d seeds\n", written);
    return 0;
}
