/*
 * A key-management exit for the tests: hands out a fixed key with an
 * information block naming it when compressing, and gives the key back
 * for that block when decompressing. The parameter of the kmexit value
 * selects a behaviour:
 *   ok        the protocol as it should be
 *   initmsg   as ok, with a message from the initialising call
 *   long      as ok, with a 200-character message from the compression call
 *   keylen65  a key length above 64 from the compression call
 *   info513   an information length above 512 from the compression call
 *   initfail  the initialising call answers 7
 *   nokey     the compression call hands out an information block and no key
 *   keep      the decompression call leaves the answer as it arrives
 *   untouched every call returns at once, touching no cell
 */
#include <stdint.h>
#include <string.h>

static const char kKey[] = "0123456789abcdef";
static const char kInfo[] = "zktestkm:key-1";

static void say(const char *text, int32_t *msglen, char *message)
{
    size_t n = strlen(text);
    memcpy(message, text, n);
    *msglen = (int32_t)n;
}

void zk_test_km(int32_t *function, int32_t *answer, int32_t *user, char *parameter, int32_t *infolen,
                uint8_t *info, int32_t *keylen, uint8_t *key, int32_t *msglen, char *message)
{
    const int initmsg = strcmp(parameter, "initmsg") == 0;
    if (strcmp(parameter, "untouched") == 0) return;
    *user += 1;
    if (*function == -1) {
        *answer = strcmp(parameter, "initfail") == 0 ? 7 : 0;
        *msglen = 0;
        if (initmsg) say("init hello", msglen, message);
        return;
    }
    if (*function == 1) {
        *answer = 0;
        memcpy(key, kKey, 16);
        *keylen = strcmp(parameter, "keylen65") == 0 ? 65 : strcmp(parameter, "nokey") == 0 ? 0 : 16;
        memcpy(info, kInfo, sizeof kInfo - 1);
        *infolen = strcmp(parameter, "info513") == 0 ? 513 : (int32_t)(sizeof kInfo - 1);
        if (strcmp(parameter, "long") == 0) {
            char text[201];
            memset(text, 'm', 200);
            text[200] = 0;
            say(text, msglen, message);
        } else {
            say("issued key-1", msglen, message);
        }
        return;
    }
    /* Decompression: the stored information block names the key. */
    if (strcmp(parameter, "keep") == 0) return;
    if (*answer != 0) return;
    if (*infolen != (int32_t)(sizeof kInfo - 1) || memcmp(info, kInfo, sizeof kInfo - 1) != 0 || *user < 2) {
        *answer = 5;
        return;
    }
    memcpy(key, kKey, 16);
    *keylen = 16;
    *msglen = 0;
}
