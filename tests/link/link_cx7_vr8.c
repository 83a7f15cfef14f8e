/* A C program that links build/zarklib_full.o and uses what the cx7 and vr8
 * code export: a cx7 and a vr8 block through nuccmp and nucdcm, the vr8
 * segment coders and coded byte stream straight, and the bit file. */
#include <stdlib.h>
#include <string.h>

#include "bitfkt.h"
#include "nuc_link_block.h"
#include "nucmod.h"
#include "nucmod_vr8.h"

static int block_round_trip(int32_t method)
{
    static const char *const records[] = {"MUELLER   BERLIN    0000012500", "SCHMIDT   HAMBURG   0000000300",
                                          "", "X"};
    int32_t blocklen = 0;
    return nuc_link_round_trip(method, records, 4, 0xFFFF, &blocklen);
}

int main(void)
{
    int r = block_round_trip(ZK_METHOD_CX7);
    if (r != 0) return 10 + r;
    r = block_round_trip(ZK_METHOD_VR8);
    if (r != 0) return 20 + r;

    /* The vr8 segment coders with the tables of a vr8 handle. */
    void *slot = NULL;
    int32_t rc = -2, mode = 2, method = ZK_METHOD_VR8, charset = ZK_CHARSET_ASCII, show = 0;
    nucopn(&slot, &rc, &mode, &method, &charset, &show);
    if (rc != 0) return 30;
    const NucControl *nuc = (const NucControl *)slot;
    const unsigned char chunk[] = "0123456789012345 and so on 0000000";
    unsigned char coded[128], back[2048];
    uint16_t len = 0, outlen = 0;
    rlcvr8(chunk, (int32_t)(sizeof chunk - 1), nuc->encoder_tables, coded, &len);
    rc = 0;
    rldvr8(coded, len, 0, 0, nuc->decoder_tables, back, &rc, &outlen);
    if (rc != 0 || outlen != sizeof chunk - 1 || memcmp(back, chunk, outlen) != 0) return 31;

    /* The coded byte stream: 16 ASCII digits give 00 06 BD 34 EC 5C 7F 4F 37 4F 28. */
    unsigned char data[16 + 4];
    memcpy(data, "0123456789012345", 16);
    zarkflc(nuc->encoder_tables, data, 16, coded, &len);
    static const unsigned char want[] = {0x00, 0x06, 0xBD, 0x34, 0xEC, 0x5C, 0x7F, 0x4F, 0x37, 0x4F, 0x28};
    if (len != sizeof want || memcmp(coded, want, len) != 0) return 32;
    rc = 0;
    zarkfld(&rc, nuc->decoder_tables, coded, len, back, 16);
    if (rc != 0 || memcmp(back, "0123456789012345", 16) != 0) return 33;
    int32_t t = 0;
    nuccls(&slot, &rc, &t);

    /* The bit file: 3 + 16 bits, read back. */
    BitFile bf;
    unsigned char buf[4] = {0};
    int32_t pad = 0;
    OpenOutputBitFile(&bf, buf);
    Put3Bits(&bf, 5);
    Put16Bits(&bf, 0x1234);
    if (CloseOutputBitFile(&bf, &pad) != buf + 3 || pad != 5) return 40;
    InitBoundedInputBitFile(&bf, buf, 3);
    if (Get3Bits(&bf) != 5 || GetBits(&bf, 16) != 0x1234 || BitsReadPastEnd(&bf) != 0) return 41;
    return 0;
}
