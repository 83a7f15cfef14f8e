/*
 * zark - the record interface's control block ZrkControl (module zrkmod)
 * and its internal helpers new_file, zrk_blocks_in_order,
 * zrk_behind_trailer and zrk_failed_behind_member.
 *
 * One per open ZARKFILE, allocated zero-filled by zrkopn, freed by zrkcls
 * (or by zrkopn when its own work fails). The fields keep the order of the
 * record interface's data model; the record interface's own bookkeeping
 * follows them. User programs include zark.h and keep only a pointer.
 */
#ifndef ZARK_ZRKMOD_H
#define ZARK_ZRKMOD_H

#include <stdint.h>

#include "zark.h"
#include "zarktypes.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CmpControl;
struct FioControl;

enum {
    ZRK_NAME_AREA = 774,
    ZRK_ATTRIBUTE_AREA = 512,
    ZRK_BITMAP_AREA = 2049,
    ZRK_UIO_AREA = 280,
    ZRK_RESERVED_AREA = 260,
    ZRK_EXIT_NAME_AREA = 33,
    /* room for the block buffer object (zark::BlockBuffer) */
    ZRK_BUFFER_OBJECT_BYTES = 96
};

struct ZrkControl {
    struct ZrkControl *self;
    struct CmpControl *container;       /* container slot                       */
    void *method;                       /* NucControl or AdcState               */
    struct FioControl *file;            /* the ZARKFILE's physical file         */
    uint8_t *compressed_area;
    uint8_t *block_buffer;              /* the block buffer allocation          */
    uint8_t *data_start;                /* rows (cx8/cx7/vr8) or data area (adc) */
    uint8_t *data_cursor;
    const uint8_t *segment_data;        /* data of the last zrkpsh              */
    uint8_t *matrix;                    /* record matrix or adc length array    */
    RecordDescriptor *descriptor_cursor;
    int32_t *length_cursor;
    double bytes_total;
    int32_t block_data_bytes;
    int32_t block_sizes[ZK_BUFTAB_ENTRIES];
    int32_t charset;
    int32_t announced_charset;
    int32_t open_mode;
    int32_t method_code;
    int32_t announced_mode;
    int32_t store_flag;
    int32_t password_given;
    int32_t announced_encryption;
    int32_t show_level;
    int32_t header_mode;                /* write: HeaderMode; read: ElementKind */
    int32_t fixlen;
    int32_t format_level;
    int32_t announced_format_level;
    int32_t physical_record_size;
    int32_t uio_parm1;
    int32_t uio_parm4;
    int32_t attribute_count;            /* length of the last zrkpsh            */
    int32_t blocks_since_announcement;
    int32_t pending_element;            /* 0, 1 file header, 128 + ElementKind  */
    int32_t sections;
    int32_t security_kind;
    int32_t name_length;
    int32_t block_length;
    int32_t record_limit;               /* write: maxrecords; read: block count */
    uint32_t block_size;
    int32_t announced_block_size;
    int32_t max_record_length;
    int32_t space_left;
    int32_t adc_records_since_flush;
    int32_t records_total;
    int32_t bitmap_length;
    int32_t password_length;
    int32_t file_block_size;
    int32_t file_record_format;
    int32_t file_record_size;
    int32_t access_mode;
    int32_t organisation;
    int32_t uio_parm2;
    int32_t records_in_block;           /* write: buffered; read: taken         */
    uint8_t uio_area[ZRK_UIO_AREA];
    uint8_t reserved_area[ZRK_RESERVED_AREA];
    uint16_t written_mark;              /* 0 nothing, 1 header element, 2 block */
    uint16_t state;                     /* ZrkState                             */
    char name[ZRK_NAME_AREA];
    uint8_t attributes[ZRK_ATTRIBUTE_AREA];
    uint8_t bitmap[ZRK_BITMAP_AREA];
    uint8_t pad_char;
    uint8_t delimiter[4];
    uint8_t sysid[2];
    char exk20_name[ZRK_EXIT_NAME_AREA];
    char exd20_name[ZRK_EXIT_NAME_AREA];

    /* Kept by the record interface itself. */
    int32_t write_failure;              /* first failed block or header write   */
    int32_t header_owed;                /* a header element must still be written */
    int32_t failed_behind;              /* read: the last zrkget or zrkpos failed
                                           behind the member it read, whole */
    union {
        uint8_t bytes[ZRK_BUFFER_OBJECT_BYTES];
        void *align_pointer;
        uint64_t align_word;
    } buffer_object;                    /* the block buffer's owner             */
};

/* The parameters of the next block that zrkget met need another method or
 * a larger block buffer: reopens the method and reallocates the buffer as
 * needed. Returns 0, -1 (no memory) or a code of the method calls. */
int32_t new_file(ZrkControl *z, int32_t mode, int32_t charset, int32_t level, int32_t bufsize);

/* Reading: the mode-3 blocks that have passed their checks and taken their
 * place in the block order since the open, read or passed over by a skip
 * (zrkpos); -1 for a bad handle. A reader that sees the count grow knows
 * that the block order went on beyond the point where it looked. */
int64_t zrk_blocks_in_order(ZrkControl **handle);

/* Reading a file with sections: 1 when the reader stands behind a member's
 * section trailer (what follows is the next member's header or the final
 * trailer), 0 anywhere else, -1 for a bad handle. A file that ends there
 * (353) lacks its final trailer, not a section trailer. */
int32_t zrk_behind_trailer(ZrkControl **handle);

/* Reading: 1 when the last zrkget or zrkpos failed in what follows the
 * member it read or passed over, the member taken whole as far as the
 * reader can tell (every block of it read whole and checked, with sections
 * its trailer checked too): the failure lies in the next member's header
 * or in the end of the file behind it, or, without sections, in a block
 * of the member that the reader cannot tell from what follows it; 0 after
 * any other answer, -1 for a bad handle. */
int32_t zrk_failed_behind_member(ZrkControl **handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_ZRKMOD_H */
