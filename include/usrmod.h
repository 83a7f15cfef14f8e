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
 *
 * Answers are the record file layer's codes (fiomod.h), each call with
 * those the layer's own call of that kind gives for the file: from any
 * call 0 (done) and the errors -1, 34, 35, 50, 51 or a system error
 * (0x0F000000 + the number of an error a system call gives: 1 to 133,
 * but 41 and 58; any other number is no answer); besides, from usropn 10,
 * 31, 32, 33; from usrget
 * 1 (a record cut) and 2 (the end of the input), and for an input (not the
 * ZARKFILE) 3 (an empty record of a relative file; the utility stops
 * with 43 for an input of another organisation), 98 (a text line
 * refused) and 105 (the end of the input inside a record); from usrput 1
 * (not written whole), 4 (padded) and, but to the ZARKFILE, 99; from
 * usrpos 2; from usrcls
 * nothing more. Any other answer reaches the caller as 43, never as a
 * success, a warning or the end of the input; to a usrget or usrput of a
 * ZARKFILE's physical record it is a record not whole (1): the ZARKFILE is
 * damaged (11 of the ZARKFILE). usrput: record is a copy of the caller's
 * record; what the module changes in it reaches no one. usrget:
 * bufsize is the capacity of buffer (a value the module writes into it is
 * not taken); whatever the answer, a reclen outside 0 to bufsize is 43
 * with reclen 0 and nothing of the record is used; a reclen the module
 * does not set is 0; after 2 it is 0, and 2 is the end, as a file's: no
 * usrget follows on that handle (a read answers 2 without it) until a
 * usrpos answered 0. usrcls: rc holds USR_CLOSE_KEEP on
 * entry, or USR_CLOSE_DISCARD when the part of the run that wrote the file
 * failed (a ZARKFILE or an output not written whole, or a member's output
 * that nothing behind the member confirmed): the module then keeps nothing
 * of the file under its name, as the run keeps no partial file of its own.
 * A member's output under a member rule is closed only once what follows
 * the member confirms it, so several outputs may be open at once.
 *
 * Records read through the module (inuser_io) have no record format: the
 * member is stored as variable records, whatever inrecformat= or the
 * module names, and comes back in the framing the records had only
 * through the module (outuser_io) or with outrecformat= given. Restored
 * into a file without either, each record comes back behind the 2-byte
 * length of variable.
 *
 * A module carrying the ZARKFILE (user_io, or zrkopd with AccessMode 7)
 * keeps and hands back its physical records, each whole and in the order
 * written:
 * - write open (openmode 1): recformat holds the ZARKFILE's format plus 256
 *   (256 variable, 257 fix, 259 stream) and recsize the physical record
 *   size. The module writes back into recformat the format of the records
 *   it keeps: 0 (variable) or 1 (fix), with cx7 3 (stream) or 1. Any other
 *   value stops the open with 34 of the ZARKFILE (0xF0000022) before a
 *   record is handed to it.
 * - usrput: one physical record; an answer 1 (not kept whole), or one that
 *   no put of it gives (2, 3, 10, 31 to 33, 98, 99, 105), ends the run
 *   with 11 of the ZARKFILE (0xF000000B), as any error answer ends it
 *   (an error of the ZARKFILE, 50 and 51 too);
 *   nothing more is handed over, and usrcls gets USR_CLOSE_DISCARD.
 * - read open (openmode 0): recformat holds 256; each usrget hands back one
 *   physical record as it was handed over; an answer 1, or one no read of
 *   it gives (3, 4, 10, 31 to 33, 98, 99, 105), ends the run with the
 *   ZARKFILE damaged (11, or 13 where the record breaks off an element).
 */
#ifndef ZARK_USRMOD_H
#define ZARK_USRMOD_H

#include <stdint.h>

#include "zarktypes.h"
#include "fiomod.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What rc holds when usrcls is called. */
enum {
    USR_CLOSE_KEEP = 0,    /* the file is closed as it stands             */
    USR_CLOSE_DISCARD = 1  /* the part of the run that wrote it failed    */
};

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
