// vr8 segment code.
//
// Placeholder until the vr8 segment coder lands: tables stay empty, the
// encoder emits nothing and the decoder refuses every segment.
#include "compress/nucmod_tables.h"
#include "nucmod.h"

namespace zark::nuc {

void build_vr8_encoder_tables(int32_t, uint8_t *) {}
void build_vr8_decoder_tables(int32_t, uint8_t *) {}

} // namespace zark::nuc

extern "C" {

void rlcvr8(const uint8_t *, int32_t, const uint8_t *, uint8_t *, uint16_t *outlen)
{
    *outlen = 0;
}

void rldvr8(const uint8_t *, uint16_t, int32_t, int32_t, const uint8_t *, uint8_t *, int32_t *rc,
            uint16_t *outlen)
{
    *rc = ZK_NUC_DAMAGED;
    *outlen = 0;
}

} // extern "C"
