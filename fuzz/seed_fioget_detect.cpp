// Writes seed files for fuzz_fioget_detect: ZARKFILE physical records in
// each framing, as the container writes them, from a file and from
// standard input.

#include <random>

#include "fioget_cases.h"
#include "seed_files.h"
#include "tests/common/zarkfile_framing.h"

int main(int argc, char **argv)
{
    using namespace fiotest;
    const char *folder = seeds::folder(argc, argv);
    if (folder == nullptr) return 1;
    const std::string dir = folder;
    const std::string tmp = dir + "/.tmp";
    std::mt19937 rng(2);
    int count = 0;
    for (Framing framing : {Framing::Fix, Framing::Variable, Framing::Printable}) {
        for (bool ebcdic : {false, true}) {
            // EBCDIC is tried only with Printable framing, so four files result: Fix, Variable,
            // Printable, and Printable in EBCDIC.
            if (ebcdic && framing != Framing::Printable) continue;
            std::vector<Bytes> records;
            for (int i = 0; i < 6; ++i) {
                // The first record is 120 bytes; the rest are 7 to 120, because rng() % 114 is 0
                // to 113.
                const int32_t len = i == 0 ? 120 : 7 + static_cast<int32_t>(rng() % 114);
                records.push_back(framing == Framing::Printable
                                      ? printable_record(rng, len, i == 0, ebcdic)
                                      : binary_record(rng, len, i == 0));
            }
            write_zarkfile(tmp, framing, 120, records);
            Bytes file = read_file(tmp);
            // Only the Fix file gets nine zero bytes appended after its records.
            if (framing == Framing::Fix) file.insert(file.end(), 9, 0x00);
            // Each file is written behind three one-byte selectors (18, 19 and 14), making 12
            // seeds in all.
            for (uint8_t sel : {uint8_t(9 << 1), uint8_t(9 << 1 | 1), uint8_t(7 << 1)}) {
                seeds::write(dir, count++, {sel}, file);
            }
        }
    }
    std::remove(tmp.c_str());
    return 0;
}
