// zark - the default user I/O module: every call answers -1.
//
// Shipped alone as usr_default.o. A program that wants its own record
// source or sink links five functions of these names instead.

#include "usrmod.h"

extern "C" {

void usropn(void ** /*slot*/, int32_t *rc, int32_t * /*openmode*/, char * /*filename*/,
            int32_t * /*organisation*/, int32_t * /*recformat*/, int32_t * /*recsize*/,
            int32_t * /*blksize*/, void * /*uio_parm3*/, int32_t * /*accessmode*/,
            DelimiterCode * /*delim*/, PadSpec * /*pad*/, void * /*uio_parm4*/,
            int32_t * /*uio_parm2*/, void * /*uio_parm1*/, int32_t * /*namelen*/,
            char * /*filename_again*/)
{
    if (rc != nullptr) *rc = -1;
}

void usrget(void ** /*slot*/, int32_t *rc, int32_t * /*reclen*/, void * /*buffer*/,
            int32_t * /*bufsize*/)
{
    if (rc != nullptr) *rc = -1;
}

void usrput(void ** /*slot*/, int32_t *rc, int32_t * /*reclen*/, void * /*record*/)
{
    if (rc != nullptr) *rc = -1;
}

void usrpos(void ** /*slot*/, int32_t *rc, int32_t * /*position*/)
{
    if (rc != nullptr) *rc = -1;
}

void usrcls(void ** /*slot*/, int32_t *rc)
{
    if (rc != nullptr) *rc = -1;
}

}  // extern "C"
