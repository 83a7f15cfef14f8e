/*
 * zark - user I/O module (module usrmod): a replaceable record source and
 * sink that the record file layer calls for a file opened with AccessMode 7.
 *
 * A program supplies its own module by linking five functions of these
 * names and argument lists; the default module (usr_default.o) answers -1
 * to every call. Every argument is the caller's own object as given to
 * fiopen, before any normalisation. slot is the address of the handle's
 * user area cell: it points at 1024 zero-filled bytes holding a copy of the
 * file name; the module may keep its state there or store a pointer of its
 * own in the cell (which it must release in usrcls).
 */
#ifndef ZARK_USRMOD_H
#define ZARK_USRMOD_H

#include <stdint.h>

#include "zarktypes.h"
#include "fiomod.h"

#ifdef __cplusplus
extern "C" {
#endif

void usropn(void **slot, int32_t *rc, int32_t *openmode, char *filename, int32_t *organisation,
            int32_t *recformat, int32_t *recsize, int32_t *blksize, void *uio_parm3,
            int32_t *accessmode, DelimiterCode *delim, PadSpec *pad, void *uio_parm4,
            int32_t *uio_parm2, void *uio_parm1, int32_t *namelen, char *filename_again);

void usrget(void **slot, int32_t *rc, int32_t *reclen, void *buffer, int32_t *bufsize);

void usrput(void **slot, int32_t *rc, int32_t *reclen, void *record);

void usrpos(void **slot, int32_t *rc, int32_t *position);

void usrcls(void **slot, int32_t *rc);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_USRMOD_H */
