/*
 * zark - shared value sets of all layers.
 *
 * C-compatible: every layer's public header includes this one, and C
 * programs that link a zark object include it too.
 */
#ifndef ZARK_ZARKTYPES_H
#define ZARK_ZARKTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* ReturnCode: 0 success, -1 bad handle / no memory / not possible,   */
/* small positive numbers for conditions and errors of each layer.     */
/* ------------------------------------------------------------------ */
typedef int32_t ReturnCode;

enum {
    ZK_RC_OK = 0,
    ZK_RC_FAIL = -1,             /* bad handle, no memory, not possible */
    ZK_RC_TRUNCATED = 1,         /* record longer than the buffer       */
    ZK_RC_EOF = 2,               /* end of file                         */
    ZK_RC_PADDED = 4,            /* short fix record padded             */
    ZK_RC_NEXT_MEMBER = 6,       /* a new file header follows           */
    ZK_RC_EOF_IN_RECORD = 105    /* end of file inside a record         */
};

/* Bits 24 to 27 all set: the low 24 bits hold a system error number. */
enum { ZK_RC_SYSTEM_MARK = 0x0F000000, ZK_RC_SYSTEM_MASK = 0x0FFFFFFF };

static inline ReturnCode zk_rc_system(int err)
{
    return (ReturnCode)(ZK_RC_SYSTEM_MARK + (err & 0x00FFFFFF));
}

static inline int zk_rc_is_system(ReturnCode rc)
{
    return ((uint32_t)rc & 0x0F000000u) == 0x0F000000u;
}

/* RcClass: the top nibble names the file a code concerns. */
typedef uint32_t RcClass;

static const RcClass ZK_CLASS_ZARKFILE   = 0xF0000000u;
static const RcClass ZK_CLASS_INPUT      = 0xE0000000u;
static const RcClass ZK_CLASS_OUTPUT     = 0xA0000000u;
static const RcClass ZK_CLASS_PARMFILE   = 0xC0000000u;
static const RcClass ZK_CLASS_LOGFILE    = 0xD0000000u;
static const RcClass ZK_CLASS_DEFAULTS   = 0x80000000u;
static const RcClass ZK_CLASS_TRANSLATE  = 0x90000000u;
static const RcClass ZK_CLASS_MESSAGES   = 0x70000000u;
static const uint32_t ZK_CLASS_MASK      = 0xF0000000u;

static inline ReturnCode zk_rc_with_class(ReturnCode rc, RcClass cls)
{
    return (ReturnCode)(((uint32_t)rc & ~ZK_CLASS_MASK) | cls);
}

/* ------------------------------------------------------------------ */
/* MethodCode, SecurityKind, CompressionMode                          */
/* ------------------------------------------------------------------ */
typedef int32_t MethodCode;
enum { ZK_METHOD_CX8 = 0, ZK_METHOD_CX7 = 1, ZK_METHOD_VR8 = 2, ZK_METHOD_ADC = 3 };

typedef int32_t SecurityKind;
enum { ZK_SECURITY_NONE = 0, ZK_SECURITY_KIND1 = 1, ZK_SECURITY_AES = 2 };

/* CompressionMode: MethodCode in bits 0-1, StoreFlag 8, SecurityKind in
 * bits 4-7 (adc only). */
typedef int32_t CompressionMode;
enum {
    ZK_MODE_METHOD_MASK = 0x03,
    ZK_MODE_STORE_FLAG = 0x08,
    ZK_MODE_SECURITY_SHIFT = 4
};

/* The accepted CompressionMode values; any other low byte counts as 0. */
static inline CompressionMode zk_mode_normalise(int32_t mode)
{
    switch (mode & 0xFF) {
    case 0x00: case 0x01: case 0x02: case 0x03:
    case 0x0B: case 0x13: case 0x1B: case 0x23: case 0x2B:
        return mode & 0xFF;
    default:
        return 0;
    }
}

static inline MethodCode zk_mode_method(CompressionMode mode)
{
    return mode & ZK_MODE_METHOD_MASK;
}

static inline SecurityKind zk_mode_security(CompressionMode mode)
{
    return (mode >> ZK_MODE_SECURITY_SHIFT) & 0x0F;
}

/* ------------------------------------------------------------------ */
/* CharacterSet, OpenMode, ShowLevel                                   */
/* ------------------------------------------------------------------ */
typedef int32_t CharacterSet;
enum { ZK_CHARSET_EBCDIC = 0, ZK_CHARSET_ASCII = 1 };

typedef int32_t OpenMode;
enum { ZK_OPEN_READ = 0, ZK_OPEN_WRITE = 1, ZK_OPEN_UPDATE = 2 };

typedef int32_t ShowLevel;
enum {
    ZK_SHOW_NONE = 0,
    ZK_SHOW_ALL = 1,
    ZK_SHOW_ATTRIBUTES = 2,
    ZK_SHOW_STATISTICS = 3,
    ZK_SHOW_ERROR = 4
};

/* ------------------------------------------------------------------ */
/* RecordFormat and DelimiterCode                                      */
/* ------------------------------------------------------------------ */
typedef int32_t RecordFormat;
enum {
    ZK_RECFM_VARIABLE = 0,
    ZK_RECFM_FIX = 1,
    ZK_RECFM_UNDEFINED = 2,
    ZK_RECFM_STREAM = 3,
    ZK_RECFM_DETECT = 256       /* recognise a ZARKFILE's physical framing */
};

/* SystemId: the two bytes of the writing system that every file header
 * stores. This system's are 0x12 0x04: the file access returns them from
 * every open, and a program that writes a ZARKFILE passes them to zrkphd.
 * A decompression restores a member that carries them in the record format
 * stored with it; a member with another system id has its stored
 * attributes read in that system's codes (without them: variable records),
 * unless outrecformat= is given. */
enum { ZK_SYSID_0 = 0x12, ZK_SYSID_1 = 0x04 };

/* 0x01000000 + byte, or 0x02000000 + (first << 8 | second). */
typedef uint32_t DelimiterCode;

static inline DelimiterCode zk_delimiter1(uint8_t b)
{
    return 0x01000000u + b;
}

static inline DelimiterCode zk_delimiter2(uint8_t first, uint8_t second)
{
    return 0x02000000u + ((uint32_t)first << 8 | second);
}

/* ------------------------------------------------------------------ */
/* RecordDescriptor: one 16-byte entry of the record matrix.           */
/* ------------------------------------------------------------------ */
typedef struct RecordDescriptor {
    /* Row length = record length + 4 in bits 0-15. Inside a method call
     * bits 16-23 hold the original position and bits 24-31 the
     * trailing-repeat count; outside a call they are 0. Native order. */
    uint32_t length;
    uint32_t reserved;          /* not used by the record interface */
    uint8_t *row;               /* 4-byte row header, then the record */
} RecordDescriptor;

#ifdef __cplusplus
static_assert(sizeof(RecordDescriptor) == 16, "RecordDescriptor is 16 bytes");
#else
_Static_assert(sizeof(RecordDescriptor) == 16, "RecordDescriptor is 16 bytes");
#endif

enum {
    ZK_MATRIX_DESCRIPTORS = 256,     /* entries before the rows         */
    ZK_MATRIX_HEADER_BYTES = 4096,   /* 256 * 16                        */
    ZK_MAX_MATRIX_RECORDS = 255,     /* records of a cx8/cx7/vr8 block  */
    ZK_MAX_ADC_RECORDS = 4095
};

/* ------------------------------------------------------------------ */
/* BUFTAB: the 32 block sizes; a request is rounded up to one of them. */
/* ------------------------------------------------------------------ */
enum { ZK_BUFTAB_ENTRIES = 32, ZK_BUFTAB_LARGEST = 2621440 };

extern const int32_t BUFTAB[ZK_BUFTAB_ENTRIES];

/* Index of the smallest BUFTAB size not below request (compared
 * unsigned); 31 when the request is larger than every size. */
int32_t zk_buftab_index(uint32_t request);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZARKTYPES_H */
