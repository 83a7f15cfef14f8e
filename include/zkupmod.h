/*
 * zark - the utility (module zkupmod): the parameter language, the stored
 * defaults, and the run's control block UtilityControl.
 *
 * C-compatible.
 *
 * How a run uses this header (the run driver zarkup, in this order):
 *   1. calloc a UtilityControl and keep its address in the work cell u;
 *      set_defaults(&u) loads zark_def.dat (or the built-in defaults when
 *      the file is missing, unreadable or damaged, said on standard error:
 *      every field is then usable).
 *   2. Two ParamBlocks filled with 0xFF bytes (zk_param_clear); parse_cmd
 *      in mode 'C' for the parameter string; parse_cmd in mode 'P' for
 *      each line of the parameter file (the file block collects all
 *      lines). errtok then points at the failing token (never a password
 *      value: a failing parameter-file line is shown masked).
 *   3. Merge slot by slot (zk_param_given, zk_param_text, parprio); the
 *      number, delimiter and hex helpers below read values as the
 *      defaults command does. zk_parse_key converts an X'hex' password in
 *      u->key; km_parse splits a kmexit value.
 *   4. When u->translation is not 0: load_codetable(&u).
 *   5. At the end: zk_param_wipe on both blocks (they may hold a password)
 *      and zk_wipe on u->key before freeing.
 * A name area is "set" when zk_name_is_set says so: length above 0 and a
 * first text byte that is neither a blank nor a zero byte.
 *
 * The messages, statistics and the final message are in msgmod.h; the
 * one-argument commands zark_list and zark_dflt in zarkhp.h.
 */
#ifndef ZARK_ZKUPMOD_H
#define ZARK_ZKUPMOD_H

#include <stddef.h>
#include <stdint.h>

#include "fiomod.h"
#include "zarkexit.h"
#include "zarktypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* ParamBlock: the parsed form of one source of parameters.            */
/* ------------------------------------------------------------------ */
enum {
    ZK_PARAM_SLOTS = 44,
    ZK_PARAM_POOL = 3920,          /* text pool behind the slots          */
    ZK_PARAM_UNSET = 0xFFFF,       /* value of a slot no keyword has set  */
    ZK_PARAM_TOKEN = 512           /* token buffer, with its terminator   */
};

/* One slot: a number (value, length 0xFFFF) or a text (pool offset,
 * length without the terminator). Slot 0 holds {pool bytes in use, 0}
 * after a parse. */
typedef struct ParamSlot {
    uint16_t value;
    uint16_t length;
} ParamSlot;

typedef struct ParamBlock {
    ParamSlot slot[ZK_PARAM_SLOTS];
    char pool[ZK_PARAM_POOL];
} ParamBlock;

/* The slots (the settings they carry; slots 3 and 14 have no keyword). */
enum {
    ZK_SLOT_DIRECTION = 1, ZK_SLOT_ATTRIBUTES = 2, ZK_SLOT_EXD10 = 4, ZK_SLOT_EXD20 = 5,
    ZK_SLOT_EXK10 = 6, ZK_SLOT_EXK20 = 7, ZK_SLOT_FILEINFO = 8, ZK_SLOT_ZARKFILE = 9,
    ZK_SLOT_ZARKIN = 10, ZK_SLOT_ZARKOUT = 11, ZK_SLOT_CHARSET = 12, ZK_SLOT_HEADER = 13,
    ZK_SLOT_INDELIM = 15, ZK_SLOT_INFORMAT = 16, ZK_SLOT_INSIZE = 17, ZK_SLOT_INUSER_IO = 18,
    ZK_SLOT_KMEXIT = 19, ZK_SLOT_LOG = 20, ZK_SLOT_MAXBUFFER = 21, ZK_SLOT_MAXRECORDS = 22,
    ZK_SLOT_MODE = 23, ZK_SLOT_NDC = 24, ZK_SLOT_NOTEST = 25, ZK_SLOT_OPTION = 26,
    ZK_SLOT_OUTDELIM = 27, ZK_SLOT_OUTFORMAT = 28, ZK_SLOT_OUTSIZE = 29,
    ZK_SLOT_OUTUSER_IO = 30, ZK_SLOT_PAD_CHAR = 31, ZK_SLOT_PARFILE = 32,
    ZK_SLOT_PASSWORD = 33, ZK_SLOT_RECDELIM = 34, ZK_SLOT_RECFORMAT = 35,
    ZK_SLOT_RECSIZE = 36, ZK_SLOT_SHOW = 37, ZK_SLOT_TRANSLATE = 38, ZK_SLOT_USER_IO = 39,
    ZK_SLOT_ASCII_EBCDIC = 40, ZK_SLOT_EBCDIC_ASCII = 41, ZK_SLOT_OUTPATH = 42,
    ZK_SLOT_NOPATH = 43
};

/* Return codes of the parameter language. */
enum {
    ZK_RC_RECSIZE = 25,        /* a record size is not a number or out of range */
    ZK_RC_PASSWORD = 29,       /* malformed X'hex' password                    */
    ZK_RC_NAME = 39,           /* a name longer than 255 characters            */
    ZK_RC_QUOTED_KEY = 80,     /* quoted password with a prefix other than X   */
    ZK_RC_KEYWORD = 81,        /* unknown keyword; quoted text without its end */
    ZK_RC_VALUE = 82,          /* missing '=', bad value, pool full, bad line  */
    ZK_RC_NOT_HERE = 90,       /* show/info/parfile in a parameter-file line   */
    ZK_RC_KMEXIT = 271,        /* malformed kmexit value                       */
    ZK_RC_TWICE = 360          /* a setting given twice; exit of another slot  */
};

/* ------------------------------------------------------------------ */
/* The vocabulary: kwtable and the value tables.                        */
/* ------------------------------------------------------------------ */
/* Row 0 of every table is a header whose minimum holds the number of
 * rows that follow. value is 0xFFFF for a keyword whose value is read
 * after the equals sign. */
typedef struct KeywordRow {
    const char *name;
    int32_t minimum;
    int32_t slot;
    int32_t value;
    const struct KeywordRow *table;
} KeywordRow;

enum {
    ZK_KEYWORDS = 82,
    ZK_T_ATT_ROWS = 3, ZK_T_YN_ROWS = 4, ZK_T_CHS_ROWS = 2, ZK_T_INF_ROWS = 3,
    ZK_T_SHO_ROWS = 5, ZK_T_OPT_ROWS = 4, ZK_T_RFM_ROWS = 4, ZK_T_ORF_ROWS = 32
};

extern const KeywordRow kwtable[ZK_KEYWORDS + 1];
extern const KeywordRow t_att[ZK_T_ATT_ROWS + 1];
extern const KeywordRow t_yn[ZK_T_YN_ROWS + 1];
extern const KeywordRow t_chs[ZK_T_CHS_ROWS + 1];
extern const KeywordRow t_inf[ZK_T_INF_ROWS + 1];
extern const KeywordRow t_sho[ZK_T_SHO_ROWS + 1];
extern const KeywordRow t_opt[ZK_T_OPT_ROWS + 1];
extern const KeywordRow t_rfm[ZK_T_RFM_ROWS + 1];
extern const KeywordRow t_orf[ZK_T_ORF_ROWS + 1];

/* lowertab: A-Z to a-z, every other byte to itself. HexVal: 0..15 for
 * 0-9, A-F, a-f, 0xFF otherwise. nonHEX: every byte 1..255 that is not a
 * hex digit, zero-terminated. */
extern const unsigned char lowertab[256];
extern const unsigned char HexVal[256];
extern const char nonHEX[255 - 22 + 1];

/* ------------------------------------------------------------------ */
/* Parsing                                                              */
/* ------------------------------------------------------------------ */

/* Parses *length characters of text into block. mode 'C': a parameter
 * string or the defaults command's text; 'P': one parameter-file line
 * (it ends at the first blank outside double quotes; a '!' outside
 * quotes starts a comment). A line whose double quotes do not balance
 * gives 82. *errtok is set to the token buffer, which holds the last
 * token read (the line itself, passwords masked, for an unbalanced
 * line). Returns 0, 81, 82, 90 or 360. Not re-entrant. */
int parse_cmd(const char *text, const int32_t *length, ParamBlock *block, char **errtok,
              char mode);

/* lfind comparison: key points to the token pointer; 0 when the token
 * is an abbreviation of the row's name at least row->minimum long. */
int node_compare(const void *key, const void *row);

/* End of the parameters of a parameter-file line of count characters:
 * the first blank outside double quotes, or line + count; NULL when the
 * quotes do not balance. */
const char *find_end(const char *line, int32_t count);

/* 2 when the slot is given in the command block, 1 when only in the
 * file block, 0 otherwise (also for a slot outside 0..43). */
int parprio(int32_t slot, const ParamBlock *cmd, const ParamBlock *file);

/* Copies at most n characters of src, stopping at its terminator,
 * lowered through lowertab; writes no terminator. */
void lowerCase(char *dst, const char *src, int32_t n);

/* Splits a kmexit value function(library)parameter (optionally inside
 * outer parentheses) into the caller's areas of 256, 256 and 512 bytes
 * (zero-terminated). value is only read. Returns 0, or 271 when the
 * form is broken or a part does not fit its area. Library and parameter
 * are left untouched when the value holds no '('. */
int km_parse(char *value, char *function, char *library, char *parameter);

enum { ZK_KM_FUNCTION = 256, ZK_KM_LIBRARY = 256, ZK_KM_PARAMETER = 512 };

/* 0 when text begins with one of the twelve upper-case forms that switch
 * messages off (SHOW=NONE, IN(NO), ...), else 1. length is not used. */
int testlog(const char *text, const int32_t *length);

/* A fresh block: every byte 0xFF. */
void zk_param_clear(ParamBlock *block);

/* Overwrites the pool (it may hold a password). */
void zk_param_wipe(ParamBlock *block);

/* 1 when the slot holds a value (not 0xFFFF). */
int zk_param_given(const ParamBlock *block, int32_t slot);

/* The text of a text slot and its length, or NULL when the slot holds
 * no text inside the pool. The text is zero-terminated. */
const char *zk_param_text(const ParamBlock *block, int32_t slot, int32_t *length);

/* ------------------------------------------------------------------ */
/* Values                                                               */
/* ------------------------------------------------------------------ */

/* Reads a number like strtol with base 0 (sign, 0x hex, leading-0 octal,
 * trailing text ignored, no digits reads 0). 0 and the value, or 1 when
 * it does not fit 64 bits. */
int zk_read_number(const char *text, int64_t *value);

/* 2 or 4 hex digits (either case) to a DelimiterCode; 0 or 82. */
int zk_read_delimiter(const char *text, int32_t length, int32_t *delim);

/* maxbuffer: a value 0..2560 counts in KiB, a larger one in bytes; a
 * negative one or one above the largest size takes the largest; the
 * result is rounded up to a BUFTAB size. */
int32_t zk_maxbuffer_bytes(int64_t value);

/* The option value (slot 26) as stored: the words of t_opt store
 * 0xFD cut, 0xFC nocut, 0xF7 suppress, 0xF3 nosuppress (two-bit fields:
 * bits 0-1 cut, bits 2-3 suppress; 01 on, 00 off, 11 not given), the
 * bare keywords cut 3 and nocut 1. These read each setting as 1 on,
 * 0 off, -1 not given (which counts as off). */
enum { ZK_OPTION_NOT_GIVEN = -1, ZK_OPTION_OFF = 0, ZK_OPTION_ON = 1 };
int zk_option_cut(int32_t option);
int zk_option_suppress(int32_t option);

/* ------------------------------------------------------------------ */
/* Name areas                                                           */
/* ------------------------------------------------------------------ */
/* 258 bytes: a length byte (0..255), the text, a zero byte. Not set:
 * length 0 and a blank first text byte. */
typedef struct ZkName {
    uint8_t len;
    char text[257];
} ZkName;

enum { ZK_NAME_MAX = 255, ZK_EXIT_NAME_RECORD = 33, ZK_EXIT_NAME_RUN = 34 };

int zk_name_is_set(const ZkName *name);

/* Stores text (length bytes) with its terminator; 0, or 39 when longer
 * than 255 characters (the area is then left as it was). */
int zk_name_set(ZkName *name, const char *text, int32_t length);

/* Length 0 and a blank first text byte. */
void zk_name_clear(ZkName *name);

/* ------------------------------------------------------------------ */
/* DefaultsRecord: the 2376 bytes of zark_def.dat (little-endian ints). */
/* ------------------------------------------------------------------ */
typedef struct DefaultsRecord {
    int32_t reserved0;
    int32_t charset;            /* 4    CharacterSet of the ZARKFILE         */
    int32_t method;             /* 8    MethodCode                           */
    int32_t fileinfo;           /* 12                                        */
    int32_t show;               /* 16   ShowLevel                            */
    int32_t direction;          /* 20   1 compress, 0 decompress             */
    int32_t fixlen;             /* 24                                        */
    int32_t header;             /* 28                                        */
    int32_t option;             /* 32   as parsed                            */
    int32_t reserved36;
    int32_t maxrecords;         /* 40                                        */
    int32_t maxbuffer;          /* 44   a BUFTAB size                        */
    int32_t reserved48[2];
    int32_t zarkfile_blksize;   /* 56                                        */
    int32_t zarkfile_recformat; /* 60                                        */
    int32_t zarkfile_recsize;   /* 64                                        */
    int32_t zarkfile_delim;     /* 68   DelimiterCode                        */
    int32_t reserved72;
    int32_t zarkfile_flag;      /* 76                                        */
    int32_t zarkfile_user_io;   /* 80                                        */
    int32_t reserved84[2];
    int32_t in_blksize;         /* 92                                        */
    int32_t in_recformat;       /* 96                                        */
    int32_t in_recsize;         /* 100                                       */
    int32_t in_delim;           /* 104                                       */
    int32_t reserved108;
    int32_t in_flag;            /* 112                                       */
    int32_t in_user_io;         /* 116                                       */
    int32_t reserved120[2];
    int32_t out_blksize;        /* 128                                       */
    int32_t out_recformat;      /* 132                                       */
    int32_t out_recsize;        /* 136                                       */
    int32_t out_delim;          /* 140                                       */
    int32_t reserved144;
    int32_t out_user_io;        /* 148                                       */
    ZkName log_name;            /* 152                                       */
    ZkName parfile_name;        /* 410                                       */
    ZkName translate_name;      /* 668  "a/e", "e/a" or a table file         */
    ZkName zarkfile_name;       /* 926                                       */
    ZkName zarkin_name;         /* 1184                                      */
    ZkName zarkout_name;        /* 1442                                      */
    uint8_t pad_char;           /* 1700                                      */
    uint8_t pad_given;          /* 1701                                      */
    uint8_t exk10_name[ZK_EXIT_NAME_RECORD]; /* 1702 length byte, text      */
    uint8_t exd10_name[ZK_EXIT_NAME_RECORD]; /* 1735                        */
    uint8_t exk20_name[ZK_EXIT_NAME_RECORD]; /* 1768                        */
    uint8_t exd20_name[ZK_EXIT_NAME_RECORD]; /* 1801                        */
    uint8_t e2a_table[256];     /* 1834 EBCDIC to ASCII                      */
    uint8_t a2e_table[256];     /* 2090 ASCII to EBCDIC                      */
    uint8_t reserved2346[2];
    int32_t extension_word1;    /* 2348                                      */
    int32_t extension_word2;    /* 2352                                      */
    int32_t reserved2356;
    int32_t security;           /* 2360 SecurityKind                         */
    uint8_t reserved2364[12];
} DefaultsRecord;

enum { ZK_DEFAULTS_BYTES = 2376 };

#ifdef __cplusplus
static_assert(sizeof(DefaultsRecord) == ZK_DEFAULTS_BYTES, "DefaultsRecord is 2376 bytes");
#else
_Static_assert(sizeof(DefaultsRecord) == ZK_DEFAULTS_BYTES, "DefaultsRecord is 2376 bytes");
#endif

/* The defaults a new installation ships (zark_def.dat is written from
 * them at build time) and a run uses when zark_def.dat is missing. */
void zk_builtin_defaults(DefaultsRecord *record);

/* The standard ASCII/EBCDIC pair shipped in the defaults record:
 * ISO 8859-1 and EBCDIC code page 273, each the inverse of the other. */
extern const unsigned char zk_latin1_to_ebcdic[256];
extern const unsigned char zk_ebcdic_to_latin1[256];

/* zkadef: the block while the defaults file is open. */
typedef struct DefaultsHandle DefaultsHandle;
struct DefaultsHandle {
    DefaultsRecord record;      /* as read                                   */
    DefaultsHandle *self;       /* checked before a rewrite                  */
    FioControl *fio;            /* the open file                             */
};

/* DefaultsOp and DefaultsSelect. */
enum { ZK_DEF_READ = 0, ZK_DEF_UPDATE = 1, ZK_DEF_REWRITE = 2 };
enum { ZK_DEF_TABLES = 1, ZK_DEF_EXTENSION = 2, ZK_DEF_EXTENSION_NEXT = 3, ZK_DEF_WHOLE = 0 };

/* op 0 read and close, 1 read and keep open, 2 rewrite the record read
 * by op 1 from out1 and close. select (op 0, 1): 1 out1 = e2a_table,
 * out2 = a2e_table (256 bytes each); 2 out1, out2 = the extension words
 * (one int each); 3 the two words into out1[0..7] and the file's next
 * record behind them (out1 of 8 + 2376 bytes); any other value the whole
 * record into out1 (2376 bytes). rc: 0, -1 (no memory, bad handle for
 * op 2, op above 2), 53 (not found), or a file-access code (11..39 and
 * system error codes with bit 31 set); 0x800000C0 (192) for a file that
 * is no regular file (never opened), 0x80000032 (50) for a record shorter
 * than 2376 bytes or a damaged one: a field holding none of its values
 * or lying outside its range (sizes, formats, delimiters, flags, name
 * areas without their end). */
void zkadef(DefaultsHandle **slot, int32_t *rc, int32_t *op, int32_t *select, void *out1,
            void *out2);

/* ------------------------------------------------------------------ */
/* UtilityControl: the state of one zarkup call (fields in this order). */
/* ------------------------------------------------------------------ */
struct ZrkControl;
struct MsgHandle;

/* The key-management exit: function, answer, user word, parameter,
 * information length, information block, key length, key, message
 * length, message. The key length arrives 0 (the key area holds 64
 * bytes): the key is what the exit sets, and a key length it leaves alone
 * is no key. The message area arrives empty; an empty text is no message. */
typedef void (*KmExit)(int32_t *function, int32_t *answer, int32_t *user, char *parameter,
                       int32_t *infolen, uint8_t *info, int32_t *keylen, uint8_t *key,
                       int32_t *msglen, char *message);

/* TranslationKind */
enum { ZK_XLATE_NONE = 0, ZK_XLATE_A2E = 1, ZK_XLATE_E2A = 2 };

enum {
    ZK_RECBUF_BYTES = 32768,
    ZK_UIO_AREA_WORDS = 70,      /* 280-byte user I/O parameter areas    */
    ZK_KEY_TEXT = 131,           /* password text the run takes           */
    ZK_KEY_MAX = 64,             /* key bytes after conversion            */
    ZK_OUTSPEC = 2051,
    ZK_SEG_HEADER = 512,
    ZK_KM_BUFFER = 1024
};

typedef struct UtilityControl {
    struct ZrkControl *zrk_slot;    /* slot of the open ZARKFILE             */
    struct MsgHandle *msg_slot;     /* message file; NULL when messages off  */
    uint8_t *recbuf;                /* ZK_RECBUF_BYTES                       */
    FioControl *fio_slot;           /* current input or output file          */
    char *msg_name;                 /* always NULL (the installed file)      */
    void *msg_user;
    uint8_t *exk10_work;
    uint8_t *exd10_work;
    UserExit exk10_fn;
    UserExit exd10_fn;
    int32_t charset;
    int32_t fileinfo;
    int32_t mode;                   /* CompressionMode                       */
    int32_t ndc;
    int32_t path_flag;
    int32_t gap;
    int32_t show;                   /* ShowLevel                             */
    int32_t direction;              /* 1 compress, 0 decompress              */
    int32_t fixlen;
    int32_t header;
    int32_t user_header;
    int32_t notest;
    int32_t option;                 /* see zk_option_cut                     */
    int32_t in_openmode;
    int32_t out_openmode;
    int32_t uio_parm1;
    int32_t recbuf_size;
    int32_t namelen;
    int32_t attrlen;
    int32_t maxrecords;
    int32_t uio_parm4;
    int32_t status;                 /* ReturnCode of the last step           */
    int32_t translation;            /* TranslationKind                       */
    int32_t exit_function;
    int32_t msg_mode;
    int32_t msg_max;
    int32_t msg_min;
    int32_t zf_blksize;
    int32_t zf_recformat;
    int32_t zf_recsize;
    int32_t zf_access;
    int32_t zf_organisation;
    int32_t zf_user_io;
    int32_t zf_uio_parm2;
    int32_t in_access;
    int32_t in_organisation;
    int32_t in_blksize;
    int32_t in_recsize;
    int32_t in_recformat;
    int32_t in_user_io;
    int32_t in_uio_parm2;
    int32_t out_access;
    int32_t out_blksize;
    int32_t out_organisation;
    int32_t out_recsize;
    int32_t out_recformat;
    int32_t out_user_io;
    int32_t out_uio_parm2;
    int32_t cls_phys[3];            /* TwoPartCount triples: records,        */
    int32_t cls_data[3];            /* bytes low, bytes high                 */
    int32_t file_data[3];
    int32_t maxbuffer;
    int32_t flu_first[3];
    int32_t flu_second[3];
    int32_t keylen;
    int32_t in_delim;               /* DelimiterCode                         */
    int32_t zf_delim;
    int32_t out_delim;
    int32_t in_uio_parm3[ZK_UIO_AREA_WORDS];
    int32_t zf_extra[ZK_UIO_AREA_WORDS];
    int32_t out_uio_parm3[ZK_UIO_AREA_WORDS];
    ExitArgs exit_args;
    int32_t end_time;               /* time cell of zrkflu and zrkcls         */
    int64_t start_time;             /* time of day at the start               */
    ZkName log_name;
    ZkName parfile_name;
    ZkName translate_name;
    ZkName zarkfile_name;
    ZkName zarkin_name;
    ZkName zarkout_name;
    ZkName outpath_name;
    ZkName stored_name;
    uint8_t xlate_table[256];       /* the active translation table          */
    char outspec[ZK_OUTSPEC + 1];
    uint8_t sysid[2];
    uint8_t pad[2];                 /* PadSpec of the output open            */
    uint8_t seg_pad[2];
    uint8_t exk10_name[ZK_EXIT_NAME_RUN];  /* length byte, text, zero byte   */
    uint8_t exd10_name[ZK_EXIT_NAME_RUN];
    uint8_t exk20_name[ZK_EXIT_NAME_RUN];
    uint8_t exd20_name[ZK_EXIT_NAME_RUN];
    uint8_t *km_buffer;             /* ZK_KM_BUFFER bytes                    */
    void *km_handle;
    KmExit km_fn;
    int32_t km_user;
    int32_t infolen;
    char key[ZK_KEY_TEXT + 1];      /* password text, then the key bytes     */
    uint8_t seg_header[ZK_SEG_HEADER];
    uint8_t zf_open;
    uint8_t file_open;
    uint8_t got_record;
} UtilityControl;

/* Loads the run from zark_def.dat (or, when it is missing, cannot be
 * read, is no regular file, is shorter than its record or holds a field
 * value that is none of the field's own, from the built-in defaults; a
 * line on standard error names the file and says so). Returns 0; -1 no
 * memory or no file; 0x80000000 | errno when the file cannot be opened or
 * read, | 192 for no regular file, | 50 for a short or damaged record.
 * The run is loaded in every case but no memory. */
int32_t set_defaults(UtilityControl **u);

/* Makes the run's translation table active (u->xlate_table) for
 * u->translation 1 or 2; failures go to u->status (0x9F000000 + errno,
 * or 0x90000000 + the defaults file's code). Without a defaults file (or
 * with one the run does not use: unreadable, no regular file, short or
 * damaged) "a/e" and "e/a" use the built-in tables. */
void load_codetable(UtilityControl **u);

/* Converts an X'hex' password in u->key (u->keylen characters) into its
 * bytes; a plain password is left. u->status: 0, 29 or 80. */
void zk_parse_key(UtilityControl **u);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZKUPMOD_H */
