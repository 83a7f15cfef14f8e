// Writes seed files for fuzz_cmpget: whole containers the writer made with
// the real methods (every method, members, no security, kind 1 and AES
// under the fuzz target's password), each with selector bytes in front.

#include "cmp_fuzz_containers.h"
#include "seed_files.h"
#include "tests/common/cmp_roundtrip.h"

int main(int argc, char **argv)
{
    const char *folder = seeds::folder(argc, argv);
    if (folder == nullptr) return 1;
    const std::string dir = folder;
    const std::string tmp = dir + "/.tmp";
    // The fixed seed gives the same record sizes and records on every run, so the corpus is the
    // same each time.
    std::mt19937 rng(21);
    int count = 0;
    struct Shape {
        int32_t mode;
        bool sections;
        const char *password;
    };
    const Shape shapes[] = {{0, false, ""},    {1, false, ""},   {2, false, ""},
                            {3, false, ""},    {3, true, ""},    {0x13, true, "fuzz password"},
                            {0x23, true, "fuzz password"},       {3, false, "fuzz password"}};
    for (const auto &s : shapes) {
        cmptest::Container k;
        k.options.mode = s.mode;
        // The record size lies between 200 and 599.
        k.options.recsize = 200 + static_cast<int32_t>(rng() % 400);
        k.options.maxbuffer = 4;
        k.options.framing = cmptest::natural_framing(k.options);
        k.sections = s.sections;
        k.password = s.password;
        k.max_records = 8;
        std::vector<cmptest::Member> members;
        for (int m = 0; m < 2; ++m) {
            members.push_back(cmptest::Member{"m" + std::to_string(m),
                                              cmptest::some_records(rng, 12, 150, (s.mode & 0x0F) == 1)});
        }
        // The same scratch file in the folder is written again for each shape, and a shape whose
        // write fails gives no seeds.
        if (cmptest::write_container(tmp, k, members) != 0) continue;
        const cmptest::Bytes file = fiotest::read_file(tmp);
        // Each container becomes four seeds that differ only in the one selector byte in front,
        // named by the running count.
        for (const uint8_t sel : {uint8_t{0x01}, uint8_t{0x00}, uint8_t{0x07}, uint8_t{0x0B}}) {
            seeds::write(dir, count++, {sel}, file);
        }
    }
    // The scratch file is removed only after the last shape, since each container is read back
    // from it first.
    std::remove(tmp.c_str());
    return 0;
}
