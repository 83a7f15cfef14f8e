// Stand-ins for the container calls until the container lands: each
// answers -1. Weak, so the container's own definitions take their place.
#include "container/zrkmod_cmp.h"

// Weak linkage lets any strong definition of the same name linked into the program replace these
// bodies.
#define ZRK_STUB extern "C" __attribute__((weak))

// Each body below sets *rc to -1 and touches no other output, so callers see every container step
// fail.
ZRK_STUB void cmpopn(CmpControl **, int32_t *rc, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *,
                     int32_t *, int32_t *, int32_t *, FioControl **, int32_t *, void *, const char *,
                     const char *, const char *) { *rc = -1; }
ZRK_STUB void cmpphd(CmpControl **, int32_t *rc, const int32_t *, const char *, const int32_t *,
                     const int32_t *, const int32_t *, void *, void *, const int32_t *, void *,
                     const uint8_t *, const int32_t *) { *rc = -1; }
ZRK_STUB void cmppsh(CmpControl **, int32_t *rc, const int32_t *, const uint8_t *, const int32_t *) { *rc = -1; }
ZRK_STUB void cmppuh(CmpControl **, int32_t *rc, const int32_t *, const uint8_t *) { *rc = -1; }
ZRK_STUB void cmp_gethdr(CmpControl **, int32_t *rc, int32_t *, int32_t *, int32_t *, int32_t *, int32_t *,
                         int32_t *) { *rc = -1; }
ZRK_STUB void cmpghd(CmpControl **, int32_t *rc, int32_t *, char *, int32_t *, int32_t *, int32_t *, void *,
                     void *, int32_t *, void *, uint8_t *) { *rc = -1; }
ZRK_STUB void cmpgsh(CmpControl **, int32_t *rc, int32_t *, uint8_t *) { *rc = -1; }
ZRK_STUB void cmpguh(CmpControl **, int32_t *rc, int32_t *, uint8_t *) { *rc = -1; }
ZRK_STUB void cmppos(CmpControl **, int32_t *rc, const int32_t *, int32_t *, int32_t *, int32_t *, int32_t *) { *rc = -1; }
ZRK_STUB void cmpput(CmpControl **, int32_t *rc, int32_t *, uint8_t *, int32_t *, int32_t *, int32_t *,
                     uint8_t *, void *) { *rc = -1; }
ZRK_STUB void cmpget(CmpControl **, int32_t *rc, int32_t *, uint8_t *, int32_t *, int32_t *, int32_t *,
                     uint8_t *) { *rc = -1; }
ZRK_STUB void cmpflu(CmpControl **, int32_t *rc, int32_t *, int32_t *, int32_t *, int32_t *) { *rc = -1; }
// cmpcls also clears the caller's container slot, so no pointer to a closed container is left
// behind.
ZRK_STUB void cmpcls(CmpControl **slot, int32_t *rc, int32_t *, int32_t *, int32_t *, int32_t *) { *rc = -1; *slot = nullptr; }
ZRK_STUB void cmppwd(CmpControl **, int32_t *rc, const int32_t *, const uint8_t *) { *rc = -1; }
ZRK_STUB void cmpinfo(CmpControl **, int32_t *rc, const int32_t *, int32_t *) { *rc = -1; }
// passcount has no answer code and does nothing here, so the record and byte totals reach no
// container.
ZRK_STUB void passcount(CmpControl *, const int32_t *, const double *, const uint8_t *) {}
