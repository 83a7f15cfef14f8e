// Seed maker of fuzz_crypto_decipher: blocks enciphered by faess and by
// zrkpwdv, written into the folder argv[1].
#include <random>
#include <vector>

#include "crypto_fuzz_input.h"
#include "seed_files.h"

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    std::mt19937 rng(12345);
    int index = 0;
    // Sizes cover the empty block, one byte, and lengths up to 4100; the first loop seeds every
    // size and the second seeds only those of 9 or more.
    const size_t sizes[] = {0, 1, 15, 16, 100, 256, 300, 1000, 4100};
    for (size_t d : sizes) {
        crypto_fuzz::Input in;
        in.aes = true;
        // The password is 1 to 20 bytes of one letter; for d = 100 it is one 'w', since 100 % 20 =
        // 0 and 100 % 26 = 22.
        in.password.assign(1 + d % 20, static_cast<uint8_t>('a' + d % 26));
        in.member = static_cast<int32_t>(d);
        // The layout is d bytes given to faess from offset 0, then further buffers at 26 + d and
        // 30 + d, with 16 bytes after the last.
        in.rest.resize(26 + d + 20);
        for (auto &b : in.rest) b = static_cast<uint8_t>(rng());
        // s lies in 0..d and is stored high byte first in bytes 24 and 25; s = 300 gives 0x01,
        // 0x2C.
        const uint32_t s = d ? static_cast<uint32_t>(rng() % (d + 1)) : 0;
        in.rest[24] = static_cast<uint8_t>(s >> 8);
        in.rest[25] = static_cast<uint8_t>(s);
        const crypto_fuzz::Control ctl = crypto_fuzz::keyed_control(in);
        if (!ctl) return 1;
        int32_t rc = 0;
        // faess works in place, so the serialised seed carries the bytes it left in rest.
        faess(ctl.get(), 1, &rc, in.rest.data(), static_cast<int32_t>(d), in.rest.data() + 26 + d,
              in.rest.data() + 30 + d);
        seeds::write(dir, index++, crypto_fuzz::serialise(in));
    }
    for (size_t n : sizes) {
        if (n < 9) continue;
        crypto_fuzz::Input in;
        in.aes = false;
        // Every size from 16 up is even, so only 15 gets with_check false.
        in.with_check = n % 2 == 0;
        in.password.assign(n % 65, static_cast<uint8_t>('k'));
        in.rest.resize(8 + 4 + n + 12);
        for (auto &b : in.rest) b = static_cast<uint8_t>(rng());
        // The table is built from the password already stored in in.
        std::vector<uint8_t> table = crypto_fuzz::password_table(in);
        const int32_t len = static_cast<int32_t>(n);
        zrkpwdv(in.rest.data() + 8, &len, table.data(), in.rest.data() + 12 + n);
        seeds::write(dir, index++, crypto_fuzz::serialise(in));
    }
    return 0;
}
