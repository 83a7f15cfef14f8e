/* A C program that links build/zarklib_full.o and walks the record
 * interface's calling order: for every call and every state, in read mode,
 * in write mode with each header rule, and in update mode, the code
 * answered and the state after, against one expected table.
 *
 * A handle is brought into a state by the calls that lead there (states
 * 0 and 1) or by the whole open and then setting its state field (the
 * others), so that states the calls of one open mode never reach are
 * walked too. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zark.h"
#include "zrkmod.h"

enum { CALLS = 12, STATES = 11, CONTEXTS = 5 };
enum { C_OPD, C_OPF, C_PHD, C_PUH, C_PUT, C_FLU, C_CLS, C_GHD, C_GUH, C_GET, C_POS, C_PWD };

static const char *const call_names[CALLS] = {"zrkopd", "zrkopf", "zrkphd", "zrkpuh",
                                              "zrkput", "zrkflu", "zrkcls", "zrkghd",
                                              "zrkguh", "zrkget", "zrkpos", "zrkpwd"};

/* One column of the table. For each call, one letter per state 0 to 10:
 * '.' refused with the call's code (below) and nothing changed; a digit
 * (or 'a' for 10) accepted with that state after; 'x' accepted and the
 * handle freed. A refused zrkcls frees the handle as well. */
struct Column {
    const char *name;
    int32_t openmode;
    int32_t mode;
    int32_t headers;
    const char *states[CALLS];
};

/* The refusal codes in write mode, and in read and update mode. */
static const int32_t refusals[CALLS] = {401, 402, 403, 405, 407, 410, 411, 404, 406, 408, 409, 412};
static const int32_t refusals_not_write[CALLS] = {401, 402, -1, 405, 407, 410, 411, 404, 406, 408, 409, 412};

static const struct Column columns[CONTEXTS] = {
    {"read", 0, 0, 1,
     {"1..........", "22.........", "...........", "...........", "...........", "........a.a",
      "......x..xx", "..4...4.444", "..6.6...66.", "..8.8.8.88.", "..9.9.9.99.", "..2...6...."}},
    {"write, no headers", 1, 0, 0,
     {"1..........", "22.........", "..3.......3", "...5.......", "..77.7.7..a", "...a.a.a..a",
      "......x..xx", "...........", "...........", "...........", "...........", "..2........"}},
    {"write, file headers", 1, 0, 1,
     {"1..........", "22.........", "..3.......3", "...5.......", "...7.7.7..a", "...a.a.a...",
      "......x..xx", "...........", "...........", "...........", "...........", "..2........"}},
    {"write, sections", 1, 0x0B, 0,
     {"1..........", "22.........", "..3.......3", "...5.......", ".....7.7..a", ".....a.a...",
      "......x..xx", "...........", "...........", "...........", "...........", "..2........"}},
    {"update", 2, 0, 0,
     {"1..........", "22.........", "...........", "...........", "...........", "...........",
      "...........", "...........", "...........", "...........", "...........", "..........."}},
};

static char read_path[64];
static char write_path[64];

static int make_path(char *out, size_t size)
{
    snprintf(out, size, "/tmp/zrkwalkXXXXXX");
    const int fd = mkstemp(out);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

static int32_t open_all(ZrkControl **h, const struct Column *c, int stop_after)
{
    int32_t rc = 0, more = ZRK_LASTPAR_MORE, show = 1, openmode = c->openmode;
    const char *path = c->openmode == 1 ? write_path : read_path;
    zrkopn(h, &rc, &more, &openmode, path, &show);
    if (rc != 0 || stop_after == 0) return rc;
    int32_t namelen = 64, org = 0, recfm = 1, recsize = 4096, blk = 0, uio2 = 0, acc = 0;
    char name[64];
    DelimiterCode d = 0;
    zrkopd(h, &rc, &more, &namelen, name, &org, &recfm, &recsize, &d, NULL, &blk, &uio2, &acc);
    if (rc != 0 || stop_after == 1) return rc;
    int32_t level = 0, cs = 1, mode = c->mode, maxbuf = 32768, headers = c->headers, maxrec = 255, fix = 1;
    zrkopf(h, &rc, &level, &cs, &mode, &maxbuf, &headers, &maxrec, NULL, &fix, " ", " ");
    return rc;
}

/* Makes the call; answers its code. */
static int32_t call(ZrkControl **h, int which)
{
    int32_t rc = -99;
    int32_t more = ZRK_LASTPAR_MORE, zero = 0, one = 1;
    int32_t namelen = 64, org = 0, recfm = 1, recsize = 4096, blk = 0, uio2 = 0, acc = 0;
    char name[64];
    DelimiterCode d = 0;
    int32_t level = 0, cs = 1, mode = 0, maxbuf = 32768, headers = 1, maxrec = 255, fix = 1;
    int32_t t, r, lo, hi, pr, plo, phi;
    uint8_t sysid[2] = {0x12, 0x04};
    uint8_t buf[256];
    int32_t len = 3, cap = 256, pos = ZRK_POS_NEXT_FILE, rs = 80, two = 2;
    switch (which) {
    case C_OPD: zrkopd(h, &rc, &more, &namelen, name, &org, &recfm, &recsize, &d, NULL, &blk, &uio2, &acc); break;
    case C_OPF: zrkopf(h, &rc, &level, &cs, &mode, &maxbuf, &headers, &maxrec, NULL, &fix, " ", " "); break;
    case C_PHD: zrkphd(h, &rc, &len, "ins", &org, &one, &rs, NULL, NULL, &blk, NULL, sysid, &one); break;
    case C_PUH: zrkpuh(h, &rc, &zero, ""); break;
    case C_PUT: zrkput(h, &rc, &len, "rec"); break;
    case C_FLU: zrkflu(h, &rc, &t, &r, &lo, &hi, &pr, &plo, &phi); break;
    case C_CLS: zrkcls(h, &rc, &t, &r, &lo, &hi, &pr, &plo, &phi); break;
    case C_GHD: zrkghd(h, &rc, &namelen, name, &org, &recfm, &recsize, NULL, NULL, &blk, NULL, sysid); break;
    case C_GUH: zrkguh(h, &rc, &cap, buf); break;
    case C_GET: zrkget(h, &rc, &len, buf, &cap); break;
    case C_POS: zrkpos(h, &rc, &pos); break;
    case C_PWD: zrkpwd(h, &rc, &two, "pw"); break;
    }
    return rc;
}

static void release(ZrkControl **h)
{
    if (*h == NULL) return;
    int32_t rc, t, r, lo, hi, pr, plo, phi;
    (*h)->state = ZRK_STATE_ALLOCATED; /* refused: released without writing */
    zrkcls(h, &rc, &t, &r, &lo, &hi, &pr, &plo, &phi);
}

static int walk(const struct Column *c)
{
    int mismatches = 0;
    for (int which = 0; which < CALLS; ++which) {
        for (int s = 0; s < STATES; ++s) {
            ZrkControl *h = NULL;
            const int32_t opened = open_all(&h, c, s < 2 ? s : 2);
            if (h == NULL || (opened != 0 && c->openmode != 2)) {
                printf("%s: no handle for state %d (%d)\n", c->name, s, opened);
                release(&h);
                return 1;
            }
            h->state = (uint16_t)s;
            const int32_t rc = call(&h, which);
            const char want = c->states[which][s];
            const int32_t refusal = c->openmode == 1 ? refusals[which] : refusals_not_write[which];
            const int after = h == NULL ? -1 : h->state;
            int ok;
            if (want == '.') {
                ok = rc == refusal && (which == C_CLS ? h == NULL : after == s);
            } else if (want == 'x') {
                ok = h == NULL && (rc < 401 || rc > 412);
            } else {
                const int next = want == 'a' ? 10 : want - '0';
                ok = after == next && (rc < 401 || rc > 412);
            }
            if (!ok) {
                printf("%s: %s in state %d: rc %d, state after %d; expected '%c'\n", c->name,
                       call_names[which], s, rc, after, want);
                ++mismatches;
            }
            release(&h);
        }
    }
    return mismatches;
}

/* The file the read column reads: one file header, a few records. */
static int write_fixture(void)
{
    ZrkControl *h = NULL;
    const struct Column w = {"fixture", 1, 0, 1, {0}};
    char saved[64];
    memcpy(saved, write_path, sizeof saved);
    memcpy(write_path, read_path, sizeof write_path);
    int32_t rc = open_all(&h, &w, 2);
    memcpy(write_path, saved, sizeof write_path);
    if (rc != 0) return 0;
    if (call(&h, C_PHD) != 0 || call(&h, C_PUT) != 0 || call(&h, C_PUT) != 0) return 0;
    int32_t t, r, lo, hi, pr, plo, phi;
    zrkflu(&h, &rc, &t, &r, &lo, &hi, &pr, &plo, &phi);
    if (rc != 0) return 0;
    zrkcls(&h, &rc, &t, &r, &lo, &hi, &pr, &plo, &phi);
    return rc == 0 && h == NULL;
}

int main(void)
{
    if (!make_path(read_path, sizeof read_path) || !make_path(write_path, sizeof write_path)) return 2;
    int failures = 0;
    if (!write_fixture()) {
        puts("fixture not written");
        failures = 1;
    }
    for (int i = 0; failures == 0 && i < CONTEXTS; ++i) failures += walk(&columns[i]);
    unlink(read_path);
    unlink(write_path);
    if (failures != 0) {
        printf("%d mismatches\n", failures);
        return 1;
    }
    puts("ok");
    return 0;
}
