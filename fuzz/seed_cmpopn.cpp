// Writes seed files for fuzz_cmpopn: containers the writer made, each with
// a few selector bytes in front.

#include "cmp_fuzz_containers.h"
#include "seed_files.h"

int main(int argc, char **argv)
{
    const char *folder = seeds::folder(argc, argv);
    if (folder == nullptr) return 1;
    const std::string dir = folder;
    int count = 0;
    for (const auto &file : cmpfuzz::header_containers(dir + "/.tmp")) {
        if (file.empty()) continue;
        for (const uint8_t sel : {uint8_t{0x23}, uint8_t{0x35}, uint8_t{0x01}}) seeds::write(dir, count++, {sel}, file);
    }
    return 0;
}
