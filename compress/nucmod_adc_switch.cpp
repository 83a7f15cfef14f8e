// Back-end switch of adc data sections: raw deflate, fast LZ or the adc
// coder, chosen afresh for every section from the environment.
#include <cstdlib>
#include <cstring>

#include "common/zk_boundary.h"
#include "compress/nucmod_adc_model.h"

namespace {

// Only the exact value "ON" selects a back-end.
bool switched_on(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "ON") == 0;
}

bool starts_like_backend(const uint8_t *s)
{
    return (s[0] == 0x1F && s[1] == 0x8B && s[2] == 0x08) ||
           (s[0] == 0xFF && s[1] == 0xFA && s[2] == 0x51);
}

} // namespace

static void zrkxadcc_body(void **slot, const uint8_t *src, const unsigned *inlen, uint8_t *dst,
                          unsigned *outlen)
{
    const unsigned n = *inlen;
    const unsigned cap = *outlen;
    const unsigned raw = n + 3;  // any size not below n means: store raw
    if (n == 0 || n > unsigned(ZK_ADC_DATA_BYTES) || cap < n + 8) {
        *outlen = raw;
        return;
    }
    if (switched_on("ZK_ZEDC_SUPPORT")) {
        void *z = pvGzpOpn(1, 0, 6);
        if (z == nullptr) {
            *outlen = raw;
            return;
        }
        dst[0] = 0x1F;
        dst[1] = 0x8B;
        dst[2] = 0x08;
        const char *msg = nullptr;
        const int r = siGzpCmp(&msg, z, static_cast<int>(n), src, dst + 3);
        fvGzpCls(z, 1);
        *outlen = r < 0 ? raw : static_cast<unsigned>(r) + 3;
        return;
    }
    if (switched_on("ZK_FAST_SUPPORT")) {
        void *table = pvFswOpn(1);
        if (table == nullptr) {
            *outlen = raw;
            return;
        }
        dst[0] = 0xFF;
        dst[1] = 0xFA;
        dst[2] = 0x51;
        const int r = siFfwCmp(table, n, src, dst + 3);
        fvFswCls(table);
        *outlen = r < 0 ? raw : static_cast<unsigned>(r) + 3;
        return;
    }
    // The adc coder stops once its output reaches n bytes: such a section
    // is stored raw anyway.
    unsigned e = n + 3;
    zrkadcc(slot, src, inlen, dst, &e);
    // A coded section must never read as one of the prefixed forms.
    if (e < n && e >= 3 && starts_like_backend(dst)) e = raw;
    *outlen = e;
}

extern "C" void zrkxadcc(void **slot, const uint8_t *src, const unsigned *inlen, uint8_t *dst,
                         unsigned *outlen)
{
    // A back-end of the program that throws fails as one that cannot
    // open: the section is stored raw.
    const unsigned raw = *inlen + 3;
    zark::c_boundary([&] { zrkxadcc_body(slot, src, inlen, dst, outlen); }, [&](zark::Thrown) { *outlen = raw; });
}
