// zark - members and section trailers as the container calls them
// (provided by the section module).
#pragma once

#include "cmpmod.h"

extern "C" {
void init_sec(CmpControl *c);
void build_memhdr(CmpControl *c);
void build_sectlr(CmpControl *c);
int32_t check_sectlr(CmpControl *c);
}

extern "C" void fzarktmf(int32_t dir, int32_t *rc, uint8_t *area, uint8_t *mac, int32_t final_flag);
