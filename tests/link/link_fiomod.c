/* A C program that links build/zarklib_full.o and uses the record file
 * access: writes and reads back a variable file, finds that the default
 * user I/O module refuses, and that an unknown data-file kind is missing. */
#define _DEFAULT_SOURCE 1
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fiomod.h"
#include "usrmod.h"

static int open_file(FioControl **h, int32_t mode, char *name, int32_t format, int32_t access)
{
    int32_t rc = 0, uio2 = 0, namelen = 0, org = 0, recsize = 0, blksize = 0, attrlen = 0;
    PadSpec pad = {0, 0};
    DelimiterCode delim = 0;
    uint8_t sysid[2];
    fiopen(h, &rc, &mode, NULL, &uio2, &pad, "=LINK", &namelen, name, &org, &format, &recsize,
           &delim, NULL, &blksize, NULL, &access, &attrlen, NULL, sysid);
    return rc;
}

int main(void)
{
    char name[] = "/tmp/zark_link_fiomod_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return 1;
    close(fd);

    FioControl *h = NULL;
    int32_t rc = 0, len = 3, size = 16, got = 0;
    char rec[] = "ABC";
    unsigned char buf[16];
    if (open_file(&h, 1, name, 0, 0) != 0) return 2;
    fioput(&h, &rc, &len, rec);
    if (rc != 0) return 3;
    fiocls(&h, &rc);
    if (rc != 0 || h != NULL) return 4;

    if (open_file(&h, 0, name, 0, 0) != 0) return 5;
    fioget(&h, &rc, &got, buf, &size);
    if (rc != 0 || got != 3 || memcmp(buf, "ABC", 3) != 0) return 6;
    fioget(&h, &rc, &got, buf, &size);
    if (rc != FIO_RC_EOF) return 7;
    fiocls(&h, &rc);
    unlink(name);

    if (open_file(&h, 0, name, 0, FIO_ACCESS_USER) != -1 || h != NULL) return 8;
    {
        char path[FIO_RESULT_AREA];
        if (get_filename(NULL, path, 'x') != FIO_RC_DATA_FILE_MISSING) return 9;
    }
    puts("ok");
    return 0;
}
