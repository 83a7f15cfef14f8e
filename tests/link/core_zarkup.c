/* A C program linked by the recipe for the core objects: zarkup_core.o
 * with usr_default.o and exit_default.o, and the two stream back-ends of
 * this tree compiled on their own (compress/fsw.cpp, compress/gzp.cpp).
 * It compresses a file with adc through each back-end and restores it,
 * and checks that the default user I/O module refuses an input. */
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
    return rc;
}

static long read_all(const char *name, char *data, long cap)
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
    static const char *const backends[][2] = {
        {"ZK_ZEDC_SUPPORT", "OFF"}, {"ZK_ZEDC_SUPPORT", "ON"}, {"ZK_FAST_SUPPORT", "ON"}};
    char dir[512], in[600], zrk[600], out[600], params[2048];
    static char a[1 << 17], b[1 << 17];
    long na, nb;
    int32_t rc;
    size_t k;
    int i;
    FILE *f;

    if (install != NULL) setenv("ZARK_PATH", install, 1);
    snprintf(dir, sizeof dir, "%s/coreXXXXXX", tmp != NULL ? tmp : "/tmp");
    if (mkdtemp(dir) == NULL) return 1;
    snprintf(in, sizeof in, "%s/in.txt", dir);
    snprintf(zrk, sizeof zrk, "%s/in.zrk", dir);
    snprintf(out, sizeof out, "%s/out.txt", dir);
    f = fopen(in, "w");
    if (f == NULL) return 1;
    for (i = 0; i < 3000; ++i) fprintf(f, "line %05d of the core link check %s\n", i, i % 5 ? "" : "five");
    fclose(f);

    for (k = 0; k < sizeof backends / sizeof backends[0]; ++k) {
        unsetenv("ZK_ZEDC_SUPPORT");
        unsetenv("ZK_FAST_SUPPORT");
        setenv(backends[k][0], backends[k][1], 1);
        snprintf(params, sizeof params, "compress,zarkin=%s,zarkfile=%s,mode=adc,show=none", in, zrk);
        if ((rc = run(params)) != 0) {
            fprintf(stderr, "compress (%s=%s): %08x\n", backends[k][0], backends[k][1], (unsigned)rc);
            return 1;
        }
        snprintf(params, sizeof params, "decompress,zarkfile=%s,zarkout=%s,show=none", zrk, out);
        if ((rc = run(params)) != 0) {
            fprintf(stderr, "decompress (%s=%s): %08x\n", backends[k][0], backends[k][1], (unsigned)rc);
            return 1;
        }
        na = read_all(in, a, sizeof a);
        nb = read_all(out, b, sizeof b);
        if (na <= 0 || na != nb || memcmp(a, b, (size_t)na) != 0) {
            fprintf(stderr, "the restored file differs (%s=%s)\n", backends[k][0], backends[k][1]);
            return 1;
        }
    }

    /* usr_default.o: every call of the default module answers -1. */
    snprintf(params, sizeof params, "compress,inuser_io,zarkin=%s,zarkfile=%s,show=none", in, zrk);
    if ((rc = run(params)) != -1) {
        fprintf(stderr, "default user I/O module: %08x\n", (unsigned)rc);
        return 1;
    }

    unlink(in);
    unlink(zrk);
    unlink(out);
    rmdir(dir);
    puts("ok");
    return 0;
}
