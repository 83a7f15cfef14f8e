// The default write-side container exit: keeps every physical record.
#include "zarkexit.h"

extern "C" void exk20(int32_t * /*function*/, int32_t *answer, uint8_t ** /*record*/,
                      int32_t * /*length*/, uint8_t * /*work*/)
{
    *answer = 0;
}
