/*
 * zark - record file access (module fiomod): the record file handle, its
 * open, get, put, position, update and close calls, the read routines the
 * format readers share, and the data-file lookup (module zark_unix_makros).
 *
 * C-compatible. Every call returns nothing and reports through its second
 * argument; the first is the address of the caller's handle slot.
 */
#ifndef ZARK_FIOMOD_H
#define ZARK_FIOMOD_H

#include <stdint.h>
#include <stdio.h>

#include "zarktypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* FioReturnCode                                                       */
/* ------------------------------------------------------------------ */
enum {
    FIO_RC_OK = 0,
    FIO_RC_FAIL = -1,              /* bad handle, no memory, not possible  */
    FIO_RC_TRUNCATED = 1,          /* record cut to bufsize or by EOF      */
    FIO_RC_EOF = 2,                /* end of file                          */
    FIO_RC_PADDED = 4,             /* short fix record padded on write     */
    FIO_RC_SHORT_DETECT = 10,      /* detection: fewer than seven bytes, or
                                      NUL fill where the first record begins */
    FIO_RC_NOT_FOUND = 31,         /* read open: no such file              */
    FIO_RC_BAD_OPENMODE = 32,      /* OpenMode above 2                     */
    FIO_RC_BAD_ORGANISATION = 33,  /* read open: organisation above 0      */
    FIO_RC_NO_FORMAT = 34,         /* no reader / writer for the format    */
    FIO_RC_BAD_SIZE = 35,          /* record size, record length, delimiter */
    FIO_RC_MODULE_ANSWER = 43,     /* user I/O module: an answer that is no
                                      code of this list (nor a system error),
                                      or a read length outside 0..bufsize   */
    FIO_RC_STRUCTURE = 50,         /* file breaks its record format        */
    FIO_RC_BAD_LINE = 51,          /* printable line or letter; BER too large */
    FIO_RC_DATA_FILE_MISSING = 53, /* get_filename: data file not found    */
    FIO_RC_TEXT_LINE = 98,         /* stream line holds NUL or is too long */
    FIO_RC_STDOUT_WRITE = 99,      /* text write to standard output failed */
    FIO_RC_EOF_IN_RECORD = 105     /* end of file inside a record          */
};

/* ------------------------------------------------------------------ */
/* RecordFormat: every code the layer knows (the first five are in     */
/* zarktypes.h as ZK_RECFM_*).                                          */
/* ------------------------------------------------------------------ */
enum {
    FIO_RECFM_VARIABLE = 0,      /* variable, var_2b                      */
    FIO_RECFM_FIX = 1,
    FIO_RECFM_UNDEFINED = 2,
    FIO_RECFM_STREAM = 3,
    FIO_RECFM_DELIMITED = 11,    /* internal: stream text with delimiter  */
    FIO_RECFM_VAR2B_DATA = 16,
    FIO_RECFM_EAF = 18,
    FIO_RECFM_VAR_4B = 32,
    FIO_RECFM_VAR_ASCII = 40,
    FIO_RECFM_VAR_EBCDIC = 48,
    FIO_RECFM_VAR_INTEL = 56,
    FIO_RECFM_VAR_2B_IN = 64,
    FIO_RECFM_VAR_4B_IN = 72,

    /* DTAUS: 80 to 200 in steps of 8 */
    FIO_RECFM_DTAUS_TD_EA0 = 80,
    FIO_RECFM_DTAUS_DT_AE = 88,
    FIO_RECFM_DTAUS_D = 96,
    FIO_RECFM_DTAUS_D_AE = 104,
    FIO_RECFM_DTAUS_D_EA0 = 112,
    FIO_RECFM_DTAUS_D_EA1 = 120,
    FIO_RECFM_DTAUS_DT = 128,
    FIO_RECFM_DTAUS_DT_EA0 = 136,
    FIO_RECFM_DTAUS_DT_EA1 = 144,
    FIO_RECFM_DTAUS_T = 152,
    FIO_RECFM_DTAUS_T_AE = 160,
    FIO_RECFM_DTAUS_T_EA0 = 168,
    FIO_RECFM_DTAUS_TD_EA1 = 176,
    FIO_RECFM_DTAUS_T_EA1 = 184,
    FIO_RECFM_DTAUS_TD = 192,
    FIO_RECFM_DTAUS_TD_AE = 200,

    FIO_RECFM_ASN1 = 208,
    FIO_RECFM_ASN1_BLK = 216,
    FIO_RECFM_ASN1_STREAM = 224,

    FIO_RECFM_DETECT = 256,              /* recformat_detect (input only)  */
    FIO_RECFM_DETECTED_RECLEN = 0x101,   /* binary records, no prefix      */
    FIO_RECFM_DETECTED_VARIABLE = 0x120, /* binary records, variable prefix */
    FIO_RECFM_DETECTED_PRINTABLE = 0x300,/* printable records              */
    FIO_STDIN_FLAG = 0x10000             /* added for standard input       */
};

/* The value of an int argument the caller does not give. */
#define FIO_UNSPECIFIED ((int32_t)0x80000001)

/* AccessMode */
enum { FIO_ACCESS_FILE = 0, FIO_ACCESS_USER = 7 };

/* FioPosition: these two, or any other n = n fix records from here. */
#define FIO_POS_FIRST ((int32_t)0x80000001)
#define FIO_POS_END ((int32_t)0x7FFFFFFF)

/* SystemId returned by every successful open (zarktypes.h). */
enum { FIO_SYSID_0 = ZK_SYSID_0, FIO_SYSID_1 = ZK_SYSID_1 };

/* PadSpec: pad character and flag (1 use it, 0xFF default, 0 none). */
typedef struct PadSpec {
    uint8_t pad_char;
    uint8_t flag;
} PadSpec;

enum { FIO_PAD_NONE = 0, FIO_PAD_USE = 1, FIO_PAD_DEFAULT = 0xFF };

/* DataFileKind letters of get_filename. */
enum { FIO_DATA_MESSAGES = 'm', FIO_DATA_DEFAULTS = 'd', FIO_DATA_HELP = 'h' };

enum {
    FIO_MIN_BUFFER = 800,          /* smallest I/O buffer of a handle       */
    FIO_READ_CHUNK = 512,          /* read-ahead and skip piece             */
    FIO_USER_AREA = 1024,          /* user I/O module's area                */
    FIO_DTAUS_RECORD = 768,        /* longest DTAUS target record           */
    FIO_PROBE = 7                  /* bytes read by recformat_detect        */
};

/* Why the last get, put or close refused the file or a record
 * (FioControl.fault), for the caller's messages: every get that answers 50
 * or 51 sets one, and so does a get that delivers a record cut short by the
 * end of the file (1); a DTAUS put or close that answers 50 sets one of
 * the DTAUS causes. Each call begins with none. */
enum {
    FIO_FAULT_NONE = 0,
    FIO_FAULT_DTAUS_LAYOUT = 1,      /* DTAUS: a type byte, the record order, a
                                        length or extension count            */
    FIO_FAULT_DTAUS_NO_END = 2,      /* DTAUS: the file ends before the E record
                                        of its last logical file             */
    FIO_FAULT_DTAUS_NOT_CARRIED = 3, /* DTAUS: the inverse code of a code that
                                        converts would not give it back      */
    FIO_FAULT_CUT_SHORT = 4,         /* the file ends inside the record: its
                                        length field, header, contents, block
                                        or (asn1_stream) before its delimiter */
    FIO_FAULT_BELOW_FIELD = 5,       /* a length below its own length field or
                                        header                               */
    FIO_FAULT_NOT_DIGIT = 6,         /* var_ascii, var_ebcdic, eaf: a length
                                        digit that is no decimal digit       */
    FIO_FAULT_NO_GROUP = 7,          /* eaf: no letter A where a group begins */
    FIO_FAULT_GROUP_OPEN = 8,        /* eaf: the file ends inside a group     */
    FIO_FAULT_BER_OUTSIDE = 9,       /* BER: longer than the element around it */
    FIO_FAULT_BER_TOO_LONG = 10,     /* BER: header octets beyond the record
                                        size, or a length past 63 bits (51)  */
    FIO_FAULT_BER_OPEN = 11,         /* BER: the file ends inside an element
                                        opened by an earlier record          */
    FIO_FAULT_BER_BLOCK = 12,        /* asn1_blk: an element runs past its
                                        block                                */
    FIO_FAULT_BER_INNER = 13,        /* BER: an element inside the record, or
                                        one of indefinite length open where a
                                        definite one around it ends, runs past
                                        the end of the element around it     */
    FIO_FAULT_BER_END_OF_CONTENTS = 14, /* BER: end-of-contents octets where
                                        no indefinite-length element ends    */
    FIO_FAULT_BER_FORM = 15          /* BER: a primitive element of indefinite
                                        length, or definite lengths of
                                        different ends nested deeper than the
                                        FIO_BER_LEVELS a walk keeps          */
};

/* The reader a text output is written for (FioControl.text_lines): none
 * (another format, or a ZARKFILE's physical records, which the framing
 * detection reads), the line reader (no delimiter given: the record ends
 * at the first LF, a CR in front of it is dropped, a zero byte refused),
 * the delimited reader (the delimiter given). */
enum { FIO_TEXT_NONE = 0, FIO_TEXT_LINES = 1, FIO_TEXT_DELIMITED = 2 };

/* ------------------------------------------------------------------ */
/* BerWalk: a walk over the BER structure of the records of an ASN.1   */
/* file as its reader delivers them: an output's over the records put,  */
/* an asn1 or asn1_blk input's over the records got (the reader gives   */
/* only records the same walk takes). Elements opened by a              */
/* record of their header octets stay open across the records of their  */
/* contents: each definite one by its end, the indefinite-length ones   */
/* inside it by their count (level 0 is the file itself, with no end).  */
/* Definite elements ending together share a level. The asn1_blk writer */
/* also keeps where the block it fills may end.                         */
/* ------------------------------------------------------------------ */
enum { FIO_BER_LEVELS = 64 };

typedef struct BerWalk {
    int64_t offset;                      /* bytes put (got) so far              */
    int64_t cut;                         /* bytes of a cut primitive element to come */
    int64_t low;                         /* record sizes that read every record */
    int64_t high;                        /*   back the same: low to high (0: no limit;
                                              input keeps none: each read has its own) */
    int64_t open_indefinite;             /* indefinite-length elements open     */
    int64_t end[FIO_BER_LEVELS];         /* offset where each level's element ends */
    int32_t indefinite[FIO_BER_LEVELS];  /* indefinite-length elements open in it */
    int32_t levels;                      /* levels above level 0                */
    /* asn1_blk output, offsets in the block being filled: */
    int32_t data_end;     /* behind its last byte other than the pad (at least 1) */
    int32_t pad_record;   /* 1 + start of its last record of pad characters that
                             the reader would take for pad; 0 none             */
    int32_t may_end;      /* the last record end where it may be written; 0 none */
    int32_t element_start;  /* where the element of the file being put began,
                               when the block may end there; 0 none         */
} BerWalk;

/* ------------------------------------------------------------------ */
/* FioControl: one per open file; fiopen allocates it zero-filled and  */
/* fiocls frees it. Callers touch no field.                             */
/* ------------------------------------------------------------------ */
typedef struct FioControl FioControl;
struct FioControl {
    FioControl *self;          /* own address                               */
    void *user_area;           /* user I/O: the module's handle cell        */
    uint8_t *cursor;           /* next byte of the read-ahead in buffer     */
    uint8_t *buffer;           /* I/O buffer, buffer_size bytes             */
    FILE *file;                /* stream; stdin or stdout for std_stream    */
    double asn1_remainder;     /* ASN.1 reading state                       */
    int64_t line_end;          /* stream input: offset after the last line  */
    int32_t access_mode;       /* 7 user I/O, else 0                        */
    int32_t format;            /* internal RecordFormat                     */
    int32_t recsize;
    int32_t blksize;
    int32_t open_mode;
    int32_t digit_zone;        /* 0x30 var_ascii, 0xF0 var_ebcdic output    */
    int32_t std_stream;        /* FIO_STDIN_FLAG for stdin / stdout         */
    int32_t eaf_digits;        /* eaf: digit count of the current group     */
    int32_t pending;           /* bytes in buffer after cursor (input)      */
    int32_t block_left;        /* asn1_blk input: pad bytes stripped        */
    int32_t asn1_pending;      /* ASN.1 state                               */
    uint8_t delim[4];          /* DelimiterCode in memory order             */
    int16_t letter_base;       /* 0x41 or 0xC1: printable letter A          */
    uint8_t dtaus_record[FIO_DTAUS_RECORD];
    uint8_t probe[FIO_PROBE];  /* first seven bytes under recformat_detect  */
    uint8_t out_delim[3];      /* delimiter bytes to write, then NUL        */
    uint8_t letter_value[23];  /* printable letter - letter_base -> digit   */
    uint8_t pad_char;
    uint8_t dtaus_state;
    uint8_t dtaus_letters[6];
    uint8_t dtaus_zone;
    uint8_t dtaus_blank;
    uint8_t xlate[256];
    /* Kept by the layer itself, after the fields above. */
    int32_t buffer_size;       /* bytes allocated at buffer                 */
    char *iobuf;               /* stdio buffer of a file stream             */
    /* ASN.1 reading state in 64 bits; asn1_remainder and asn1_pending
     * above mirror the first two. */
    int64_t asn1_owed;         /* bytes the outermost opened element owes   */
    int64_t asn1_cut;          /* bytes of a cut primitive element to come  */
    int64_t asn1_depth;        /* asn1: indefinite-length elements open     */
    int32_t in_line;           /* delimited input: 1 inside a line begun and
                                  not yet ended by its delimiter; stream
                                  input from a file: 1 while the rest of a
                                  line refused (98) is still to be skipped */
    /* asn1, asn1_blk and asn1_stream output: what the reader makes of the
     * records put (see BerWalk); asn1 and asn1_blk input: the same walk
     * over the records got. */
    BerWalk asn1_walk;
    /* asn1 output: the records of a cut primitive element put so far,
     * held back and written only with its last piece: asn1_held bytes at
     * asn1_hold, which has room for asn1_hold_room (freed with the
     * handle). */
    uint8_t *asn1_hold;
    int64_t asn1_held;
    int64_t asn1_hold_room;
    /* Text output: the reader it is written for (FIO_TEXT_*): lines
     * without a delimiter given, or delimited records; none for other
     * formats and for a ZARKFILE's own physical records. */
    int32_t text_lines;
    /* DTAUS output of a code that converts: the record-order state, the
     * letters, zone and blank of a reader of the inverse code, which reads
     * every target record back before it is written. */
    uint8_t dtaus_echo_state;
    uint8_t dtaus_echo_letters[6];
    uint8_t dtaus_echo_zone;
    uint8_t dtaus_echo_blank;
    /* Why the last get, put or close refused the file or a record
     * (FIO_FAULT_*). */
    uint8_t fault;
    /* User I/O: 1 once the module answered a read with the end of the
     * input (2); later reads answer 2 without asking it, as at the end of
     * a file, until it takes a position call. */
    int32_t user_end;
};

/* ------------------------------------------------------------------ */
/* The six calls                                                        */
/* ------------------------------------------------------------------ */
void fiopen(FioControl **handle, int32_t *rc, int32_t *openmode, void *uio_parm1,
            int32_t *uio_parm2, PadSpec *pad, const char *linkname, int32_t *namelen,
            char *filename, int32_t *organisation, int32_t *recformat, int32_t *recsize,
            DelimiterCode *delim, void *uio_parm3, int32_t *blksize, void *uio_parm4,
            int32_t *accessmode, int32_t *attrlen, uint8_t *attributes, uint8_t *sysid);

void fioget(FioControl **handle, int32_t *rc, int32_t *reclen, void *buffer, int32_t *bufsize);

/* No format writes into the record (the DTAUS conversions write the
 * converted length back into reclen); a user I/O module gets a copy. */
void fioput(FioControl **handle, int32_t *rc, int32_t *reclen, const void *record);

void fiopos(FioControl **handle, int32_t *rc, int32_t *position);

void fioupd(FioControl **handle, int32_t *rc, int32_t *reclen, const void *record);

void fiocls(FioControl **handle, int32_t *rc);

/* ------------------------------------------------------------------ */
/* Read routines shared by the format readers                           */
/* ------------------------------------------------------------------ */

/* Reads exactly *n bytes from the stream. All read: nothing changes.
 * Nothing: rc 2 (or the system error) and *n = 0. A single byte 0x1A:
 * rc 2, *n = 0. Otherwise *n = bytes read, rc 1. */
void read_record(FioControl *fio, int32_t *rc, void *buffer, int32_t *n);

/* For a record of *n bytes longer than *cap: reads *cap bytes, skips the
 * rest of the record (pieces of at most 512 bytes into the handle's
 * buffer) and answers rc 1 with *n = *cap. Nothing came: rc 2 (or the
 * system error), *n = 0; part came: *n = bytes read, rc 1. */
void read_record_rest(FioControl *fio, int32_t *rc, void *buffer, int32_t *n, int32_t *cap);

/* The fill skipper of the binary ZARKFILE reader: buffer holds the *have
 * bytes read so far (at most the first 4 are taken; wpos = buffer +
 * *have), the first a NUL. Skips NUL bytes; the next record's head (its
 * length word, then its element-offset word with bit 15 and an offset of
 * 0 or inside the record) begins at the first other byte or at the NUL
 * before it. On return buffer begins with the length word and the high
 * byte of the offset word, *have = 3 and *reclen = word + 2 (the rest is
 * read next). End of file: rc 2 (or the system error), *reclen = 0; no
 * record head: rc 50. */
void SkipFilling(FioControl *fio, int32_t *rc, uint8_t *buffer, int32_t *reclen, int32_t *have,
                 uint8_t *wpos);

/* ------------------------------------------------------------------ */
/* Data-file lookup (module zark_unix_makros)                           */
/* ------------------------------------------------------------------ */

/* Finds zark_msg.dat ('m'), zark_def.dat ('d') or zark_hlp.dat ('h') in
 * the lib directory beside the installation under ZARK_PATH, /usr/bin
 * or PWD. Path goes to path (256 bytes). 0 found, 53 not found. A data
 * file that cannot be read, or that is no regular file (a FIFO or a
 * device, whose read could wait or never end), makes its place fail as a
 * missing one does. */
int get_filename(void *spare, char *path, char kind);
int get_from_zark_path(char *path, char kind);
int get_from_usr_path(char *path, char kind);
int get_from_work_dir(char *path, char kind);

enum { FIO_PATH_AREA = 512, FIO_RESULT_AREA = 256 };

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_FIOMOD_H */
