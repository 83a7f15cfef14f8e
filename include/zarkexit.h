/*
 * zark - the user exit type shared by the container-level exits (exk20,
 * exd20) and the utility-level exits (exk10, exd10).
 */
#ifndef ZARK_ZARKEXIT_H
#define ZARK_ZARKEXIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ExitFunctionCode: 0 open, 4 record, 8 close. */
typedef int32_t ExitFunctionCode;
enum { ZK_EXIT_OPEN = 0, ZK_EXIT_RECORD = 4, ZK_EXIT_CLOSE = 8 };

enum { ZK_EXIT_WORK_BYTES = 1024 };

/* A record filter: function code, answer, record pointer cell, record
 * length, 1024-byte work area. */
typedef void (*UserExit)(int32_t *function, int32_t *answer, uint8_t **record,
                         int32_t *length, uint8_t *work);

/* The argument block of an exit: the count 5, then the five cells. */
typedef struct ExitArgs {
    intptr_t count;
    int32_t *function;
    int32_t *answer;
    uint8_t **record;
    int32_t *length;
    uint8_t *work;
} ExitArgs;

/* The container-level exits: exk20 sees every physical record written,
 * exd20 every physical record read. The defaults (exit_default.o) answer
 * 0; a program replaces them by linking functions of the same names with
 * a core object (zarklib_core.o, zarkup_core.o) in place of
 * exit_default.o, which holds all four default exits: with zarkup_core.o
 * it then defines exk10 and exd10 as well (zarkup.h). */
void exk20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length,
           uint8_t *work);
void exd20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length,
           uint8_t *work);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZARKEXIT_H */
