/* A C program linked by the recipe for the core objects: zarkup_core.o
 * with usr_default.o and exit_default.o, and the two stream back-ends of
 * this tree compiled on their own (compress/fsw.cpp, compress/gzp.cpp).
 * It compresses a file with adc through each back-end and restores it,
 * and checks that the default user I/O module refuses an input. */
#define _POSIX_C_SOURCE 200809L
#include "zarkup_link.h"

int main(void)
{
    static const char *const backends[][3] = {{"ZK_ZEDC_SUPPORT", "OFF", "native"},
                                              {"ZK_ZEDC_SUPPORT", "ON", "deflate"},
                                              {"ZK_FAST_SUPPORT", "ON", "fast LZ"}};
    struct zk_scratch s;
    char params[2048];
    int32_t rc;
    size_t k;

    if (zk_scratch_make(&s, "core", 3000) != 0) return 1;
    for (k = 0; k < sizeof backends / sizeof backends[0]; ++k) {
        unsetenv("ZK_ZEDC_SUPPORT");
        unsetenv("ZK_FAST_SUPPORT");
        setenv(backends[k][0], backends[k][1], 1);
        if (zk_round_trip(&s, backends[k][2]) != 0) return 1;
    }

    /* usr_default.o: every call of the default module answers -1. */
    snprintf(params, sizeof params, "compress,inuser_io,zarkin=%s,zarkfile=%s,show=none", s.in, s.zrk);
    if ((rc = zk_run(params)) != -1) {
        fprintf(stderr, "default user I/O module: %08x\n", (unsigned)rc);
        return 1;
    }

    zk_scratch_remove(&s);
    puts("ok");
    return 0;
}
