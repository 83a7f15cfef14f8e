// cx7 segment code: letters-only run and literal codes.
//
// Placeholder until the cx7 segment coder lands: tables stay empty, the
// encoder emits nothing and the decoders refuse every segment.
#include "compress/nucmod_tables.h"
#include "nucmod.h"

namespace zark::nuc {

void build_cx7_encoder_tables(int32_t, uint8_t *) {}
void build_cx7_decoder_tables(int32_t, uint8_t *) {}

} // namespace zark::nuc

extern "C" {

void rlccx7(const uint8_t *, int32_t, const uint8_t *, uint8_t *, uint16_t *outlen)
{
    *outlen = 0;
}

void rldcx7a(const uint8_t *, uint16_t, int32_t, int32_t, const uint8_t *, uint8_t *, int32_t *rc,
             uint16_t *outlen)
{
    *rc = ZK_NUC_DAMAGED;
    *outlen = 0;
}

void rldcx7e(const uint8_t *, uint16_t, int32_t, int32_t, const uint8_t *, uint8_t *, int32_t *rc,
             uint16_t *outlen)
{
    *rc = ZK_NUC_DAMAGED;
    *outlen = 0;
}

} // extern "C"
