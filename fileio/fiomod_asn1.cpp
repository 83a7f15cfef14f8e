// zark - record file access: the ASN.1 formats asn1 (208), asn1_blk (216)
// and asn1_stream (224).
//
// Not built yet: reading answers 34, and so does writing asn1_blk.
// asn1_stream records are written as delimited text (fiomod_framing.cpp)
// and asn1 output is written as undefined.

#include "fiomod.h"
#include "fileio/fiomod_internal.h"

namespace zark::fio {

void get_asn1(FioControl * /*fio*/, int32_t *rc, int32_t * /*reclen*/, uint8_t * /*buf*/,
              int32_t /*bufsize*/)
{
    *rc = FIO_RC_NO_FORMAT;
}

void get_asn1_blk(FioControl * /*fio*/, int32_t *rc, int32_t * /*reclen*/, uint8_t * /*buf*/,
                  int32_t /*bufsize*/)
{
    *rc = FIO_RC_NO_FORMAT;
}

void get_asn1_stream(FioControl * /*fio*/, int32_t *rc, int32_t * /*reclen*/,
                     uint8_t * /*buf*/, int32_t /*bufsize*/)
{
    *rc = FIO_RC_NO_FORMAT;
}

void put_asn1_blk(FioControl * /*fio*/, int32_t *rc, int32_t * /*reclen*/, uint8_t * /*record*/)
{
    *rc = FIO_RC_NO_FORMAT;
}

void asn1_close(FioControl *fio, int32_t *rc)
{
    if (fio->format == FIO_RECFM_ASN1 && fio->asn1_remainder != 0) *rc = FIO_RC_STRUCTURE;
}

}  // namespace zark::fio
