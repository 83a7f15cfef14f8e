/*
 * zark - the one-argument commands of the program (module zarkhp): the
 * listing of the stored defaults and the defaults command. They are part
 * of the program only, not of the library objects.
 *
 * C-compatible. The result of each becomes the exit status of the program
 * (its low 16 bits).
 */
#ifndef ZARK_ZARKHP_H
#define ZARK_ZARKHP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lists the stored defaults on standard error, item by item: items is a
 * comma-separated list of item names (empty: the usual set), not
 * changed. A name that names no item prints message 90 and the listing
 * goes on. A data file it cannot find or read is named on standard
 * error. Returns 0, -1 (no memory), the code of reading the defaults
 * (53 not found, ...), of opening the message file (53, 45), or the
 * negative result of uname. */
int zark_list(const char *items);

/* Changes the stored defaults from keyword text (the parameter language,
 * e.g. "mode=adc,show=statistics"). Nothing is written unless every
 * keyword is accepted; the file is replaced whole (a new file renamed
 * over the old one), so a failure leaves the old file as it was. Texts
 * go to standard error (password values masked). Returns 0, -1 (no
 * memory, no defaults file), 81, 82, 360, 25 or 39, or 0x80000000 |
 * errno for a file that cannot be read or written. */
int zark_dflt(const char *text);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZARKHP_H */
