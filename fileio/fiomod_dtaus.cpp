// zark - record file access: the DTAUS formats (80 to 200 in steps of 8).
//
// Not built yet: reading and writing answer 34. The close check already
// holds: a DTAUS file is complete only after its E record (state 2).

#include "fiomod.h"
#include "fileio/fiomod_internal.h"

namespace zark::fio {

void dtaus_open(FioControl * /*fio*/, int32_t * /*rc*/) {}

void get_dtaus(FioControl * /*fio*/, int32_t *rc, int32_t * /*reclen*/, uint8_t * /*buf*/,
               int32_t /*bufsize*/)
{
    *rc = FIO_RC_NO_FORMAT;
}

void put_dtaus(FioControl * /*fio*/, int32_t *rc, int32_t * /*reclen*/, uint8_t * /*record*/)
{
    *rc = FIO_RC_NO_FORMAT;
}

void dtaus_close(FioControl *fio, int32_t *rc)
{
    if (fio->dtaus_state < 2) *rc = FIO_RC_STRUCTURE;
}

}  // namespace zark::fio
