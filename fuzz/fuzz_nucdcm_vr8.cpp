// nucdcm on arbitrary vr8 blocks (layout of an input and what is checked:
// nucdcm_fuzz_input.h).
#include "nucdcm_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nucfuzz::run(ZK_METHOD_VR8, data, size);
    return 0;
}
