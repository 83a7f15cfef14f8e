// Seed corpus of fuzz_msg_format: message texts of every argument kind, a
// few that must be refused, each with the number it is printed under.
#include <string>
#include <vector>

#include "seed_files.h"

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv, "<dir>");
    if (dir == nullptr) return 2;
    struct Seed {
        int number;
        uint8_t kinds;  // bit k: argument k is a string
        std::string text;
    };
    const std::vector<Seed> texts = {
        {120, 0x01, "  ZARKFILE records ..... %s\n"},
        {126, 0x08, "zark %d.%d.%d on %s\n"},
        {263, 0x00, "    %02X:%02X   %02X:%02X   %02X:%02X   %02X:%02X\n"},
        {327, 0x00, "Run of %02d.%02d.%04d %02d:%02d:%02d\n"},
        {124, 0x01, "  Space saved .......... %s %%\n"},
        {81, 0x01, "Unknown keyword: %s\n"},
        {31, 0x00, "File not found\n"},
        {81, 0x01, "Unknown keyword: %d %n\n"},
        {120, 0x01, "%*s %1$s %-999.999s %lld %hhx %lc %%%"},
        {165, 0x00, "  Pad character ........ 0x%02X\n"},
    };
    int written = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const Seed &s = texts[i];
        std::vector<uint8_t> bytes{static_cast<uint8_t>(s.number & 0xFF),
                                   static_cast<uint8_t>((s.number >> 8) | (s.kinds << 1))};
        bytes.insert(bytes.end(), s.text.begin(), s.text.end());
        if (seeds::write(dir, static_cast<int>(i), bytes)) ++written;
    }
    return written > 0 ? 0 : 1;
}
