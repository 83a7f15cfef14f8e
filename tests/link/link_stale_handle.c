/* A C program that links build/zarklib_full.o and uses copies of handle
 * slots: a copy of a slot whose handle zrkcls, zrk_discard or a refused
 * zrkcls freed answers -1 to every call and nothing is read of the freed
 * block (under the sanitizers a read would stop the program); a copy of a
 * slot whose handle is open is that handle. Threads open and free handles
 * at once while they test their own copies. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zark.h"

static int failures;

static void expect(int ok, const char *what, int32_t rc)
{
    if (!ok) {
        fprintf(stderr, "%s: %d\n", what, rc);
        ++failures;
    }
}

/* Every call through a stale copy answers -1. */
static void stale(ZrkControl *copy, const char *after)
{
    ZrkControl *slot = copy;
    int32_t rc = 0, t = 0, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, len = 3, pos = 99999998, kind = 0,
            mode = 0;
    char buf[16];
    zrkput(&slot, &rc, &len, "abc");
    expect(rc == -1, after, rc);
    zrkflu(&slot, &rc, &t, &a, &b, &c, &d, &e, &f);
    expect(rc == -1, after, rc);
    len = sizeof buf;
    zrkget(&slot, &rc, &len, buf, &len);
    expect(rc == -1, after, rc);
    zrkpos(&slot, &rc, &pos);
    expect(rc == -1, after, rc);
    zrkrdblh(&slot, &rc, &kind, &mode);
    expect(rc == -1, after, rc);
    zrk_discard(&slot, &rc);
    expect(rc == -1, after, rc);
    zrkcls(&slot, &rc, &t, &a, &b, &c, &d, &e, &f);
    expect(rc == -1, after, rc);
    expect(slot == copy, "a stale copy is left as it was", 0);
}

static int32_t open_write(ZrkControl **h, const char *path)
{
    int32_t rc = 0, one = 1, om = 1, show = 0, namelen = 0, org = 0, rf = 0, rs = 32760, bs = 0, u2 = 0,
            acc = 0, level = 0, cs = 1, mode = 0, mb = 65536, headers = 0, mr = 255, fixlen = 0;
    DelimiterCode delim = 0;
    zrkopn(h, &rc, &one, &om, path, &show);
    if (rc == 0) zrkopd(h, &rc, &one, &namelen, NULL, &org, &rf, &rs, &delim, NULL, &bs, &u2, &acc);
    if (rc == 0)
        zrkopf(h, &rc, &level, &cs, &mode, &mb, &headers, &mr, NULL, &fixlen, " ", " ");
    return rc;
}

static void *churn(void *arg)
{
    int i;
    (void)arg;
    for (i = 0; i < 200; ++i) {
        ZrkControl *h = NULL, *copy;
        int32_t rc = 0, one = 1, om = 1, show = 0, t = 0, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        zrkopn(&h, &rc, &one, &om, "", &show);
        expect(rc == 0 && h != NULL, "zrkopn", rc);
        copy = h;
        /* Before zrkflu the close is refused (411) and frees the handle. */
        zrkcls(&h, &rc, &t, &a, &b, &c, &d, &e, &f);
        expect(rc == 411 && h == NULL, "refused zrkcls", rc);
        zrkflu(&copy, &rc, &t, &a, &b, &c, &d, &e, &f);
        expect(rc == -1, "stale copy in a thread", rc);
    }
    return NULL;
}

int main(void)
{
    const char *tmp = getenv("ZARK_TEST_TMP");
    char path[600];
    ZrkControl *h = NULL, *copy;
    int32_t rc = 0, len = 5, t = 0, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    pthread_t threads[4];
    int i;

    snprintf(path, sizeof path, "%s/stale%ld.zrk", tmp != NULL ? tmp : "/tmp", (long)getpid());

    /* A copy of an open handle's slot is that handle. */
    rc = open_write(&h, path);
    expect(rc == 0, "open", rc);
    copy = h;
    zrkput(&copy, &rc, &len, "hello");
    expect(rc == 0, "zrkput through a copy of an open handle", rc);
    zrkflu(&h, &rc, &t, &a, &b, &c, &d, &e, &f);
    expect(rc == 0, "zrkflu", rc);
    zrkcls(&h, &rc, &t, &a, &b, &c, &d, &e, &f);
    expect(rc == 0 && h == NULL, "zrkcls", rc);
    stale(copy, "after zrkcls");

    /* Freed by zrk_discard, and by a refused zrkcls. */
    rc = open_write(&h, path);
    expect(rc == 0, "open", rc);
    copy = h;
    zrk_discard(&h, &rc);
    expect(rc == 0 && h == NULL, "zrk_discard", rc);
    stale(copy, "after zrk_discard");
    rc = open_write(&h, path);
    copy = h;
    zrkcls(&h, &rc, &t, &a, &b, &c, &d, &e, &f);
    expect(rc == 411 && h == NULL, "zrkcls before zrkflu", rc);
    stale(copy, "after a refused zrkcls");

    for (i = 0; i < 4; ++i) pthread_create(&threads[i], NULL, churn, NULL);
    for (i = 0; i < 4; ++i) pthread_join(threads[i], NULL);

    unlink(path);
    if (failures != 0) return 1;
    puts("ok");
    return 0;
}
