// Placeholder of the section module until it lands.
#include "container/cmpmod_section_api.h"

extern "C" {
void init_sec(CmpControl *) {}
void build_memhdr(CmpControl *c) { ++c->MemberNumber; }
void build_sectlr(CmpControl *) {}
int32_t check_sectlr(CmpControl *) { return 0; }
}

extern "C" void fzarktmf(int32_t, int32_t *rc, uint8_t *, uint8_t *, int32_t) { *rc = 0; }
