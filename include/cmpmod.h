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
    uint8_t *SegmentData;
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
};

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
