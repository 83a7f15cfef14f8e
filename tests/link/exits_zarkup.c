/* A C program with user exits of its own, linked as the README says such a
 * program links: zarkup_core.o with usr_default.o and the two stream
 * back-ends of this tree, without exit_default.o (which holds all four
 * default exits in one object: linked beside a program's own exk10 it
 * would define exk10 twice), so the program defines all four exits. Each
 * of its exits sees the records of a run that names it. */
#define _POSIX_C_SOURCE 200809L
#include "zarkup_link.h"

static long calls[4]; /* exk10, exd10, exk20, exd20: records seen */

static void count(int k, const int32_t *function, int32_t *answer)
{
    if (*function == ZK_EXIT_RECORD) ++calls[k];
    *answer = 0;
}

void exk10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    (void)record;
    (void)length;
    (void)work;
    count(0, function, answer);
}

void exd10(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    (void)record;
    (void)length;
    (void)work;
    count(1, function, answer);
}

void exk20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    (void)record;
    (void)length;
    (void)work;
    count(2, function, answer);
}

void exd20(int32_t *function, int32_t *answer, uint8_t **record, int32_t *length, uint8_t *work)
{
    (void)record;
    (void)length;
    (void)work;
    count(3, function, answer);
}

int main(void)
{
    static const char *const names[4] = {"exk10", "exd10", "exk20", "exd20"};
    struct zk_scratch s;
    char params[2048];
    int32_t rc;
    int k;

    if (zk_scratch_make(&s, "exits", 3000) != 0) return 1;
    /* Runs that name no exit leave them alone. */
    if (zk_round_trip(&s, "no exit named") != 0) return 1;
    for (k = 0; k < 4; ++k) {
        if (calls[k] != 0) {
            fprintf(stderr, "%s called without being named\n", names[k]);
            return 1;
        }
    }
    snprintf(params, sizeof params, "compress,zarkin=%s,zarkfile=%s,exk10=exk10,exk20=exk20,show=none", s.in, s.zrk);
    if ((rc = zk_run(params)) != 0) {
        fprintf(stderr, "compress with exits: %08x\n", (unsigned)rc);
        return 1;
    }
    snprintf(params, sizeof params, "decompress,zarkfile=%s,zarkout=%s,exd10=exd10,exd20=exd20,show=none", s.zrk,
             s.out);
    if ((rc = zk_run(params)) != 0) {
        fprintf(stderr, "decompress with exits: %08x\n", (unsigned)rc);
        return 1;
    }
    /* 3000 records in and out; physical records both ways. */
    if (calls[0] != 3000 || calls[1] != 3000 || calls[2] == 0 || calls[3] == 0) {
        fprintf(stderr, "records seen: exk10 %ld, exd10 %ld, exk20 %ld, exd20 %ld\n", calls[0], calls[1], calls[2],
                calls[3]);
        return 1;
    }
    zk_scratch_remove(&s);
    puts("ok");
    return 0;
}
