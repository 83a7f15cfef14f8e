/*
 * zark - the utility as one call (module zkupmod): zarkup, the steps it
 * runs for every file, the file lists and output-name rules, the displays
 * (module msgmod), the key-management exit and the utility-level exits.
 *
 * C-compatible. A program that links zarkup_full.o runs the whole utility
 * with
 *
 *     UtilityControl *work = NULL;
 *     int32_t rc = 0, len = (int32_t)strlen(params);
 *     zarkup(&work, &rc, params, &len);
 *
 * where params is a parameter string such as
 * "compress,zarkin=data.txt,zarkfile=data.zrk,mode=adc". rc is the run's
 * ReturnCode (0, a warning 1 or 105, or an error with its file class in the
 * top four bits; -1 when the memory ran out); messages go to standard
 * error. No exception leaves zarkup, nor any other function of the
 * library: one thrown below a call (std::bad_alloc, or anything an exit
 * or user I/O module of the program throws) is the call's -1. Standard error is the
 * caller's again when zarkup returns, also after a log file was written.
 * Only one zarkup call runs in a process at a time: a call made while
 * another runs (from one of its exits, or from another thread) answers
 * ZK_RC_RUNNING (188) at once and touches nothing, its work cell neither.
 *
 * zarkup_core.o leaves out what the linking program supplies: the user
 * I/O module and the four user exits (usr_default.o and exit_default.o)
 * and the eight functions of the adc stream back-ends (pvFswOpn,
 * fvFswCls, siFfwCmp, siFfwDco, pvGzpOpn, fvGzpCls, siGzpCmp, siGzpDco;
 * see nucmod_adc.h), usually this tree's compress/fsw.cpp and
 * compress/gzp.cpp compiled on their own:
 *
 *     c++ -std=c++20 -O2 -Iinclude -c compress/fsw.cpp compress/gzp.cpp
 *     cc -Iinclude prog.c build/zarkup_core.o build/usr_default.o
 *        build/exit_default.o fsw.o gzp.o -lz -lstdc++ -o prog      (one line)
 *
 * (zarklib_core.o, the record interface alone, links the same way.)
 * exit_default.o holds all four default exits in one object, and
 * zarkup_full.o holds them too: a program with an exit of its own links
 * neither, and defines all four exits (exk10, exd10 below, exk20, exd20
 * in zarkexit.h; those it does not use answer 0). A program with a user
 * I/O module of its own (usrmod.h) links no usr_default.o likewise.
 *
 * The per-file routines take the work cell of the run and report in
 * (*work)->status; they are called by the file loops and exported for
 * programs that drive the steps themselves.
 */
#ifndef ZARK_ZARKUP_H
#define ZARK_ZARKUP_H

#include <glob.h>
#include <stdint.h>

#include "zarkexit.h"
#include "zarktypes.h"
#include "zkupmod.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* The run                                                              */
/* ------------------------------------------------------------------ */

/* Runs the utility once. work: the caller's cell, empty again on return;
 * rc: the ReturnCode; params: length characters of parameters. */
void zarkup(UtilityControl **work, int32_t *rc, const char *params, const int32_t *length);

/* Codes the run driver and the file loops give (others are the
 * codes of the lower layers, with their file class). The exit status of
 * zark is a code's low 8 bits: the codes this utility adds to those of its
 * layers (86, 106, 180 to 193 and 210 to 214; not ZK_RC_KM_BIND, whose
 * status is 16 as that of code 16) each have a status that no other code
 * has but a system error of that number (86, 106), none of them from 124
 * to 165 (the statuses the shell
 * and timeout give a command ended by a signal, timed out, or not run). */
enum {
    ZK_RC_EXIT = 43,            /* an exit answered outside its protocol      */
    ZK_RC_NDC_MODE = 59,        /* ndc with a mode other than adc             */
    ZK_RC_SAME_FILE = 85,       /* the output file is the input file          */
    ZK_RC_WRITTEN_BEFORE = 86,  /* the output file was written earlier in the run */
    ZK_RC_NO_OLD_TEXT = 92,     /* [old=new]: old text not in the file name   */
    ZK_RC_NAMELIST = 96,        /* a file list cannot be expanded             */
    ZK_RC_CX7_RECORDS = 106,    /* cx7 with a ZARKFILE format it cannot write
                                   (fix or stream, 80..4095 bytes); a given
                                   record size outside that range is 25      */
    ZK_RC_KM_BIND = 272,        /* the key-management exit cannot be bound    */
    ZK_RC_LOG_KEPT = 180,       /* the log's lines could not be written into
                                   the log file: kept elsewhere (log class)   */
    ZK_RC_RUNNING = 188,        /* zarkup called while another zarkup runs in
                                   the process (from an exit, another thread):
                                   refused, nothing of the running call touched */
    ZK_RC_PARFILE_NUL = 190,    /* a parameter-file line holds a zero byte    */
    ZK_RC_USER_HEADER = 191,    /* a stored user header over the 512 bytes the
                                   key-management exit takes (0xF class)      */
    ZK_RC_NOT_REGULAR = 192,    /* a parameter file or data file that is not a
                                   regular file (a FIFO, a device)            */
    ZK_RC_NEEDS_HEADERS = 193,  /* header=no with a password, an encrypting
                                   mode, kmexit or ndc                        */
    ZK_RC_RECORD_TOO_LONG = 210, /* a record over 32768 bytes (or the record
                                    size) without cut: the run stops          */
    ZK_RC_ENDS_EARLY = 211,     /* an input record cut short by the end of its
                                   file: the run stops, nothing written       */
    ZK_RC_OUTPUT_CUT = 212,     /* a record the output format would cut,
                                   without cut: the run stops                 */
    ZK_RC_TERMINAL = 213,       /* compressed data to a terminal (refused)    */
    ZK_RC_KM_NO_KEY = 214       /* the key-management exit gave no key (and no
                                   password was given): nothing is written    */
};

/* ------------------------------------------------------------------ */
/* Per-file steps of compression                                        */
/* ------------------------------------------------------------------ */
void open_zarkin(UtilityControl **work);
void open_komp_zarkfile(UtilityControl **work);
void put_header(UtilityControl **work);
void komp_file(UtilityControl **work);
void flush_komp_zarkfile(UtilityControl **work);
void close_zarkin(UtilityControl **work);
void close_komp_zarkfile(UtilityControl **work);

/* ------------------------------------------------------------------ */
/* Per-file steps of decompression                                      */
/* ------------------------------------------------------------------ */
void open_deko_zarkfile(UtilityControl **work);
void get_header(UtilityControl **work);
void rec_form_delim(UtilityControl **work);
void open_zarkout(UtilityControl **work);
void deko_file(UtilityControl **work);
void close_zarkout(UtilityControl **work);
void close_deko_zarkfile(UtilityControl **work);
void close_deko_zarkfile_err(UtilityControl **work);

/* The default utility-level exits (exit_default.o): answer 0, nothing
 * else. exk10 sees every record read from an input file, exd10 every
 * record about to be written to an output file. A program replaces them
 * by linking its own functions of these names with zarkup_core.o, in
 * place of exit_default.o: then it defines exk20 and exd20 as well. */
void exk10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work);
void exd10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work);

/* ------------------------------------------------------------------ */
/* File lists and output names                                          */
/* ------------------------------------------------------------------ */

/* OutputSpecKind */
enum {
    ZK_OUT_NAME = 0,        /* a literal name                           */
    ZK_OUT_SUBST = 1,       /* [old=new]                                */
    ZK_OUT_MEMBER = 2,      /* [name]                                   */
    ZK_OUT_PATTERN = 3,     /* [pattern] with '*' or '?'                */
    ZK_OUT_BASENAME = 4,    /* []                                       */
    ZK_OUT_STORED = 5,      /* [*]                                      */
    ZK_OUT_BAD = 255
};

enum { ZK_OUT_PART = 256 }; /* part1 and part2 areas: 255 characters and NUL */

/* Fills list (globfree'd first when it holds names, so zero-fill it
 * before the first call) with the names of one input element: a relative
 * pattern is taken from the working directory ("../" steps up), wildcards
 * are expanded as glob with GLOB_MARK expands them (in its order),
 * directories are marked with '/' and searched to every depth (each
 * directory once, so symbolic-link cycles end). The list is made as glob
 * makes one, so globfree releases it. 0 (also when nothing matches: the
 * list is empty), 96 (a name too long, or a lookup that failed: a
 * directory that cannot be opened or read, a stat or the working
 * directory that fails otherwise than ENOENT or ENOTDIR, errno then
 * telling why), or -1 (no memory, also a system call that answered
 * ENOMEM); after a failure the list is empty. */
int build_namelist(glob_t *list, const char *pattern);

/* 1 when both paths resolve to the same file, else 0. */
int same_name(const char *first, const char *second);

/* out (ZK_NAME_MAX + 1 bytes) = path with the first old_text found from
 * its last '/' on replaced by new_text. 0, 39 (path or result longer than
 * 255 characters) or 92 (old_text not in the file name part). */
int do_subst(const char *path, char *out, const char *old_text, const char *new_text);

/* The OutputSpecKind of one output list element; part1 and part2
 * (ZK_OUT_PART bytes each) receive the texts of a bracket rule. */
int parse_outspec(const char *element, char *part1, char *part2);

/* The file loops of the two directions, run by zarkup; they report in
 * (*work)->status. */
void komp_loop(UtilityControl **work);
void deko_loop(UtilityControl **work);

/* ------------------------------------------------------------------ */
/* Displays (standard error, when messages are on)                      */
/* ------------------------------------------------------------------ */
void msg_title(UtilityControl **work);
void msg_komp_attr(UtilityControl **work);
void msg_deko_attr(UtilityControl **work);
void msg_komp_zarkin(UtilityControl **work);
void msg_komp_zarkfile(UtilityControl **work);
void msg_deko_zarkfile(UtilityControl **work);
void msg_deko_zarkin(UtilityControl **work);
void msg_deko_zarkout(UtilityControl **work);
void msg_deko_norepl(UtilityControl **work);
void msg_deko_inv_fn(UtilityControl **work);

/* The message that names a SystemId (170 for one without its own). */
int32_t msg_system_number(const uint8_t *sysid);

/* ------------------------------------------------------------------ */
/* Key-management exit                                                  */
/* ------------------------------------------------------------------ */

/*
 * kmexit=function(library)parameter names a function of type KmExit
 * (zkupmod.h) in <installation>/lib/<library>.so (library empty:
 * libzarkkm); parameter is handed to it as text. All ten arguments are
 * pointers: function, answer, user word, parameter, information length,
 * information block, key length, key, message length, message. The run
 * calls it
 *   - once to initialise (function -1): capacities in the length cells
 *     (information 512, key 64, message 128); a message is shown with
 *     show=all only;
 *   - when compressing, once (function 1): it sets the key (key length
 *     bytes, at most 64, the password of every ZARKFILE of the run) and
 *     the information block (at most 512 bytes), which every file header
 *     stores as its user header; its message is shown unless show=none.
 *     A key length of 0 (and no password= given) is refused (214)
 *     whatever the mode: key management never writes a ZARKFILE in the
 *     clear;
 *   - when decompressing, once for every ZARKFILE (function 0): the
 *     information length and block hold that file's user header, and the
 *     answer cell arrives with the code of reading it (9: none); it sets
 *     the key for that file. No key (answer 0, key length 0) reads the
 *     file as it is: an encrypted one is then refused (29), nothing
 *     written; a key for a file in the clear is refused as a password for
 *     it is (29).
 * Any answer other than 0, or a length outside its capacity, stops the
 * run with 43. The user word starts at 0 and is kept across the calls of
 * one run. cx8, cx7 and vr8 encrypt nothing: kmexit= with them, or for a
 * ZARKFILE written with them, is refused with 29 before the exit is
 * called.
 */

/* Binds function in <dir>/../lib/<library>.so, where dir is ZARK_PATH
 * (an absolute path; the installation's bin directory when ZARK_PATH names
 * the directory above it) or /usr/bin. The library name may hold only letters,
 * digits, '_', '.', '-' and may not begin with '.'; the library file itself
 * (symbolic links resolved) must lie in that lib directory, and it and its
 * directory must not be writable by group or others: otherwise nothing is
 * loaded. The function must be defined in the library itself. answer: 0,
 * or 272 with the reason on standard error; handle and fn receive the
 * library and the function. */
void dynlink(const char *library, const char *function, int32_t *answer, void **handle,
             KmExit *fn);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZARKUP_H */
