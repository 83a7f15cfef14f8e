// libFuzzer target: zrkadcd on arbitrary sections (adc bit code and the two
// back-end forms) into an output area of exactly the capacity it is given.
// A section that decodes is coded again as the method codes data sections
// (zrkxadcc, which stores raw what would read as a back-end form) and,
// unless it is to be stored raw, must decode back to the same bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adc_fuzz_input.h"
#include "nucmod_adc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    void **slot = adc_fuzz::slot();
    if (size < adc_fuzz::kSectionHeader) return 0;
    const uint32_t cap = adc_fuzz::capacity(data);
    const std::vector<uint8_t> in(data + adc_fuzz::kSectionHeader, data + size);
    std::vector<uint8_t> out(cap);
    int rc = -99;
    unsigned inlen = static_cast<unsigned>(in.size()), outlen = cap;
    zrkadcd(slot, &rc, in.data(), &inlen, out.data(), &outlen);
    if (rc != 0) {
        if (rc != ZK_ADC_DAMAGED) std::abort();
        return 0;
    }
    if (outlen == 0 || outlen > cap || inlen > in.size()) std::abort();

    const std::vector<uint8_t> restored(out.begin(), out.begin() + outlen);
    std::vector<uint8_t> coded(2 * outlen + 64);
    unsigned n = outlen, clen = static_cast<unsigned>(coded.size());
    zrkxadcc(slot, restored.data(), &n, coded.data(), &clen);
    if (clen >= n) return 0;  // stored raw
    coded.resize(clen);
    std::vector<uint8_t> again(outlen);
    unsigned alen = outlen;
    n = clen;
    zrkadcd(slot, &rc, coded.data(), &n, again.data(), &alen);
    if (rc != 0 || alen != outlen || again != restored) std::abort();
    return 0;
}
