/* A C program that links build/zarklib_full.o and uses the container:
 * writes a ZARKFILE with a file header and a user header, reads it back
 * and finds the header's fields and the end of the file. */
#define _DEFAULT_SOURCE 1
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cmpmod.h"
#include "fiomod.h"

/* Write: fix records of the ZARKFILE's framing; read: the framing found. */
static int open_file(FioControl **h, int32_t mode, char *name, int32_t *recsize)
{
    int32_t rc = 0, uio2 = 0, namelen = 0, org = 0, format = mode == 1 ? 256 + 1 : 256, blksize = 0, access = 0,
            attrlen = 0;
    PadSpec pad = {0, 0};
    DelimiterCode delim = 0;
    uint8_t sysid[2];
    fiopen(h, &rc, &mode, NULL, &uio2, &pad, "=LINK", &namelen, name, &org, &format, recsize, &delim,
           NULL, &blksize, NULL, &access, &attrlen, NULL, sysid);
    return rc;
}

int main(void)
{
    char name[] = "/tmp/zark_link_container_XXXXXX";
    /* mkstemp fills in the XXXXXX of name in place and creates the file. It is closed at once
       because fiopen opens it again by name. */
    int fd = mkstemp(name);
    if (fd < 0) return 1;
    close(fd);

    FioControl *f = NULL;
    CmpControl *c = NULL;
    int32_t rc = 0, level = 0, charset = 1, maxbuffer = 64, mode = 0, headers = 1, fixlen = 1,
            recsize = 512, show = 0;
    const int32_t write = 1, read = 0;
    if (open_file(&f, 1, name, &recsize) != 0) return 2;
    /* level and maxbuffer are in-out: 0 and 64 go in, and the check below expects 200 and 65536
       back. */
    cmpopn(&c, &rc, &write, &level, &charset, &maxbuffer, &mode, &headers, &fixlen, &recsize, &f, &show,
           NULL, " ", " ", name);
    if (rc != 0 || level != 200 || maxbuffer != 65536) return 3;

    const char file[] = "payroll.dat";
    const int32_t namelen = (int32_t)strlen(file), org = 0, format = 1, size = 80, blk = 0, defer = 1;
    const uint8_t sysid[2] = {0x12, 0x04};
    cmpphd(&c, &rc, &namelen, file, &org, &format, &size, NULL, NULL, &blk, NULL, sysid, &defer);
    if (rc != 0) return 4;
    const uint8_t user[] = "user header";
    /* sizeof counts the terminating NUL, so userlen is 11 + 1 = 12. */
    const int32_t userlen = (int32_t)sizeof user;
    cmppuh(&c, &rc, &userlen, user);
    if (rc != 0) return 5;
    int32_t t = 0, pr = 0, lo = 0, hi = 0;
    /* cmpcls frees the control and sets c to NULL. The check expects pr 1 and lo 512, one 512-byte
       record. */
    cmpcls(&c, &rc, &t, &pr, &lo, &hi);
    if (rc != 0 || c != NULL || pr != 1 || lo != 512) return 6;
    fiocls(&f, &rc);

    /* Read it back. */
    int32_t rs = 0;
    if (open_file(&f, 0, name, &rs) != 0 || rs != 512) return 7;
    int32_t kind = -1, bufsize = 0;
    /* kind -1 and bufsize 0 go in, and the open reports what the file holds: kind 1, charset 1,
       mode 0. */
    cmpopn(&c, &rc, &read, &level, &charset, &bufsize, &mode, &kind, &fixlen, &rs, &f, &show, NULL, " ",
           " ", name);
    if (rc != 0 || kind != 1 || charset != 1 || mode != 0) return 9;

    char got[64];
    /* gotlen enters as the room in got, 63, and leaves as the name's length. */
    int32_t gotlen = 63, gorg = -1, gformat = -1, gsize = -1, gblk = -1;
    uint8_t gsys[2] = {0, 0};
    cmpghd(&c, &rc, &gotlen, got, &gorg, &gformat, &gsize, NULL, NULL, &gblk, NULL, gsys);
    if (rc != 0 || gotlen != namelen || strcmp(got, file) != 0 || gformat != 1 || gsize != 80) return 10;
    if (gsys[0] != 0x12 || gsys[1] != 0x04) return 11;

    int32_t enc = 0;
    cmp_gethdr(&c, &rc, &kind, &mode, &charset, &level, &bufsize, &enc);
    /* With the headers already read, this call is expected to answer 2. */
    if (rc != 2) return 12;
    cmpcls(&c, &rc, &t, &pr, &lo, &hi);
    if (rc != 0 || c != NULL) return 13;
    fiocls(&f, &rc);
    unlink(name);
    return 0;
}
