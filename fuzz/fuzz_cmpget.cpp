// Arbitrary ZARKFILEs read block by block: every block element through
// cmpget (binary pieces, printable pieces, the adc envelope with either
// cipher) and every section trailer through its check, with and without
// a password, ShowLevel 1 or 2, after positioning or not. The first input
// byte chooses; the counts handed to passcount grow with the blocks read.

#include <vector>

#include "cmp_fuzz_open.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    cmpfuzz::OpenFile o(data + 1, size - 1, (sel & 0x02) != 0 ? 2 : 1);
    CmpControl *&c = o.c;
    int32_t &rc = o.rc, &level = o.level, &charset = o.charset, &bufsize = o.bufsize, &mode = o.mode,
            &kind = o.kind;
    if (c != nullptr && (sel & 0x01) != 0) {
        static const uint8_t pw[] = "fuzz password";
        const int32_t len = sizeof pw - 1;
        int32_t prc = 0;
        cmppwd(&c, &prc, &len, pw);
    }
    if (c != nullptr && (sel & 0x04) != 0) {
        const int32_t pos = ZK_POSITION_NEXT_FILE;
        cmppos(&c, &rc, &pos, &kind, &mode, &charset, &level);
    }
    static std::vector<uint8_t> area(26 + 2621440 + 2621440 / 8 + 64);
    std::vector<uint8_t> bitmap(2049);
    int32_t records = 0;
    double bytes = 0;
    for (int i = 0; c != nullptr && i < 256; ++i) {
        const uint8_t flag = 0;
        passcount(c, &records, &bytes, &flag);
        int32_t enc = 0;
        cmp_gethdr(&c, &rc, &kind, &mode, &charset, &level, &bufsize, &enc);
        if (rc != 0 && rc != 7) break;
        if (kind != 0 && kind != 8) continue;
        int32_t len = 0, restore = 0, count = 0, bm = (sel & 0x08) != 0 ? 1 : 2049;
        cmpget(&c, &rc, &len, area.data() + 26, &restore, &count, &bm, bitmap.data());
        if (rc != 0) break;
        records += count;
        bytes += len;
    }
    return 0;
}
