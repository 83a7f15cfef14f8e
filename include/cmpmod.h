/*
 * zark - the container control block CmpControl (module cmpmod).
 *
 * One per open ZARKFILE, allocated zero-filled by the container open and
 * freed by the container close; only the record interface holds it, in a
 * slot of ZrkControl. Fields keep the order of the container's data model.
 * The key material (PasswordTable, the Kind1Check area at the start of
 * SectionArea, AesKeyArea) is laid out by the crypto routines, which touch
 * nothing else of the block.
 */
#ifndef ZARK_CMPMOD_H
#define ZARK_CMPMOD_H

#include <stdint.h>

#include "zarkexit.h"
#include "zarktypes.h"
#include "zk_aes.h"
#include "zk_cr_pw.h"

#ifdef __cplusplus
extern "C" {
#endif

struct FioControl;

enum {
    ZK_CMP_HEADER_AREA = 2048,
    /* block header: separator, length, up to 4 header bytes and a bitmap
     * of up to 2049 bytes, or the printable form with two letters a byte */
    ZK_CMP_BLOCK_HEADER_AREA = 4128,
    /* Kind1Check (12), member header image (15), trailer element image
     * (3 + 45 + 12) */
    ZK_CMP_SECTION_AREA = 96,
    ZK_CMP_KIND1_CHECK_OFFSET = 0,
    ZK_CMP_SMALL_RECORD_AREA = 2052
};

struct CmpControl {
    struct CmpControl *Self;
    struct FioControl *FileHandle;
    uint8_t *RecordBuffer;
    uint8_t *RecordStart;
    uint8_t *PayloadStart;
    uint8_t *Cursor;
    uint8_t *HeaderData;
    const uint8_t *SegmentData; /* the caller's bytes, only read */
    uint8_t *WriteExitWork;
    uint8_t *ReadExitWork;
    uint8_t *HeldRecord;
    uint8_t *PasswordTable; /* ZK_PASSWORD_TABLE_BYTES, SecurityKind 1 */
    UserExit WriteExit;
    UserExit ReadExit;
    double PhysicalBytes;
    int32_t HeaderLength;
    int32_t BlockHeaderLength;
    int32_t SegmentLength;
    int32_t PasswordGiven;
    int32_t CharacterSet;
    int32_t ShowLevel;
    int32_t OpenMode;
    int32_t ContainerMethod;
    int32_t LastElementKind;
    int32_t FirstRecordMark;
    int32_t FixedLength;
    int32_t FormatLevel;
    int32_t RecordMark;
    int32_t SectionState;
    int32_t SecurityKind;
    int32_t TrailerLength;
    int32_t TrailerCheck;
    int32_t Remaining;
    int32_t PhysicalRecords;
    int32_t BufferSize;
    int32_t RecordSize;
    int32_t RecordLength;
    int32_t PayloadCapacity;
    int32_t ExitLength;
    int32_t WriteExitFunction;
    int32_t ReadExitFunction;
    int32_t HeldLength;
    int32_t Encrypted;
    int32_t BlockBufferSize;
    int32_t LetterBase;
    int32_t MemberNumber;
    uint32_t ChainValue;
    uint32_t HostHash;
    int64_t BlockCounter;
    int32_t FirstElementWord;
    ExitArgs ExitArguments;
    uint16_t LastBlockFlags;
    uint8_t LastBlockLetters[4];
    uint8_t HeaderArea[ZK_CMP_HEADER_AREA];
    uint8_t BlockHeaderArea[ZK_CMP_BLOCK_HEADER_AREA];
    uint8_t SectionArea[ZK_CMP_SECTION_AREA]; /* Kind1Check at offset 0 */
    int64_t SectionCounters[6];
    uint8_t SmallRecordArea[ZK_CMP_SMALL_RECORD_AREA];
    uint8_t LetterTable[16];
    uint8_t LetterValue[23];
    uint8_t Blank;
    uint8_t CheckLetter;
    uint8_t MarkerLetters[3];
    struct AesKeyArea AesKeyArea;
    /* Kept by the container itself, after the fields above. */
    int64_t StatisticsTime; /* seconds since the epoch of the last statistics */
    int32_t PasswordSet;    /* 1 once cmppwd has set a password (any length)  */
    int32_t MemberSecurity; /* read: SecurityKind the current member header
                               announced, 0 none                            */
    int32_t BlockPending;   /* read: a block header was read and its data
                               not yet (cmpget, or skipped by the reader)   */
    int32_t ExitAnswer;     /* the answer cell of ExitArguments             */
    int32_t TrailerRecord;  /* write: number the record in which the counter
                               c3 of the last section trailer begins gets,
                               0 none (c4 may end in the next record)       */
    int32_t TrailerOffset;  /* write: offset of c3 in that record            */
    int32_t SkipUncounted;  /* read: a positioning skip passed over block
                               data behind a section trailer (records put
                               after a flush): the next trailer's record
                               and byte counters are not checked           */
    int32_t CheckStale;     /* read: a positioning skip left the Kind1Check
                               area as it was: no MAC is checked until a
                               kind-1 block brings its own check bytes     */
    uint32_t NextCounter;   /* read: the block counter (prefix bytes 8..11)
                               the next mode-3 block must carry: the last
                               one's plus 1, modulo 2^32                   */
    int32_t CounterKnown;   /* read: 1 NextCounter holds it; 0 the next
                               mode-3 block's counter is taken as it comes
                               (after the open, where an element begins a
                               record marked 2 outside a member of a file
                               in sections: where a writer began)          */
    int32_t ChainRule;      /* read: the chain field (prefix bytes 18..21)
                               of the next mode-3 block continues
                               0 ChainValue, the chain CRC of the block read
                                 before (0 after the open: a first block)
                               1 ChainValue or 0 (where CounterKnown was
                                 set to 0: a flush by the same writer, or
                                 a joined part)                            */
    int32_t TailRecord;     /* read: 0, or the physical record (its number
                               in PhysicalRecords) in which blocks behind an
                               intermediate trailer began without a record
                               marked 2: a writer puts them there only in
                               front of the final trailer, in that record  */
    uint8_t *PassArea;      /* read: where the envelopes of blocks passed
                               over are checked (26 + ZK_ADC_BLOCK_AREA_BYTES
                               bytes, allocated at the first one)          */
    int64_t BlocksInOrder;  /* read: mode-3 blocks that passed their checks
                               and took their place in the block order,
                               read or passed over                         */
    int32_t OutsideBlocks;  /* read: 1 a block was read before any member
                               header (SectionState 0) and no section
                               trailer followed it yet: a member header
                               may not come next                           */
    int32_t AheadFailure;   /* read: the code of the record read ahead
                               behind a mode-3 block that passed its
                               checks, which failed: the block is taken,
                               and the next element read gives the code
                               (once); 0 none                              */
    int32_t BehindMember;   /* read: 1 where the reader stands behind what
                               it took of a member whole, nothing of the
                               member begun since: behind a block whose
                               data passed its checks (without sections any
                               block may be a member's last) or behind the
                               member's section trailer, checked; and while
                               the element behind it is read up to where a
                               block or a trailer of the member would begin
                               (a header element: the next member's). 0
                               after the open, once a block or a section
                               trailer of a member begins, and once a
                               header element has been read (its member
                               has no block yet). A read that fails while
                               it is 1 fails in what follows the member  */
};

/* ------------------------------------------------------------------ */
/* Container return codes (besides ZK_RC_* of zarktypes.h)             */
/* ------------------------------------------------------------------ */
enum {
    ZK_CMP_RC_PASSWORD_STATE = 7,  /* blocks enciphered <-> password set   */
    ZK_CMP_RC_NO_HEADER = 9,       /* no such header in the last element  */
    ZK_CMP_RC_NOT_ZARKFILE = 10,   /* first record not recognised; AES    */
                                   /* block header without enciphered bit */
    ZK_CMP_RC_DAMAGED = 11,        /* element framing, magic, lengths     */
    ZK_CMP_RC_RECORD_SIZE = 12,    /* physical record size not allowed    */
    ZK_CMP_RC_EOF_IN_ELEMENT = 13,
    ZK_CMP_RC_CHECKSUM = 14,
    ZK_CMP_RC_FOREIGN = 17,        /* a record that is no ZARKFILE record */
    ZK_CMP_RC_OPEN_MODE = 20,
    ZK_CMP_RC_METHOD = 22,
    ZK_CMP_RC_PASSWORD = 29,       /* password, cipher or block tag       */
    ZK_CMP_RC_EXIT_END = 30,       /* read exit ended at the first record */
    ZK_CMP_RC_EXIT = 43,           /* an exit answer not allowed          */
    ZK_CMP_RC_HEADER_LONG = 56,    /* header too long (or area too small) */
    ZK_CMP_RC_PIECE_LONG = 57,     /* printable piece above 2520 bytes    */
    ZK_CMP_RC_BAD_BLOCK = 60,      /* a block cmpput cannot frame         */
    ZK_CMP_RC_CHAIN = 63,
    ZK_CMP_RC_PREFIX = 64,
    ZK_CMP_RC_LEVEL = 70,          /* file header byte 2, block flags     */
    ZK_CMP_RC_RECORD_COUNT = 73,   /* a block of data that says it holds  */
                                   /* no record                           */
    ZK_CMP_RC_CHECK_LETTER = 74,
    ZK_CMP_RC_OPTION = 81,
    ZK_CMP_RC_OPTION_VALUE = 82,
    ZK_CMP_RC_MEMBER = 351,
    ZK_CMP_RC_COUNTER = 352,
    ZK_CMP_RC_TRAILER_MISSING = 353, /* the file ends inside a member     */
    ZK_CMP_RC_MEMBER_TAG = 354,
    ZK_CMP_RC_FINAL_TAG = 355,
    ZK_CMP_RC_CHECK_AREA = 356,
    ZK_CMP_RC_SAMPLED = 357,
    ZK_CMP_RC_MEMBER_MAC = 358,
    ZK_CMP_RC_FINAL_MAC = 359
};

enum {
    ZK_FORMAT_LEVEL = 200,
    ZK_POSITION_NEXT_FILE = 99999998, /* PositionCode of cmppos          */
    ZK_CMP_MIN_RECORD = 78,           /* smallest binary physical record:
                                         a variable file's 80 without its
                                         2-byte length prefix             */
    ZK_CMP_MAX_RECORD = 32767,        /* largest binary physical record   */
    ZK_CMP_MIN_PRINTABLE_RECORD = 80,
    ZK_CMP_MAX_PRINTABLE_RECORD = 4095,
    ZK_CMP_MAX_NAME = 255
};

/* ElementKind */
enum {
    ZK_ELEMENT_BLOCK = 0,
    ZK_ELEMENT_HEADER = 1,
    ZK_ELEMENT_TRAILER = 2,
    ZK_ELEMENT_MARKED_BLOCK = 8
};

/* ASCII <-> EBCDIC tables of the file name in a file header (a bijection). */
extern const uint8_t codeae[256];
extern const uint8_t codeea[256];

/* ------------------------------------------------------------------ */
/* Open and physical records                                           */
/* ------------------------------------------------------------------ */

/* Opens the container. Every argument by address: openmode 0 read, 1
 * write; level (out) 200; charset in/out; maxbuffer in/out (bytes, or
 * KiB up to 256; rounded to a BUFTAB size); mode in/out (write: the
 * CompressionMode without StoreFlag; read: MethodCode + SecurityKind x
 * 16); headers (write: HeaderMode; read: ElementKind of the first
 * element); fixlen 0 or 1; recsize in/out (0 -> 32767); fileslot the
 * FioControl slot of the ZARKFILE; showlevel; reserved (not used); the
 * two exit names (a first byte blank or zero: no exit) and the file name
 * (copied into each exit's work area), zero-terminated.
 * Write: a record size below 80 or above 32767 (printable: 4095) gives
 * 12; HeaderMode 2 with fixlen 0 gives 18. Result 0, 2 (sections on),
 * 7 (read: enciphering and password state differ), or a failure (the
 * slot is empty then). */
void cmpopn(CmpControl **slot, int32_t *rc, const int32_t *openmode, int32_t *level,
            int32_t *charset, int32_t *maxbuffer, int32_t *mode, int32_t *headers,
            const int32_t *fixlen, int32_t *recsize, struct FioControl **fileslot,
            const int32_t *showlevel, const void *reserved, const char *write_exit,
            const char *read_exit, const char *filename);

/* Frame, show to the exit and write the current physical record, then
 * start the next one. */
int32_t recout8(CmpControl **slot);
int32_t recout7(CmpControl **slot);

/* Read, show to the exit and check the next physical record. */
int32_t recin8(CmpControl **slot);
int32_t recin7(CmpControl **slot);

/* Boundary between two pieces of a printable element: *left (in/out)
 * the bytes of the element still to come, *piece (out) the length of
 * the next piece. */
int32_t newrec(CmpControl **slot, int32_t *left, int32_t *piece);

/* The record checksum over the *length bytes of a record (at least 2)
 * but its last two. */
void checksum(const uint8_t *record, const int32_t *length, uint16_t *result);

/* ------------------------------------------------------------------ */
/* Elements and headers                                                */
/* ------------------------------------------------------------------ */

/* Builds the file header (the three spare arguments are never read);
 * defer 0 writes the header element at once. A name longer than 255
 * bytes (or a negative length) gives 56. */
void cmpphd(CmpControl **slot, int32_t *rc, const int32_t *namelen, const char *name,
            const int32_t *organisation, const int32_t *recformat, const int32_t *recsize,
            const void *spare1, const void *spare2, const int32_t *blksize, const void *spare3,
            const uint8_t *sysid, const int32_t *defer);

/* Adds a segment header; with defer 1 the data must stay valid until the
 * header element is written. */
void cmppsh(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *data,
            const int32_t *defer);

/* Writes the whole header element with a user header of *length bytes. */
void cmppuh(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *data);

/* Reads the next element that is not skipped; the six outputs are
 * written on every return. */
void cmp_gethdr(CmpControl **slot, int32_t *rc, int32_t *kind, int32_t *mode, int32_t *charset,
                int32_t *level, int32_t *bufsize, int32_t *enciphered);

/* Fields of the last header element read. *namelen is the capacity of
 * name on entry (name needs one byte more, for the closing zero). */
void cmpghd(CmpControl **slot, int32_t *rc, int32_t *namelen, char *name, int32_t *organisation,
            int32_t *recformat, int32_t *recsize, void *spare1, void *spare2, int32_t *blksize,
            void *spare3, uint8_t *sysid);

/* Segment header and user header of the last header element read.
 * Calling convention: *length holds the capacity of data on entry and
 * the header's length on return. A header longer than the capacity is
 * refused with 56: nothing is copied and *length receives the length
 * needed. 9 (length 0) when there is no such header. */
void cmpgsh(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data);
void cmpguh(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data);

/* Skips to the next header element (position 99999998 only). */
void cmppos(CmpControl **slot, int32_t *rc, const int32_t *position, int32_t *kind,
            int32_t *mode, int32_t *charset, int32_t *level);

/* The skipping loops of cmppos. */
int32_t getfh8(CmpControl **slot);
int32_t getfh7(CmpControl **slot);

/* ------------------------------------------------------------------ */
/* Blocks, flush, close, password, options                             */
/* ------------------------------------------------------------------ */

/* Writes one block element. In mode 3 the 26 bytes in front of block and
 * the K + 8 bytes behind its *blocklen bytes must be writable (the block
 * is enciphered in place). reserved is not read. */
void cmpput(CmpControl **slot, int32_t *rc, const int32_t *blocklen, uint8_t *block,
            const int32_t *restore_order, const int32_t *count, const int32_t *bitmaplen,
            const uint8_t *bitmap, const void *reserved);

/* Reads the block whose header cmp_gethdr has just parsed into block (in
 * mode 3 with 26 writable bytes in front). *bitmaplen is the bitmap
 * capacity on entry. */
void cmpget(CmpControl **slot, int32_t *rc, int32_t *blocklen, uint8_t *block,
            int32_t *restore_order, int32_t *count, int32_t *bitmaplen, uint8_t *bitmap);

int32_t getma8(CmpControl **slot, int32_t *blocklen, uint8_t *block, int32_t *restore_order,
               int32_t *count, int32_t *bitmaplen, uint8_t *bitmap);
int32_t getma7(CmpControl **slot, int32_t *blocklen, uint8_t *block, int32_t *restore_order,
               int32_t *count, int32_t *bitmaplen, uint8_t *bitmap);

/* Intermediate trailer (with sections) and the current physical record;
 * the four outputs are statistics (time in seconds since the epoch,
 * physical records, physical bytes as low and high part of 2e9). */
void cmpflu(CmpControl **slot, int32_t *rc, int32_t *time, int32_t *precords,
            int32_t *pbytes_lo, int32_t *pbytes_hi);

/* Final trailer, last physical record, exit close call, statistics; frees
 * the container and clears the slot (not on a bad handle). */
void cmpcls(CmpControl **slot, int32_t *rc, int32_t *time, int32_t *precords,
            int32_t *pbytes_lo, int32_t *pbytes_hi);

/* Releases the container without writing anything (no block, trailer or
 * record, no exit call): key material wiped, every area freed, the slot
 * cleared. For a caller that gives up on an open container. A bad slot
 * does nothing. */
void cmp_discard(CmpControl **slot);

/* Sets the password (0 to 64 bytes; 29 above; on write an empty password
 * is refused with 29). A second call replaces the key material. */
void cmppwd(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *password);

/* Option 1 value 1: the trailer-check switch. 81 other option, 82 other
 * value. */
void cmpset(CmpControl **slot, int32_t *rc, const int32_t *option, const int32_t *value);

/* InfoCode 351 or 352: the member number. Other codes -1. */
void cmpinfo(CmpControl **slot, int32_t *rc, const int32_t *code, int32_t *value);

/* ---------------------------------------------------------------- */
/* Block envelope checksums, members and section trailers            */
/* (cmpmod_envelope, cmpmod_section)                                 */
/* ---------------------------------------------------------------- */

/* The sampled checksums of the block envelope; control is not read. A
 * length of 0 or below reads no byte. storchen: the sampled CRC-32;
 * crc16_251: CRC-16/X-25 over bytes 0, 251, 502, ... (low 16 bits). */
uint32_t storchen(const CmpControl *control, const uint8_t *bytes, int32_t length);
uint32_t crc16_251(const CmpControl *control, const uint8_t *bytes, int32_t length);

/* Prepares the member header image (member number 0, a fresh time stamp)
 * and the first 16 bytes of the trailer element image in SectionArea, and
 * TrailerLength (48, 52 or 60 by SecurityKind). */
void init_sec(CmpControl *control);
/* area[0] holds 0x0A (the lead nibble, its low nibble) on entry; receives
 * the 7-byte BCD time stamp of the local time: lead, year (4 digits), day
 * of the year (3), hour, minute, second (2 each). */
void tmstamp(uint8_t *area);
/* MemberNumber + 1, stored into the member header image. */
void build_memhdr(CmpControl *control);
/* MemberNumber and c1..c4 into the trailer body. */
void build_sectlr(CmpControl *control);
/* Hands the record interface's totals to the section counters. */
void passcount(CmpControl *control, const int32_t *records, const double *bytes,
               const uint8_t *final_flag);
/* The 4-byte trailer MAC of SecurityKind 1 over the 12-byte Kind1Check
 * area (consumed). direction 1 makes the MAC (rc 0), 0 verifies it (rc 0,
 * or 358 intermediate / 359 final trailer when it differs). */
void fzarktmf(int32_t direction, int32_t *rc, uint8_t *area, uint8_t *mac, int32_t final_flag);
/* Checks the section trailer the element reader has just read: 0 or a
 * TrailerCheckCode (351 member, 352 counter, 354/355 AES TrailerTag,
 * 358/359 kind-1 MAC), 11 for a trailer whose type or length is not the
 * layout of the container's SecurityKind, -1 for a null control. */
int32_t check_sectlr(CmpControl *control);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZARK_CMPMOD_H */
