// The container calls the record interface makes.
#pragma once

#include "cmpmod.h"
#include "fiomod.h"

// Until the container's calls are declared in cmpmod.h.
extern "C" {
void cmpopn(CmpControl **slot, int32_t *rc, int32_t *openmode, int32_t *level, int32_t *charset,
            int32_t *maxbuffer, int32_t *mode, int32_t *headers, int32_t *fixlen, int32_t *recsize,
            FioControl **file, int32_t *show, void *reserved, const char *exk20name,
            const char *exd20name, const char *filename);
void cmpphd(CmpControl **slot, int32_t *rc, const int32_t *namelen, const char *name,
            const int32_t *organisation, const int32_t *recformat, const int32_t *recsize,
            void *spare1, void *spare2, const int32_t *blksize, void *spare3, const uint8_t *sysid,
            const int32_t *defer);
void cmppsh(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *data,
            const int32_t *defer);
void cmppuh(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *data);
void cmp_gethdr(CmpControl **slot, int32_t *rc, int32_t *kind, int32_t *mode, int32_t *charset,
                int32_t *level, int32_t *bufsize, int32_t *enciphered);
void cmpghd(CmpControl **slot, int32_t *rc, int32_t *namelen, char *name, int32_t *organisation,
            int32_t *recformat, int32_t *recsize, void *spare1, void *spare2, int32_t *blksize,
            void *spare3, uint8_t *sysid);
void cmpgsh(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data);
void cmpguh(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data);
void cmppos(CmpControl **slot, int32_t *rc, const int32_t *position, int32_t *kind, int32_t *mode,
            int32_t *charset, int32_t *level);
void cmpput(CmpControl **slot, int32_t *rc, int32_t *blocklen, uint8_t *block,
            int32_t *restore_order, int32_t *count, int32_t *bitmap_length, uint8_t *bitmap,
            void *reserved);
void cmpget(CmpControl **slot, int32_t *rc, int32_t *blocklen, uint8_t *block,
            int32_t *restore_order, int32_t *count, int32_t *bitmap_length, uint8_t *bitmap);
void cmpflu(CmpControl **slot, int32_t *rc, int32_t *time, int32_t *precords, int32_t *pbytes_lo,
            int32_t *pbytes_hi);
void cmpcls(CmpControl **slot, int32_t *rc, int32_t *time, int32_t *precords, int32_t *pbytes_lo,
            int32_t *pbytes_hi);
void cmppwd(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *password);
void cmpinfo(CmpControl **slot, int32_t *rc, const int32_t *code, int32_t *value);
void passcount(CmpControl *control, const int32_t *records, const double *bytes,
               const uint8_t *final_flag);
}
