// Arbitrary bytes opened as a ZARKFILE (the file access's framing
// detection, then the container open) and read element by element: every
// header getter with small and large caller areas, block data read or
// skipped, positioning to the next header element. The first input byte
// chooses the areas and the calls.

#include <vector>

#include "cmp_fuzz_open.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1) return 0;
    const uint8_t sel = data[0];
    cmpfuzz::OpenFile o(data + 1, size - 1, (sel & 0x40) != 0 ? 2 : 1);
    CmpControl *&c = o.c;
    int32_t &rc = o.rc, &level = o.level, &charset = o.charset, &bufsize = o.bufsize, &mode = o.mode,
            &kind = o.kind;
    static std::vector<uint8_t> area(26 + 2621440 + 2621440 / 8 + 8);
    std::vector<uint8_t> header(40000);
    std::vector<char> name(256);
    std::vector<uint8_t> bitmap(2049);
    const int32_t small = (sel & 0x0F) * 7;
    for (int i = 0; c != nullptr && i < 64; ++i) {
        int32_t n = (i & 1) != 0 ? small : 255, org = 0, fmt = 0, rs = 0, bs = 0, r2 = 0;
        uint8_t sys[2];
        cmpghd(&c, &r2, &n, name.data(), &org, &fmt, &rs, nullptr, nullptr, &bs, nullptr, sys);
        n = (i & 1) != 0 ? small : 40000;
        cmpgsh(&c, &r2, &n, header.data());
        n = (i & 1) != 0 ? small : 40000;
        cmpguh(&c, &r2, &n, header.data());
        int32_t enc = 0;
        if ((sel & 0x10) != 0 && i % 3 == 2) {
            const int32_t pos = ZK_POSITION_NEXT_FILE;
            cmppos(&c, &rc, &pos, &kind, &mode, &charset, &level);
        } else {
            cmp_gethdr(&c, &rc, &kind, &mode, &charset, &level, &bufsize, &enc);
        }
        if (rc != 0 && rc != 7) break;
        if ((kind == 0 || kind == 8) && (sel & 0x20) != 0) {
            int32_t len = 0, restore = 0, count = 0, bm = 2049;
            cmpget(&c, &rc, &len, area.data() + 26, &restore, &count, &bm, bitmap.data());
            if (rc != 0) break;
        }
    }
    return 0;
}
