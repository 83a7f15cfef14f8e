/*
 * zark - messages of the utility (module msgmod): the message text file
 * zark_msg.dat, the words for a ReturnCode, the final message of a run,
 * the elapsed-time line, digit grouping and the statistics.
 *
 * C-compatible.
 *
 * zark_msg.dat holds records of 80 bytes; record n is the printf format
 * of message n (0..400), record 0 the language ("DE" German, anything
 * else English). A text is used as a format only when its conversions
 * fit the arguments the caller passes (same count or fewer, same kinds,
 * no %n, no '*'); any other text is printed as it stands.
 *
 * How a run uses this header (the run driver):
 *   - when show is not 0: msgopn(&u->msg_slot, &u->status, &u->msg_mode,
 *     &u->msg_user, NULL, &u->msg_max, &u->msg_min) (mode 0, 400, 0);
 *     then msg_language(&u->msg_slot) (record 0 into msgtxt).
 *   - displays print through the C++ helpers of utility/msgmod_print.h
 *     (zark::msg::show), which load into msgbuf and check the text.
 *   - after closing files: stat_unkomp / stat_komp (work cell, triple).
 *   - at a normal end with show not 0: msg_cputime(&u->msg_slot, start).
 *   - at the end: when show is not 0 and the code is not 0,
 *     msg_final(&u->msg_slot, code, token, german); then msgcls.
 */
#ifndef ZARK_MSGMOD_H
#define ZARK_MSGMOD_H

#include <stdint.h>
#include <stdio.h>

#include "zkupmod.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZK_MSG_RECORD = 80,          /* bytes of one record                    */
    ZK_MSG_BUFFER = 84,          /* a text, its line feed, a terminator    */
    ZK_MSG_HIGHEST = 400,
    ZK_MSG_LOWEST = 0,
    ZK_MSG_MODE_RUN = 0,         /* the run driver's open                  */
    ZK_MSG_MODE_ONCE = 2,        /* put_zkmsg and the listing              */
    ZK_MSG_NAME_MAX = 263        /* longest path msgopn takes              */
};

/* Return codes of the module. */
enum {
    ZK_RC_MSG_READ = 45,         /* the file cannot be opened or read      */
    ZK_RC_MSG_RUN = 0x7000002E   /* the run cannot open the message file   */
};

/* The version shown by the title (message 126). */
enum { ZK_VERSION_MAJOR = 0, ZK_VERSION_MINOR = 1, ZK_VERSION_PATCH = 0 };

/* MsgHandle: one per open message file (fields in this order). */
typedef struct MsgHandle MsgHandle;
struct MsgHandle {
    MsgHandle *self;
    void *user;                  /* copied from the opener's cell          */
    int32_t reclen;              /* always 80                              */
    int32_t mode;                /* 0..2, kept                             */
    int32_t highest;
    int32_t lowest;
    FILE *stream;
};

/* The two shared message buffers: msgbuf for displays, msgtxt for record
 * 0 and the final message. */
extern char msgbuf[ZK_MSG_BUFFER];
extern char msgtxt[ZK_MSG_BUFFER];

/* The text for a code above 400: English, then German (40-byte slots). */
extern const char unknerr[2][40];

/* mode 0..2; *user is kept; name NULL: the installed zark_msg.dat
 * (found under ZARK_PATH; not found: a text on standard error and rc
 * 53); highest, lowest: the number range. rc 0, -1 (mode, name longer
 * than 263 characters, no memory), 53 or 45 (the file cannot be opened,
 * or a read of its records fails). */
void msgopn(MsgHandle **slot, int32_t *rc, int32_t *mode, void **user, const char *name,
            int32_t *highest, int32_t *lowest);

/* Loads message number into buffer (84 bytes) as a zero-terminated text:
 * the 80 record bytes, a line feed, a zero byte. 999, 998 and 900 read
 * records 350, 349 and 348. A number outside lowest..highest, or a
 * record behind the file's end or without a text (rc 45), gives the text
 * "Meldung <n>\n"; a read of the file that fails (rc 45) gives
 * "zark_msg.dat: <the system's words>\n", never a text of its own.
 * rc 0, -1 (bad slot: buffer untouched) or 45. */
void msgload(MsgHandle **slot, int32_t *rc, char *buffer, int64_t number);

/* Closes the file, frees the handle, empties the slot. rc 0 or -1. */
void msgcls(MsgHandle **slot, int32_t *rc);

/* Prints the words for *rc on standard error (nothing for 0): the system
 * error text for a code with bits 24-27 all set, else the message of the
 * code without its class, ended by a line feed. Without a message file
 * it can read: what is wrong with the file, then "Fehler <n>". */
void put_zkmsg(int32_t *rc);

/* The message number that names the file of the code's RcClass (110
 * ZARKFILE, 112 input, 113 output, 114 parameter file, 115 log file, 270
 * defaults file), the class then removed from *rc; 0 and *rc unchanged
 * for any other code. */
int file_id(int32_t *rc);

/* The final message of a run: "\n>>> <text>\n\n" on standard error. The
 * text: the system error text for a code with any of bits 24-27 set
 * (followed by ": " and token, the file concerned, when token is given;
 * a long token is cut at its front to "..." and its end);
 * message n = code & 0xFFFFFF for 1 <= n <= highest, or for 998 and 999,
 * formatted with token (NULL: none); else unknerr[german] with the code.
 * Composed in msgtxt, at most 79 characters. */
void msg_final(MsgHandle **slot, int32_t code, const char *token, int32_t german);

/* Loads record 0 into msgtxt; 1 when it begins "DE" (German), else 0. */
int32_t msg_language(MsgHandle **slot);

/* Message 125 with the whole seconds since start and 0. */
void msg_cputime(MsgHandle **slot, int64_t start);

/* Groups a decimal digit string in place with commas (1234567 becomes
 * 1,234,567); text needs room for len + (len - 1) / 3 + 1 bytes. */
void format_num(char *text);

/* Statistics of a ZARKFILE (messages 120, 121 and, compressing, the
 * ratio 124) and of an input or output file (122, 123), when show is all
 * or statistics. The counts are a TwoPartCount triple read unsigned. */
void stat_komp(UtilityControl **work, int32_t *records, int32_t *bytes_low,
               int32_t *bytes_high);
void stat_unkomp(UtilityControl **work, int32_t *records, int32_t *bytes_low,
                 int32_t *bytes_high);

/* The message that names a RecordFormat (156 for a code without one). */
int32_t msg_format_number(int32_t recformat);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_MSGMOD_H */
