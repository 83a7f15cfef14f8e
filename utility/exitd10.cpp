// The default utility-level exit of decompression: keeps every record.
#include "zarkup.h"

extern "C" void exd10(int32_t * /*function*/, int32_t *answer, uint8_t ** /*record*/, int32_t * /*length*/,
                      uint8_t * /*work*/)
{
    if (answer != nullptr) *answer = 0;
}
