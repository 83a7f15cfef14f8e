// Code tables of the cx7 and vr8 segment coders, built into a NucControl's
// table areas by nucopn. Each builder fills only its own part of the area;
// the rest stays as nucopn found it (zero).
#pragma once

#include <cstdint>

namespace zark::nuc {

void build_cx7_encoder_tables(int32_t charset, uint8_t *encoder_area);
void build_cx7_decoder_tables(int32_t charset, uint8_t *decoder_area);
void build_vr8_encoder_tables(int32_t charset, uint8_t *encoder_area);
void build_vr8_decoder_tables(int32_t charset, uint8_t *decoder_area);

} // namespace zark::nuc
