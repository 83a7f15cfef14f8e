/*
 * A key-management exit for the tests whose library says when it is
 * loaded: its constructor creates the file named by ZK_TEST_CTOR_MARK.
 * The exit answers 0 and hands out a fixed key.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void zk_ctor_loaded(void)
{
    const char *mark = getenv("ZK_TEST_CTOR_MARK");
    if (mark != NULL) {
        FILE *f = fopen(mark, "w");
        if (f != NULL) fclose(f);
    }
}

void zk_ctor_km(int32_t *function, int32_t *answer, int32_t *user, char *parameter, int32_t *infolen,
                uint8_t *info, int32_t *keylen, uint8_t *key, int32_t *msglen, char *message)
{
    (void)function;
    (void)user;
    (void)parameter;
    (void)info;
    (void)message;
    *answer = 0;
    *infolen = 0;
    *msglen = 0;
    memcpy(key, "ctor key", 8);
    *keylen = 8;
}
