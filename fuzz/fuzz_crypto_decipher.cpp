// libFuzzer target: deciphers arbitrary blocks with the AES block cipher
// (faess) and the kind-1 cipher (zrkpwde), and verifies arbitrary trailer
// tags, under keys derived from a password taken from the input. Every
// buffer is exactly sized, so any stray access is reported.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto_fuzz_input.h"

namespace {

void aes_block(const crypto_fuzz::Input &in)
{
    if (in.rest.size() < 26 + 20) return;
    const crypto_fuzz::Control ctl = crypto_fuzz::keyed_control(in);
    if (!ctl) return;

    std::vector<uint8_t> env(in.rest);
    const size_t d = env.size() - 46;
    int32_t rc = 0;
    faess(ctl.get(), 0, &rc, env.data(), static_cast<int32_t>(d), env.data() + 26 + d, env.data() + 30 + d);
    // Trailer tags over the first 45 bytes and the last 12.
    if (env.size() >= 57) {
        std::vector<uint8_t> tag(env.end() - 12, env.end());
        faestm(ctl.get(), 0, &rc, env.data(), 45, tag.data());
        faestf(ctl.get(), 0, &rc, env.data(), 45, tag.data());
    }
}

void kind1_block(const crypto_fuzz::Input &in)
{
    if (in.rest.size() < 8 + 4 + 12) return;
    std::vector<uint8_t> table = crypto_fuzz::password_table(in);
    std::vector<uint8_t> rec(in.rest.begin(), in.rest.end() - 12);
    std::vector<uint8_t> check(in.rest.end() - 12, in.rest.end());
    const int32_t n = static_cast<int32_t>(rec.size() - 12);
    int32_t rc = 0;
    zrkpwde(rec.data() + 8, &n, table.data(), in.with_check ? check.data() : nullptr, &rc);
    // The working words must be back to the key words.
    for (size_t k = 0; k < 1024; ++k)
        if (std::memcmp(&table[8 * k], &table[8 * k + 4], 4) != 0) std::abort();
}

// The CRC decipher modes over the same bytes.
void crc_modes(const crypto_fuzz::Input &in)
{
    std::vector<uint8_t> a(in.rest), b(in.rest);
    const int32_t n = static_cast<int32_t>(a.size());
    ZkCrc16 c16 = 0, v16 = 0;
    uint32_t c32 = 0, v32 = 0;
    const uint32_t seed = static_cast<uint32_t>(in.member);
    zarkcrv(a.data(), &n, &v16);
    zarkcri(a.data(), &n, &c16);
    zrkcrv3(b.data(), &n, &v32, &seed);
    zrkcri3(b.data(), &n, &c32, &seed);
    if (c16 != v16 || c32 != v32) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    crypto_fuzz::Input in;
    if (!crypto_fuzz::parse(data, size, in)) return 0;
    if (in.aes) aes_block(in);
    else kind1_block(in);
    crc_modes(in);
    return 0;
}
