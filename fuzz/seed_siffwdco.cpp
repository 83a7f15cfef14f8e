// Seed maker of fuzz_siffwdco: fast-LZ streams written by siFfwCmp and
// siFswCmp over sample data, into the folder argv[1].
#include <cstdio>
#include <vector>

#include "adc_fuzz_input.h"
#include "seed_files.h"
#include "nucmod_adc.h"

int main(int argc, char **argv)
{
    const char *dir = seeds::folder(argc, argv);
    if (dir == nullptr) return 2;
    void *table = pvFswOpn(1);
    if (!table) return 1;
    int index = 0;
    const size_t sizes[] = {0, 5, 48, 600, 5000, 65536};
    // Five sample kinds, six sizes and both directions give 60 attempts; index advances only for
    // kept outputs, so the seed files are numbered without gaps.
    for (int kind = 0; kind < 5; ++kind)
        for (size_t n : sizes)
            for (bool backward : {false, true}) {
                const adc_fuzz::Bytes in = adc_fuzz::sample(kind, n, 3);
                adc_fuzz::Bytes out(n + 2);
                const unsigned len = static_cast<unsigned>(n);
                const int r = backward ? siFswCmp(table, len, in.data(), out.data())
                                       : siFfwCmp(table, len, in.data(), out.data());
                // A negative result is dropped, and so is output no shorter than its input once
                // the input holds 8 bytes or more: n 600 with r 600 is dropped, n 5 with r 6 is
                // kept.
                if (r < 0 || (static_cast<size_t>(r) >= n && n >= 8)) continue;
                out.resize(static_cast<size_t>(r));
                seeds::write(dir, index++, out);
            }
    fvFswCls(table);
    return 0;
}
