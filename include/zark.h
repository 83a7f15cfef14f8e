/*
 * zark - the record interface (module zrkmod): open, write and read a
 * ZARKFILE record by record from a C or C++ program.
 *
 * Every call returns nothing and takes all its arguments by pointer: first
 * the address of the caller's handle slot (a ZrkControl pointer, NULL
 * before zrkopn), then the return code, then the call's own arguments.
 * An empty slot, or a slot whose block does not point to itself, answers
 * -1 and nothing else happens. So does a copy of a slot whose handle has
 * been freed (by zrkcls, zrk_discard or a failed open): the record
 * interface keeps a registry of its live handles (thread-safe) and reads
 * no block that is not in it. Once a later zrkopn has been given the freed
 * block's address, such a copy names that new handle: keep one slot per
 * handle and copy it only while the handle is open.
 *
 * The calling order. A handle moves through the states of ZrkState; a
 * call made in a state that does not accept it is refused with its own
 * code (ZRK_RC_STATE_*, 401 to 412) and changes nothing - except zrkcls,
 * which frees the handle all the same (below).
 *
 * Writing (OpenMode 1):
 *     ZrkControl *h = NULL;
 *     zrkopn(&h, &rc, &one, &openmode, name, &show);          lastpar 1
 *     zrkopd(&h, &rc, &one, &namelen, namebuf, &org, &recformat,
 *            &recsize, &delimiter, NULL, &blksize, &uio2, &access);
 *     zrkopf(&h, &rc, &level, &charset, &mode, &maxbuffer, &headers,
 *            &maxrecords, NULL, &fixlen, " ", " ");
 *     zrkpwd(&h, &rc, &pwlen, password);                       optional
 *     for each input file:
 *         zrkphd(...);  zrkpsh(...);  zrkpuh(...);             headers
 *         zrkput(&h, &rc, &reclen, record);                     each record
 *         zrkflu(&h, &rc, &time, &records, &lo, &hi, &prec, &plo, &phi);
 *     zrkcls(&h, &rc, &time, &records, &lo, &hi, &prec, &plo, &phi);
 *   With HeaderMode 0 the headers may be left out; with HeaderMode 1
 *   zrkphd comes before the first record; with sections (adc with a
 *   SecurityKind or the StoreFlag, or after zrkpwd) zrkphd and zrkpuh do.
 *   zrkput writes a block whenever one is full, zrkflu what is left of
 *   it; zrkcls, accepted on writing only after zrkflu, writes the final
 *   trailer (and records put after that flush).
 *
 * Reading (OpenMode 0):
 *     zrkopn, zrkopd, zrkopf as above (zrkopf answers the file's mode);
 *     zrkguh and zrkpwd when a password is needed;
 *     zrkghd, zrkgsh for the first file header;
 *     zrkget(&h, &rc, &reclen, buffer, &bufsize) until it answers 2;
 *         6: the next file (member) begins: zrkghd again, or zrkpos with
 *            ZRK_POS_NEXT_FILE to skip it;
 *     zrkflu, zrkcls.
 *   zrkopn with lastpar 0 runs the whole open with default values: that
 *   serves reading, whose framing is detected. A write open so finished
 *   is refused (ZRK_RC_RECFORMAT): a writer passes lastpar 1 and gives
 *   zrkopd its physical records, recformat 0 (variable) or 1 (fix) - for
 *   cx7 1 or 3 (stream) - and recsize 80 to 32760 (cx7: at most 4095);
 *   anything else is refused before the file is made (ZRK_RC_RECFORMAT,
 *   ZRK_RC_RECSIZE, or for cx7 ZRK_RC_CX7_RECSIZE from zrkopf).
 *
 * Closing: zrkcls is accepted after zrkflu (ZRK_STATE_FLUSHED), and on
 * reading also after zrkguh or zrkpos. In any other state it answers
 * ZRK_RC_STATE_CLS (411), frees the handle and everything below it
 * (container, method, block buffer; the file is closed), clears the slot
 * and writes nothing more:
 *   - on writing, the records put since the last full block, the last
 *     physical record and the final trailer are lost: the file keeps only
 *     the blocks written so far (none: an empty file), and without
 *     sections such a file reads back as a shorter one without an error.
 *     So a writer calls zrkflu, then zrkcls;
 *   - on reading, directly after zrkopf, zrkghd or zrkget (also when
 *     zrkget has just answered 2), nothing is lost: only the code says
 *     that zrkflu was left out. So a reader calls zrkflu, then zrkcls.
 * A handle whose zrkopf failed accepts only zrkcls, which answers 411 and
 * frees it. zrk_discard frees a handle in any state, writing nothing.
 *
 * Compiles as C99 and as C++.
 */
#ifndef ZARK_ZARK_H
#define ZARK_ZARK_H

#include <stdint.h>

#include "zarktypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record interface's control block; user programs keep a pointer. */
typedef struct ZrkControl ZrkControl;

/* ------------------------------------------------------------------ */
/* Return codes of the record interface. Lower layers' codes pass up;  */
/* the opens and the close mark codes above 11 with ZK_CLASS_ZARKFILE. */
/* ------------------------------------------------------------------ */
enum {
    ZRK_RC_CUT = 1,             /* record cut to the caller's bufsize       */
    ZRK_RC_EOF = 2,             /* no more records                          */
    ZRK_RC_EMPTY_FLAGGED = 3,   /* zero-length record flagged in the bitmap */
    ZRK_RC_POSITION = 5,        /* position negative, 0x7FFFFFFF, 99999999  */
    ZRK_RC_NEXT_FILE = 6,       /* a file header or new block parameters    */
    ZRK_RC_PASSWORD_STATE = 7,  /* password presence differs from the file  */
    ZRK_RC_NO_HEADER = 9,       /* no such header in the current element    */
    ZRK_RC_ELEMENT = 11,        /* an element that is not expected here     */
    ZRK_RC_RECORD_LIMIT = 15,   /* cx8/cx7/vr8: 32765 bytes or more         */
    ZRK_RC_RECORD_LENGTH = 16,  /* longer than the block admits, or negative */
    ZRK_RC_OPENMODE = 20,       /* OpenMode outside 0..2                    */
    ZRK_RC_CX7_RECSIZE = 25,    /* cx7 with a record size above 4095;
                                   zrkget: a negative record length        */
    ZRK_RC_PASSWORD = 29,       /* SecurityKind without password, password
                                   with a method other than adc, bad length */

    /* call not allowed in the current state */
    ZRK_RC_STATE_OPD = 401,
    ZRK_RC_STATE_OPF = 402,
    ZRK_RC_STATE_PHD = 403,
    ZRK_RC_STATE_GHD = 404,
    ZRK_RC_STATE_PUH = 405,
    ZRK_RC_STATE_GUH = 406,
    ZRK_RC_STATE_PUT = 407,
    ZRK_RC_STATE_GET = 408,
    ZRK_RC_STATE_POS = 409,
    ZRK_RC_STATE_FLU = 410,
    ZRK_RC_STATE_CLS = 411,
    ZRK_RC_STATE_PWD = 412
};

/* Physical file refusals of the open; they carry the ZARKFILE class. */
static const int32_t ZRK_RC_ORGANISATION = (int32_t)0xF0000021u; /* not 0            */
static const int32_t ZRK_RC_RECFORMAT = (int32_t)0xF0000022u;    /* not allowed      */
static const int32_t ZRK_RC_RECSIZE = (int32_t)0xF0000023u;      /* write: 80..32760 */
static const int32_t ZRK_RC_BLKSIZE = (int32_t)0xF0000024u;      /* 0 or 80..65532   */

/* The value of an int argument the caller does not give (zrkopd). */
static const int32_t ZRK_UNSPECIFIED = (int32_t)0x80000001u;

/* ------------------------------------------------------------------ */
/* Value sets (CompressionMode, OpenMode, ShowLevel, CharacterSet and   */
/* the ReturnCode classes are in zarktypes.h)                           */
/* ------------------------------------------------------------------ */

/* lastpar of zrkopn and zrkopd: 0 finishes the open with defaults. */
enum { ZRK_LASTPAR_DEFAULTS = 0, ZRK_LASTPAR_MORE = 1 };

/* HeaderMode of a write open. */
enum {
    ZRK_HEADERS_NONE = 0,      /* records may follow the open and each flush */
    ZRK_HEADERS_FILE = 1,      /* a file header comes first                  */
    ZRK_HEADERS_SECTIONS = 2   /* as 1, with members and section trailers    */
};

/* ElementKind: what the element reader met. */
enum {
    ZRK_ELEMENT_BLOCK = 0,
    ZRK_ELEMENT_HEADER = 1,
    ZRK_ELEMENT_TRAILER = 2,
    ZRK_ELEMENT_MARKED_BLOCK = 8  /* first block of a record marked 1 */
};

/* PositionCode of zrkpos. */
enum { ZRK_POS_NEXT_FILE = 99999998, ZRK_POS_REFUSED = 99999999 };

/* InfoCode of zrkinfo: the member at which a trailer check failed. */
enum { ZRK_INFO_MEMBER = 351, ZRK_INFO_COUNTER = 352 };

/* FormatLevel of every container. */
enum { ZRK_FORMAT_LEVEL = 200 };

/* ZrkState: where a handle stands in the calling order. */
enum {
    ZRK_STATE_ALLOCATED = 0,
    ZRK_STATE_FILE_OPEN = 1,
    ZRK_STATE_READY = 2,
    ZRK_STATE_HEADER_PUT = 3,
    ZRK_STATE_HEADER_GOT = 4,
    ZRK_STATE_USER_HEADER_PUT = 5,
    ZRK_STATE_USER_HEADER_GOT = 6,
    ZRK_STATE_RECORD_PUT = 7,
    ZRK_STATE_RECORD_GOT = 8,
    ZRK_STATE_POSITIONED = 9,
    ZRK_STATE_FLUSHED = 10
};

/* Name areas: a ZARKFILE name has at most 258 characters, an exit name
 * at most 32. */
enum { ZRK_NAME_MAX = 258, ZRK_EXIT_NAME_MAX = 32 };

/* ------------------------------------------------------------------ */
/* Open and close                                                       */
/* ------------------------------------------------------------------ */

/* Allocates the handle. name: zero-terminated, blank or empty for
 * standard input or output. */
void zrkopn(ZrkControl **handle, int32_t *rc, const int32_t *lastpar, const int32_t *openmode,
            const char *name, const int32_t *showlevel);

/* Opens the physical file. namelen: on entry the capacity of name in
 * bytes (the closing zero counted; 0 or less: nothing is copied), on
 * return the length copied. organisation, recformat, recsize, delimiter,
 * blksize, uio_parm2, accessmode: in and out. spare is not used.
 *   organisation: give 0; on reading any other value is refused
 *     (ZRK_RC_ORGANISATION), on writing it comes back 0.
 *   uio_parm2: handed to the user I/O module (accessmode 7) as it is; a
 *     value outside -3..3 becomes 0, and a write open sets it to 0.
 *   accessmode: 7 (FIO_ACCESS_USER, fiomod.h) hands the ZARKFILE to the
 *     user I/O module (usrmod.h) instead of a file; any other value opens
 *     the file named (a value outside -4..7 counts as 0) and comes back 0. */
void zrkopd(ZrkControl **handle, int32_t *rc, const int32_t *lastpar, int32_t *namelen,
            char *name, int32_t *organisation, int32_t *recformat, int32_t *recsize,
            DelimiterCode *delimiter, void *spare, int32_t *blksize, int32_t *uio_parm2,
            int32_t *accessmode);

/* Opens the container and the method. level (out); charset, mode,
 * maxbuffer (in and out); headers: HeaderMode in on write, ElementKind of
 * the first element out on read; maxrecords: in on write, out on read;
 * fixlen: in and out; exit names zero-terminated (blank: no exit). */
void zrkopf(ZrkControl **handle, int32_t *rc, int32_t *level, int32_t *charset, int32_t *mode,
            int32_t *maxbuffer, int32_t *headers, int32_t *maxrecords, void *spare,
            int32_t *fixlen, const char *exk20name, const char *exd20name);

/* Writing: writes the partial block and, with sections, the member's
 * trailer. Reading: ends the reading of the file (zrkcls follows). All
 * seven outputs: time, records total, bytes total (low, high parts of
 * 2,000,000,000), physical records, physical bytes (low, high). */
void zrkflu(ZrkControl **handle, int32_t *rc, int32_t *time, int32_t *records, int32_t *bytes_lo,
            int32_t *bytes_hi, int32_t *precords, int32_t *pbytes_lo, int32_t *pbytes_hi);

/* After zrkflu (see "Closing" above): writes the final trailer and the
 * last physical record, closes the container, the method and the file,
 * frees the handle and clears the slot; rc is the first failure met.
 * Before zrkflu: 411, the handle freed and the slot cleared, nothing
 * written. A bad handle: -1, nothing else. Outputs as zrkflu (left as they
 * were on -1 and 411). */
void zrkcls(ZrkControl **handle, int32_t *rc, int32_t *time, int32_t *records, int32_t *bytes_lo,
            int32_t *bytes_hi, int32_t *precords, int32_t *pbytes_lo, int32_t *pbytes_hi);

/* Abandons a ZARKFILE: frees the handle and everything below it (container,
 * method, block buffer; the file closed) WITHOUT writing anything more: no
 * block, no trailer, no last physical record, no exit close call. For a
 * run that failed: a file with sections then reads as incomplete. Clears
 * the slot; rc 0, or -1 for a bad handle. */
void zrk_discard(ZrkControl **handle, int32_t *rc);

/* ------------------------------------------------------------------ */
/* Records                                                              */
/* ------------------------------------------------------------------ */

void zrkput(ZrkControl **handle, int32_t *rc, const int32_t *reclen, const void *record);

/* At most bufsize bytes into buffer; reclen receives the length given. */
void zrkget(ZrkControl **handle, int32_t *rc, int32_t *reclen, void *buffer,
            const int32_t *bufsize);

/* ------------------------------------------------------------------ */
/* Headers, position, password, information                             */
/* ------------------------------------------------------------------ */

/* File header of the input file; the three spare arguments are not read.
 * sysid: the 2-byte SystemId of the writing system, ZK_SYSID_0 and
 * ZK_SYSID_1 (0x12 0x04, zarktypes.h) for records of this system: with
 * another one a decompression reads the stored attributes in that system's
 * codes. defer 1 keeps it for zrkpsh and zrkpuh. */
void zrkphd(ZrkControl **handle, int32_t *rc, const int32_t *namelen, const char *name,
            const int32_t *organisation, const int32_t *recformat, const int32_t *recsize,
            void *spare1, void *spare2, const int32_t *blksize, void *spare3,
            const uint8_t *sysid, const int32_t *defer);

/* Segment header; data must stay valid until the header is written. */
void zrkpsh(ZrkControl **handle, int32_t *rc, const int32_t *len, const void *data,
            const int32_t *defer);

/* User header; writes the whole header element. */
void zrkpuh(ZrkControl **handle, int32_t *rc, const int32_t *len, const void *data);

/* File header fields of the current file. namelen: capacity of name on
 * entry (the closing zero counted), the name's length on return. sysid:
 * 2 bytes. */
void zrkghd(ZrkControl **handle, int32_t *rc, int32_t *namelen, char *name, int32_t *organisation,
            int32_t *recformat, int32_t *recsize, void *spare1, void *spare2, int32_t *blksize,
            void *spare3, uint8_t *sysid);

/* Segment and user header of the current file: len is the capacity of
 * data on entry and the header's length on return. */
void zrkgsh(ZrkControl **handle, int32_t *rc, int32_t *len, void *data);
void zrkguh(ZrkControl **handle, int32_t *rc, int32_t *len, void *data);

/* position: ZRK_POS_NEXT_FILE skips to the next file header. Every block
 * passed over is checked as zrkget checks it (without the password: what
 * needs no key), without decompressing it, so a record count that differs
 * from the records shows only to zrkget (a block of data that says it
 * holds no record is refused here too); the first refusal is the answer
 * (63, 29, 64, 11, 356, 357, 73). A block refused here or by zrkget
 * leaves the block order as it was: the next block read is refused too. */
void zrkpos(ZrkControl **handle, int32_t *rc, const int32_t *position);

/* pwlen bytes of password (adc only). */
void zrkpwd(ZrkControl **handle, int32_t *rc, const int32_t *pwlen, const void *password);

/* mode in and out: the announced method when mode is 0 after a file
 * header was met, with the SecurityKind in bits 4 to 7. rc untouched. */
void zrkrdmod(ZrkControl **handle, int32_t *rc, int32_t *mode);

/* Reads the next element: kind (ElementKind) and mode (CompressionMode). */
void zrkrdblh(ZrkControl **handle, int32_t *rc, int32_t *kind, int32_t *mode);

/* code: ZRK_INFO_MEMBER or ZRK_INFO_COUNTER; value: the member number. */
void zrkinfo(ZrkControl **handle, int32_t *rc, const int32_t *code, int32_t *value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZARK_H */
