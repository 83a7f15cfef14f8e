/* A C program that links build/zarklib_full.o and follows the calling
 * order include/zark.h gives, and what the header says each refusal of
 * zrkcls leaves:
 * - written with zrkflu before zrkcls, every record reads back;
 * - zrkcls without zrkflu on writing answers 411, frees the handle, leaves
 *   the outputs alone and writes nothing more: the file keeps the full
 *   blocks written by zrkput (none: an empty file) and reads back shorter;
 * - records put after zrkflu are written by zrkcls;
 * - on reading, zrkcls right after zrkopf or after zrkget answered 2
 *   answers 411 and frees the handle; after zrkflu it answers 0. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zark.h"

enum { PER_BLOCK = 100 };

static int failures = 0;

#define EXPECT(cond, ...)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            printf("line %d: ", __LINE__);                                                         \
            printf(__VA_ARGS__);                                                                   \
            printf("\n");                                                                          \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static char dir[512];

static void path_of(char *out, size_t size, const char *name)
{
    snprintf(out, size, "%s/%s", dir, name);
}

static int32_t open_handle(ZrkControl **h, const char *path, int32_t openmode)
{
    int32_t rc = 0, more = ZRK_LASTPAR_MORE, show = 0;
    zrkopn(h, &rc, &more, &openmode, path, &show);
    if (rc != 0) return rc;
    char name[600];
    int32_t namelen = (int32_t)sizeof name, org = 0, recfm = 0, recsize = 4096, blk = 0, uio2 = 0, acc = 0;
    DelimiterCode d = 0;
    zrkopd(h, &rc, &more, &namelen, name, &org, &recfm, &recsize, &d, NULL, &blk, &uio2, &acc);
    if (rc != 0) return rc;
    int32_t level = 0, cs = 1, mode = ZK_METHOD_ADC, maxbuf = 65536, headers = ZRK_HEADERS_NONE;
    int32_t maxrec = PER_BLOCK, fix = 0;
    if (openmode == ZK_OPEN_READ) mode = 0;
    zrkopf(h, &rc, &level, &cs, &mode, &maxbuf, &headers, &maxrec, NULL, &fix, " ", " ");
    return rc;
}

static void put_records(ZrkControl **h, int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        char rec[32];
        int32_t rc = 0, len = (int32_t)snprintf(rec, sizeof rec, "record %d", i);
        zrkput(h, &rc, &len, rec);
        EXPECT(rc == 0, "zrkput %d: %d", i, (int)rc);
    }
}

/* Reads the file to its end; the number of records, or -1 when a record
 * is not the one written there. *end is the code that ended the reading. */
static int read_all(ZrkControl **h, int32_t *end)
{
    int n = 0;
    for (;;) {
        char buf[64], want[32];
        int32_t rc = 0, len = 0, cap = (int32_t)sizeof buf;
        zrkget(h, &rc, &len, buf, &cap);
        if (rc != 0) {
            *end = rc;
            return n;
        }
        const int wl = snprintf(want, sizeof want, "record %d", n);
        if (len != wl || memcmp(buf, want, (size_t)wl) != 0) return -1;
        ++n;
    }
}

static void flush(ZrkControl **h, int32_t *rc)
{
    int32_t t, r, lo, hi, pr, plo, phi;
    zrkflu(h, rc, &t, &r, &lo, &hi, &pr, &plo, &phi);
}

/* zrkcls; *untouched tells whether the seven outputs kept their values. */
static int32_t close_handle(ZrkControl **h, int *untouched)
{
    int32_t rc = -99, out[7];
    for (int i = 0; i < 7; ++i) out[i] = -7;
    zrkcls(h, &rc, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6]);
    *untouched = 1;
    for (int i = 0; i < 7; ++i)
        if (out[i] != -7) *untouched = 0;
    return rc;
}

/* Reads path back: the records, or -1; *end the code that ended them. */
static int read_back(const char *path, int32_t *end)
{
    ZrkControl *h = NULL;
    int untouched = 0;
    const int32_t rc = open_handle(&h, path, ZK_OPEN_READ);
    if (rc != 0) {
        *end = rc;
        if (h != NULL) close_handle(&h, &untouched);
        return 0;
    }
    const int n = read_all(&h, end);
    int32_t frc = 0;
    flush(&h, &frc);
    EXPECT(frc == 0, "%s: zrkflu after reading: %d", path, (int)frc);
    EXPECT(close_handle(&h, &untouched) == 0 && h == NULL, "%s: zrkcls after zrkflu", path);
    return n;
}

static long size_of(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

int main(void)
{
    const char *tmp = getenv("ZARK_TEST_TMP");
    snprintf(dir, sizeof dir, "%s/zrkcloseXXXXXX", tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp");
    if (mkdtemp(dir) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    char path[600];
    int untouched = 0;
    int32_t rc = 0, end = 0;

    /* The order of the header: records, zrkflu, zrkcls. */
    path_of(path, sizeof path, "whole.zrk");
    ZrkControl *h = NULL;
    EXPECT(open_handle(&h, path, ZK_OPEN_WRITE) == 0, "write open");
    put_records(&h, 0, 250);
    flush(&h, &rc);
    EXPECT(rc == 0, "zrkflu: %d", (int)rc);
    EXPECT(close_handle(&h, &untouched) == 0 && h == NULL, "zrkcls after zrkflu");
    EXPECT(read_back(path, &end) == 250 && end == ZRK_RC_EOF, "whole file: end %d", (int)end);

    /* Records put after zrkflu are written by zrkcls. */
    path_of(path, sizeof path, "after.zrk");
    EXPECT(open_handle(&h, path, ZK_OPEN_WRITE) == 0, "write open");
    put_records(&h, 0, 150);
    flush(&h, &rc);
    put_records(&h, 150, 30);
    EXPECT(close_handle(&h, &untouched) == 0 && h == NULL, "zrkcls after records put after zrkflu");
    EXPECT(read_back(path, &end) == 180 && end == ZRK_RC_EOF, "records after zrkflu: end %d", (int)end);

    /* zrkflu left out: 411, the handle freed, the outputs left, and only
     * the two full blocks on the file. */
    path_of(path, sizeof path, "noflush.zrk");
    EXPECT(open_handle(&h, path, ZK_OPEN_WRITE) == 0, "write open");
    put_records(&h, 0, 2 * PER_BLOCK + 50);
    EXPECT(close_handle(&h, &untouched) == ZRK_RC_STATE_CLS, "zrkcls without zrkflu");
    EXPECT(h == NULL && untouched, "a refused zrkcls frees the handle and leaves the outputs");
    EXPECT(read_back(path, &end) == 2 * PER_BLOCK && end == ZRK_RC_EOF,
           "without zrkflu: the full blocks read back, end %d", (int)end);

    /* Fewer records than a block: nothing is on the file. */
    path_of(path, sizeof path, "empty.zrk");
    EXPECT(open_handle(&h, path, ZK_OPEN_WRITE) == 0, "write open");
    put_records(&h, 0, 50);
    EXPECT(close_handle(&h, &untouched) == ZRK_RC_STATE_CLS && h == NULL, "zrkcls without zrkflu");
    EXPECT(size_of(path) == 0, "without zrkflu and no full block: an empty file (%ld bytes)", size_of(path));

    /* Reading: zrkcls right after zrkopf, and right after zrkget answered
     * 2, answers 411 and frees the handle. */
    path_of(path, sizeof path, "whole.zrk");
    EXPECT(open_handle(&h, path, ZK_OPEN_READ) == 0, "read open");
    EXPECT(close_handle(&h, &untouched) == ZRK_RC_STATE_CLS && h == NULL && untouched, "zrkcls after zrkopf");
    EXPECT(open_handle(&h, path, ZK_OPEN_READ) == 0, "read open");
    EXPECT(read_all(&h, &end) == 250 && end == ZRK_RC_EOF, "read all");
    EXPECT(close_handle(&h, &untouched) == ZRK_RC_STATE_CLS && h == NULL && untouched,
           "zrkcls after zrkget answered 2");

    const char *names[] = {"whole.zrk", "after.zrk", "noflush.zrk", "empty.zrk"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        path_of(path, sizeof path, names[i]);
        unlink(path);
    }
    rmdir(dir);
    if (failures != 0) {
        printf("%d failures\n", failures);
        return 1;
    }
    printf("calling order as include/zark.h says\n");
    return 0;
}
