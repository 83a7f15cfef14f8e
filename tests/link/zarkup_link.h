/* Shared by the C programs that link a zarkup object: one run of the
 * utility, a scratch directory with a text file, and a round trip through
 * compression and decompression. */
#ifndef ZARK_TESTS_ZARKUP_LINK_H
#define ZARK_TESTS_ZARKUP_LINK_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zarkup.h"

/* One zarkup call; its return code. A run that leaves its work cell set
 * ends the program. */
static inline int32_t zk_run(const char *params)
{
    UtilityControl *work = NULL;
    int32_t rc = -99;
    int32_t len = (int32_t)strlen(params);
    zarkup(&work, &rc, params, &len);
    if (work != NULL) {
        fprintf(stderr, "the work cell is not empty after the run\n");
        exit(1);
    }
    return rc;
}

static inline long zk_read_all(const char *name, char *data, long cap)
{
    FILE *f = fopen(name, "rb");
    long n;
    if (f == NULL) return -1;
    n = (long)fread(data, 1, (size_t)cap, f);
    fclose(f);
    return n;
}

/* A scratch directory under $ZARK_TEST_TMP (else /tmp) with the names of
 * an input, a ZARKFILE and an output in it. */
struct zk_scratch {
    char dir[512], in[600], zrk[600], out[600];
};

/* Makes the directory and an input of lines text lines; ZARK_PATH from
 * $ZARK_TEST_INSTALL. 0, or 1 when it cannot. */
static inline int zk_scratch_make(struct zk_scratch *s, const char *prefix, int lines)
{
    const char *tmp = getenv("ZARK_TEST_TMP");
    const char *install = getenv("ZARK_TEST_INSTALL");
    FILE *f;
    int i;
    if (install != NULL) setenv("ZARK_PATH", install, 1);
    snprintf(s->dir, sizeof s->dir, "%s/%sXXXXXX", tmp != NULL ? tmp : "/tmp", prefix);
    if (mkdtemp(s->dir) == NULL) return 1;
    snprintf(s->in, sizeof s->in, "%s/in.txt", s->dir);
    snprintf(s->zrk, sizeof s->zrk, "%s/in.zrk", s->dir);
    snprintf(s->out, sizeof s->out, "%s/out.txt", s->dir);
    f = fopen(s->in, "w");
    if (f == NULL) return 1;
    for (i = 0; i < lines; ++i) fprintf(f, "record %05d of a text file for zarkup %s\n", i, i % 7 ? "" : "seven");
    return fclose(f) == 0 ? 0 : 1;
}

/* Compresses the input with adc, restores it and compares. 0, or 1 with a
 * line naming what (the case) on standard error. */
static inline int zk_round_trip(const struct zk_scratch *s, const char *what)
{
    static char a[1 << 17], b[1 << 17];
    char params[2048];
    long na, nb;
    int32_t rc;
    snprintf(params, sizeof params, "compress,zarkin=%s,zarkfile=%s,mode=adc,show=none", s->in, s->zrk);
    if ((rc = zk_run(params)) != 0) {
        fprintf(stderr, "compress (%s): %08x\n", what, (unsigned)rc);
        return 1;
    }
    snprintf(params, sizeof params, "decompress,zarkfile=%s,zarkout=%s,show=none", s->zrk, s->out);
    if ((rc = zk_run(params)) != 0) {
        fprintf(stderr, "decompress (%s): %08x\n", what, (unsigned)rc);
        return 1;
    }
    na = zk_read_all(s->in, a, sizeof a);
    nb = zk_read_all(s->out, b, sizeof b);
    if (na <= 0 || na != nb || memcmp(a, b, (size_t)na) != 0) {
        fprintf(stderr, "the restored file differs (%s)\n", what);
        return 1;
    }
    return 0;
}

static inline void zk_scratch_remove(const struct zk_scratch *s)
{
    unlink(s->in);
    unlink(s->zrk);
    unlink(s->out);
    rmdir(s->dir);
}

#endif
