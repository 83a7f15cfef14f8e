// Seed maker of fuzz_crypto_decipher: blocks enciphered by faess and by
// zrkpwdv, written into the folder argv[1].
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cmpmod.h"
#include "crypto_fuzz_input.h"
#include "seed_files.h"
#include "zk_aes.h"
#include "zk_cr_pw.h"

namespace {

void write_seed(const std::string &dir, int index, const crypto_fuzz::Input &in)
{
    seeds::write(dir, index, crypto_fuzz::serialise(in));
}

} // namespace

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    std::mt19937 rng(12345);
    int index = 0;
    const size_t sizes[] = {0, 1, 15, 16, 100, 256, 300, 1000, 4100};
    for (size_t d : sizes) {
        crypto_fuzz::Input in;
        in.aes = true;
        in.password.assign(1 + d % 20, static_cast<uint8_t>('a' + d % 26));
        in.member = static_cast<int32_t>(d);
        in.rest.resize(26 + d + 20);
        for (auto &b : in.rest) b = static_cast<uint8_t>(rng());
        const uint32_t s = d ? static_cast<uint32_t>(rng() % (d + 1)) : 0;
        in.rest[24] = static_cast<uint8_t>(s >> 8);
        in.rest[25] = static_cast<uint8_t>(s);
        auto *ctl = static_cast<CmpControl *>(std::calloc(1, sizeof(CmpControl)));
        ctl->Self = ctl;
        faesi(ctl, in.password.data(), static_cast<int32_t>(in.password.size()));
        faesm(ctl, in.member);
        int32_t rc = 0;
        faess(ctl, 1, &rc, in.rest.data(), static_cast<int32_t>(d), in.rest.data() + 26 + d,
              in.rest.data() + 30 + d);
        std::free(ctl);
        write_seed(dir, index++, in);
    }
    for (size_t n : sizes) {
        if (n < 9) continue;
        crypto_fuzz::Input in;
        in.aes = false;
        in.with_check = n % 2 == 0;
        in.password.assign(n % 65, static_cast<uint8_t>('k'));
        in.rest.resize(8 + 4 + n + 12);
        for (auto &b : in.rest) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> table(ZK_PASSWORD_TABLE_BYTES, 0);
        const int32_t plen = static_cast<int32_t>(in.password.size());
        zrkpwdi(nullptr, in.password.data(), &plen, table.data());
        const int32_t len = static_cast<int32_t>(n);
        zrkpwdv(in.rest.data() + 8, &len, table.data(), in.rest.data() + 12 + n);
        write_seed(dir, index++, in);
    }
    return 0;
}
