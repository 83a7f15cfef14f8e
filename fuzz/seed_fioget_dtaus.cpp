// Seed maker for fuzz_fioget_dtaus: DTAUS files written by the layer under
// each code, each behind the selector byte of a code that reads it.
#include <random>
#include <string>
#include <vector>

#include "fiomod.h"
#include "fuzz/fio_fuzz_file.h"
#include "fuzz/fioget_cases.h"
#include "fuzz/seed_files.h"
#include "tests/common/dtaus_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The selector's index of a code.
uint8_t index_of(int32_t code) { return fiofuzz::index_of(fiofuzz::kDtausCodes, code); }

// The file the layer writes from the records under the code.
Bytes written(const std::string &tmp, int32_t code, const std::vector<Bytes> &recs)
{
    fiofuzz::Open o;
    o.recformat = code;
    return fiofuzz::written(o, tmp, recs);
}

void seed(const std::string &dir, int n, uint8_t selector, const Bytes &file)
{
    seeds::write(dir, "seed" + std::to_string(n), {selector}, file);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *folder = seeds::folder(argc, argv);
    if (folder == nullptr) return 1;
    const std::string dir = folder;
    const std::string tmp = dir + "/.tmp_dtaus";
    std::mt19937 rng(42);
    int n = 0;
    // Each code writes a form another code reads: disk files as D, DX and
    // DT; tape files (written by DT) as T, TX and TD.
    struct Pair {
        int32_t write, read;
        bool ebcdic;
    };
    const Pair pairs[] = {{96, 96, false},   {96, 96, true},    {104, 112, false}, {104, 120, false},
                          {128, 152, false}, {128, 192, false}, {88, 168, false},  {88, 184, false},
                          {136, 200, true},  {96, 128, false},  {96, 88, false},   {96, 136, true},
                          {88, 80, false},   {88, 176, false},  {104, 144, false}, {128, 160, false}};
    for (const Pair &p : pairs) {
        auto recs = dtaus_test::disk_file(rng, 1 + static_cast<int>(rng() % 4));
        const auto second = dtaus_test::disk_file(rng, 1);
        recs.insert(recs.end(), second.begin(), second.end());
        if (p.ebcdic)
            for (auto &r : recs) r = dtaus_test::to_ebcdic(r);
        const Bytes file = written(tmp, p.write, recs);
        const int bufsize_choice = n % 4 == 3 ? 1 : 0;
        seed(dir, n++, static_cast<uint8_t>(index_of(p.read) | bufsize_choice << 4), file);
    }
    // Write mode: the disk records themselves as [len, bytes] records.
    for (int32_t code : {96, 104, 128}) {
        Bytes recs;
        for (const auto &r : dtaus_test::disk_file(rng, 3)) {
            recs.push_back(static_cast<uint8_t>(r.size() >> 8));
            recs.push_back(static_cast<uint8_t>(r.size()));
            recs.insert(recs.end(), r.begin(), r.end());
        }
        seed(dir, n++, static_cast<uint8_t>(index_of(code) | 0x40), recs);
    }
    return 0;
}
