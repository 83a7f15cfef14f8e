// The default read-side container exit: takes every physical record.
#include "zarkexit.h"

extern "C" void exd20(int32_t * /*function*/, int32_t *answer, uint8_t ** /*record*/,
                      int32_t * /*length*/, uint8_t * /*work*/)
{
    *answer = 0;
}
