// The default utility-level exit of compression: keeps every record.
#include "zarkup.h"

extern "C" void exk10(int32_t * /*function*/, int32_t *answer, uint8_t ** /*record*/, int32_t * /*length*/,
                      uint8_t * /*work*/)
{
    if (answer != nullptr) *answer = 0;
}
