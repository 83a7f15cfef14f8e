// Seed maker of fuzz_zrkadcd: sections coded by zrkadcc and by the back-end
// switch with each back-end, under each capacity mode, into argv[1].
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "adc_fuzz_input.h"
#include "seed_files.h"
#include "nucmod_adc.h"

namespace {

adc_fuzz::Bytes section(void **slot, const adc_fuzz::Bytes &in, bool with_switch)
{
    adc_fuzz::Bytes out(in.size() * 2 + 64);
    unsigned n = static_cast<unsigned>(in.size()), len = static_cast<unsigned>(out.size());
    if (with_switch) zrkxadcc(slot, in.data(), &n, out.data(), &len);
    else zrkadcc(slot, in.data(), &n, out.data(), &len);
    // The returned length is clamped to the buffer, so resize only shortens and never appends zero
    // bytes.
    out.resize(len < out.size() ? len : out.size());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    void *slot = nullptr;
    // One slot serves every section coded below and is closed only at the end.
    if (nucopn_adc(&slot, 0, 1) != 0) return 1;
    int index = 0;
    auto put = [&](uint8_t mode, const adc_fuzz::Bytes &sec) {
        seeds::write(dir, index++, {mode, 0x3F, 0xFF}, sec);
    };
    const size_t sizes[] = {1, 2, 24, 200, 3000, 20000};
    for (int kind = 0; kind < 5; ++kind)
        for (size_t n : sizes) put(static_cast<uint8_t>(n % 3), section(&slot, adc_fuzz::sample(kind, n, 1), false));
    // Each variable is set only around its own four switch-coded sections and unset after, so this
    // loop sets only one of the two at a time.
    for (const char *var : {"ZK_FAST_SUPPORT", "ZK_ZEDC_SUPPORT"}) {
        setenv(var, "ON", 1);
        for (int kind = 0; kind < 4; ++kind) put(0, section(&slot, adc_fuzz::sample(kind, 4000, 2), true));
        unsetenv(var);
    }
    nuccls_adc(&slot);
    return 0;
}
