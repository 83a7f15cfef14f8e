/* A C program that links zarkup_full.o and runs the utility as a
 * subprogram: it compresses a file, decompresses it again, compares, and
 * checks the return codes of a missing input file and of a bad keyword. */
#define _POSIX_C_SOURCE 200809L
#include "zarkup_link.h"

int main(void)
{
    struct zk_scratch s;
    char params[2048];
    int32_t rc;

    if (zk_scratch_make(&s, "up", 2000) != 0) return 1;
    if (zk_round_trip(&s, "adc") != 0) return 1;

    /* A missing input file: the input class with "no name matches". */
    snprintf(params, sizeof params, "compress,zarkin=%s/missing.txt,zarkfile=%s/m.zrk,show=none", s.dir, s.dir);
    rc = zk_run(params);
    if ((uint32_t)rc != 0xE000001Fu) {
        fprintf(stderr, "missing input: %08x\n", (unsigned)rc);
        return 1;
    }
    /* An unknown keyword. */
    rc = zk_run("show=none,compress,nosuchkeyword");
    if (rc != 81) {
        fprintf(stderr, "unknown keyword: %d\n", rc);
        return 1;
    }

    zk_scratch_remove(&s);
    puts("ok");
    return 0;
}
