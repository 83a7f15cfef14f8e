/* A C program that links zarkup_full.o and runs the utility as a
 * subprogram: it compresses a file, decompresses it again, compares, and
 * checks the return codes of a missing input file and of a bad keyword. */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zarkup.h"

static int32_t run(const char *params)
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

static long file_size(const char *name, char *data, long cap)
{
    FILE *f = fopen(name, "rb");
    long n;
    if (f == NULL) return -1;
    n = (long)fread(data, 1, (size_t)cap, f);
    fclose(f);
    return n;
}

int main(void)
{
    const char *tmp = getenv("ZARK_TEST_TMP");
    const char *install = getenv("ZARK_TEST_INSTALL");
    char dir[512], in[600], zrk[600], out[600], params[2048];
    static char a[1 << 16], b[1 << 16];
    long na, nb;
    int i;
    int32_t rc;
    FILE *f;

    if (install != NULL) setenv("ZARK_PATH", install, 1);
    snprintf(dir, sizeof dir, "%s/upXXXXXX", tmp != NULL ? tmp : "/tmp");
    if (mkdtemp(dir) == NULL) return 1;
    snprintf(in, sizeof in, "%s/in.txt", dir);
    snprintf(zrk, sizeof zrk, "%s/in.zrk", dir);
    snprintf(out, sizeof out, "%s/out.txt", dir);

    f = fopen(in, "w");
    if (f == NULL) return 1;
    for (i = 0; i < 2000; ++i) fprintf(f, "record %05d of a text file for zarkup %s\n", i, i % 7 ? "" : "seven");
    fclose(f);

    snprintf(params, sizeof params, "compress,zarkin=%s,zarkfile=%s,mode=adc,show=none", in, zrk);
    rc = run(params);
    if (rc != 0) {
        fprintf(stderr, "compress: %08x\n", (unsigned)rc);
        return 1;
    }
    snprintf(params, sizeof params, "decompress,zarkfile=%s,zarkout=%s,show=none", zrk, out);
    rc = run(params);
    if (rc != 0) {
        fprintf(stderr, "decompress: %08x\n", (unsigned)rc);
        return 1;
    }
    na = file_size(in, a, sizeof a);
    nb = file_size(out, b, sizeof b);
    if (na <= 0 || na != nb || memcmp(a, b, (size_t)na) != 0) {
        fprintf(stderr, "the restored file differs\n");
        return 1;
    }

    /* A missing input file: the input class with "no name matches". */
    snprintf(params, sizeof params, "compress,zarkin=%s/missing.txt,zarkfile=%s/m.zrk,show=none", dir, dir);
    rc = run(params);
    if ((uint32_t)rc != 0xE000001Fu) {
        fprintf(stderr, "missing input: %08x\n", (unsigned)rc);
        return 1;
    }
    /* An unknown keyword. */
    rc = run("show=none,compress,nosuchkeyword");
    if (rc != 81) {
        fprintf(stderr, "unknown keyword: %d\n", rc);
        return 1;
    }

    unlink(in);
    unlink(zrk);
    unlink(out);
    rmdir(dir);
    puts("ok");
    return 0;
}
