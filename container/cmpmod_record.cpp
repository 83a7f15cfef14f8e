// zark - container physical records: framing, checks, the container-level
// exits and the printable piece boundary (recout8, recout7, recin8,
// recin7, newrec).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/zk_boundary.h"
#include "container/cmpmod_internal.h"
#include "container/cmpmod_section.h"
#include "fileio/fiomod_user.h"
#include "fiomod.h"

namespace zark::cmp {

namespace {

constexpr uint8_t kAsciiMarkers[3] = {0x66, 0x62, 0x74};
constexpr uint8_t kEbcdicMarkers[3] = {0x86, 0x82, 0xA3};

// The answer of a write of a physical record: 0, or 4 (padded by the file
// access), the record is written. A record the file access did not write
// whole (1: cut, by the file's format or by a user I/O module) leaves a
// ZARKFILE that cannot be read back: 11, as a record read cut is. A user
// I/O module's answer that no put of a ZARKFILE gives (the end of the
// input, a warning of a read, a text write to standard output) reaches
// here as 1 too (zark::fio::module_answer). Every failure is the
// ZARKFILE's, with its class, whatever the file access answered (a
// module's 50 or 51 too).
int32_t whole_record(int32_t rc)
{
    if (rc == 0 || rc == FIO_RC_PADDED) return rc;
    return with_class(rc == FIO_RC_TRUNCATED ? int32_t{ZK_CMP_RC_DAMAGED} : rc);
}

// A record the exit inserted in front of the record that holds the
// counters of a section trailer is counted in them too (c3 the bytes, c4
// the records), as the reader counts it. Their 16 bytes lie in the framed
// record (which gets its new checksum) from TrailerOffset on, as far as it
// holds them, and the rest in the trailer image, still to be copied into
// the next record; while the framed record comes before the one that
// holds them, all lie in the image.
void count_in_trailer(CmpControl *c, int32_t len, int32_t framed_length)
{
    const int32_t framed = c->PhysicalRecords - 1; // the number the framed record had
    if (c->TrailerRecord == 0 || c->TrailerRecord < framed || !binary(c)) return;
    uint8_t *image = c->SectionArea + kTrailerBodyOffset + 29;
    int32_t in_record = 0;
    if (c->TrailerRecord == framed) in_record = std::clamp(c->RecordLength - 2 - c->TrailerOffset, 0, 16);
    uint8_t *at[16];
    for (int32_t i = 0; i < 16; ++i) at[i] = i < in_record ? c->RecordStart + c->TrailerOffset + i : image + i;
    const uint64_t add[2] = {static_cast<uint64_t>(len), 1};
    for (int k = 0; k < 2; ++k) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | *at[8 * k + i];
        v += add[k];
        for (int i = 7; i >= 0; --i, v >>= 8) *at[8 * k + i] = static_cast<uint8_t>(v);
    }
    ++c->TrailerRecord;
    if (in_record > 0) {
        const int32_t n = framed_length;
        uint16_t sum = 0;
        checksum(c->RecordStart, &n, &sum);
        put_be16(c->RecordStart + n - 2, sum);
    }
}

// The physical record written by recout8/recout7 after framing: shown to
// the write exit (which may drop it, insert records before it or stop
// the writing). *write tells whether it is to be written; a nonzero
// result ends the record write at once.
int32_t show_to_write_exit(CmpControl *c, bool *write)
{
    uint8_t *const cursor = c->Cursor;
    const int32_t saved = c->ExitLength;
    for (;;) {
        c->Cursor = c->RecordStart;
        c->ExitLength = saved;
        const int32_t answer = call_exit(c, c->WriteExit, &c->WriteExitFunction, c->WriteExitWork);
        if (answer == ZK_EXIT_RECORD) { // drop it
            *write = false;
            c->ExitLength = saved;
            return 0;
        }
        if (answer == 8) { // write the exit's record first, then ask again
            uint8_t *rec = c->Cursor;
            const int32_t len = c->ExitLength;
            if (!exit_record_ok(c, c->WriteExitWork)) {
                c->Cursor = cursor;
                c->ExitLength = saved;
                return ZK_CMP_RC_EXIT;
            }
            const int32_t rc = put_raw(c, rec, len);
            if (rc != 0) {
                c->Cursor = cursor;
                c->ExitLength = saved;
                return rc;
            }
            // Counted as the reader counts it.
            ++c->PhysicalRecords;
            c->PhysicalBytes += len;
            count_in_trailer(c, len, saved);
            continue;
        }
        if (answer == 12 || answer == 16) { // stop: nothing written
            c->Cursor = cursor;
            c->ExitLength = saved;
            return answer == 12 ? int32_t{ZK_RC_EOF} : int32_t{ZK_CMP_RC_EXIT};
        }
        c->ExitLength = saved;
        return 0;
    }
}

// Writes the framed record (when the exit kept it) and starts the next.
int32_t finish_record_write(CmpControl *c, bool write)
{
    int32_t rc = 0;
    if (write) {
        int32_t len = c->ExitLength;
        fioput(&c->FileHandle, &rc, &len, c->RecordStart);
        rc = whole_record(rc);
    }
    if (c->TrailerRecord != 0 && c->TrailerRecord <= c->PhysicalRecords) c->TrailerRecord = 0;
    c->Cursor = c->PayloadStart;
    c->Remaining = c->PayloadCapacity;
    c->ExitLength = c->RecordLength;
    return rc;
}

// The mark byte of a binary record whose first element begins at byte 4.
void take_mark(CmpControl *c, int32_t len)
{
    uint8_t *r = c->RecordBuffer;
    c->RecordMark = 0;
    if (len >= 5 && (be16(r + 2) & 0x7FFF) == 4 && (r[4] == 1 || r[4] == 2)) {
        c->RecordMark = r[4];
        r[4] = 0;
    }
}

// One record (the held one first), shown to the read exit.
int32_t fetch_one(CmpControl *c, int32_t *len, bool marks)
{
    for (;;) {
        int32_t rc = 0;
        if (c->HeldLength != 0) {
            *len = c->HeldLength;
            std::memcpy(c->RecordBuffer, c->HeldRecord, static_cast<std::size_t>(*len));
            c->HeldLength = 0;
        } else {
            *len = 0;
            fioget(&c->FileHandle, &rc, len, c->RecordBuffer, &c->BufferSize);
            if (rc != 0) {
                if (rc == ZK_RC_TRUNCATED) return ZK_CMP_RC_DAMAGED;
                return mark_file_code(rc, 12);
            }
            *len = std::clamp(*len, 0, c->BufferSize);
        }
        if (marks) take_mark(c, *len);
        if (c->ReadExit == nullptr) return 0;

        c->RecordStart = c->RecordBuffer;
        c->Cursor = c->RecordStart;
        c->ExitLength = *len;
        const int32_t answer = call_exit(c, c->ReadExit, &c->ReadExitFunction, c->ReadExitWork);
        if (answer == 0) return 0;
        if (answer == ZK_EXIT_RECORD) continue; // skipped
        if (answer == 12) return ZK_CMP_RC_DAMAGED;
        if (answer != 8) return ZK_CMP_RC_EXIT;

        // Deliver the exit's record first; keep the current one (with its
        // mark byte back in place) for the next call.
        const uint8_t *rec = c->Cursor;
        const int32_t n = c->ExitLength;
        if (!exit_record_ok(c, c->ReadExitWork) || n > c->BufferSize) return ZK_CMP_RC_EXIT;
        if (c->HeldRecord == nullptr) {
            c->HeldRecord = static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(c->BufferSize)));
            if (c->HeldRecord == nullptr) return ZK_RC_FAIL;
        }
        if (marks && c->RecordMark != 0) c->RecordBuffer[4] = static_cast<uint8_t>(c->RecordMark);
        std::memcpy(c->HeldRecord, c->RecordBuffer, static_cast<std::size_t>(*len));
        c->HeldLength = *len;
        std::memmove(c->RecordBuffer, rec, static_cast<std::size_t>(n));
        *len = n;
        if (marks) take_mark(c, n);
        return 0;
    }
}

// The next physical record into RecordBuffer (the held one first), shown
// to the read exit. *len receives its length; RecordStart and Cursor are
// left at its start, Remaining 0.
int32_t fetch_record(CmpControl *c, int32_t *len, bool marks)
{
    c->Remaining = 0;
    const int32_t rc = fetch_one(c, len, marks);
    c->RecordStart = c->RecordBuffer;
    c->Cursor = c->RecordBuffer;
    return rc;
}


} // namespace

void set_letters(CmpControl *c, int32_t charset)
{
    const uint8_t base = base_of(charset);
    c->LetterBase = base;
    for (int v = 0; v < 16; ++v) c->LetterTable[v] = letter_of(v, base);
    for (int i = 0; i < static_cast<int>(sizeof c->LetterValue); ++i) {
        const int d = letter_digit(static_cast<uint8_t>(base + i), base);
        c->LetterValue[i] = static_cast<uint8_t>(d < 0 ? 0 : d);
    }
    c->Blank = charset == 1 ? 0x20 : 0x40;
    std::memcpy(c->MarkerLetters, charset == 1 ? kAsciiMarkers : kEbcdicMarkers, 3);
}

int32_t letters_value(const uint8_t *p, int n, uint8_t base)
{
    int32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int d = letter_digit(p[i], base);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

void put_letters(uint8_t *p, int n, uint32_t v, uint8_t base)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = letter_of(static_cast<int>(v & 15), base);
        v >>= 4;
    }
}

int32_t call_exit(CmpControl *c, UserExit exit, int32_t *function, uint8_t *work)
{
    c->ExitAnswer = 0;
    c->ExitArguments.count = 5;
    c->ExitArguments.function = function;
    c->ExitArguments.answer = &c->ExitAnswer;
    c->ExitArguments.record = &c->Cursor;
    c->ExitArguments.length = &c->ExitLength;
    c->ExitArguments.work = work;
    exit(function, &c->ExitAnswer, &c->Cursor, &c->ExitLength, work);
    return c->ExitAnswer;
}

bool exit_record_ok(const CmpControl *c, const uint8_t *work)
{
    const uint8_t *rec = c->Cursor;
    const int32_t len = c->ExitLength;
    if (rec == nullptr || len < 0) return false;
    const auto size = static_cast<std::size_t>(std::max(c->BufferSize, 0));
    const std::size_t buffer = c->RecordBuffer == c->SmallRecordArea ? std::min(size, sizeof c->SmallRecordArea) : size;
    return zark::fio::ends_inside(rec, len, c->RecordBuffer, buffer) &&
           zark::fio::ends_inside(rec, len, work, ZK_EXIT_WORK_BYTES);
}

int32_t put_raw(CmpControl *c, uint8_t *p, int32_t n)
{
    int32_t rc = 0;
    int32_t len = n;
    fioput(&c->FileHandle, &rc, &len, p);
    return rc == ZK_RC_PADDED ? 0 : whole_record(rc);
}

int32_t record_out8(CmpControl *c)
{
    if (c->FixedLength == 0) c->ExitLength -= c->Remaining;
    uint8_t *r = c->RecordStart;
    const int32_t len = c->ExitLength;
    put_be16(r, static_cast<uint32_t>(len - 2));
    put_be16(r + 2, static_cast<uint32_t>(c->FirstElementWord));
    uint16_t sum = 0;
    checksum(r, &len, &sum);
    put_be16(r + len - 2, sum);
    ++c->PhysicalRecords;
    c->PhysicalBytes += len;

    bool write = true;
    if (c->WriteExit != nullptr) {
        const int32_t rc = show_to_write_exit(c, &write);
        if (rc != 0) return rc;
    }
    if (c->FirstRecordMark != 0) {
        // Only a record whose first element begins at byte 4 can carry the
        // mark; the checksum above covers the 0x00 there.
        if (c->ContainerMethod > ZK_METHOD_VR8 && c->SectionState != 3 && c->FirstElementWord == 0x8004) {
            r[4] = static_cast<uint8_t>(c->FirstRecordMark);
        }
        c->FirstRecordMark = 0;
    }
    const int32_t rc = finish_record_write(c, write);
    c->FirstElementWord = 0x8000;
    return rc;
}

int32_t record_out7(CmpControl *c)
{
    if (c->FixedLength == 0) c->ExitLength -= c->Remaining;
    uint8_t *r = c->RecordStart;
    const int32_t len = c->ExitLength;
    if (c->FirstElementWord != len) {
        put_letters(r, 3, static_cast<uint32_t>(len - 4), static_cast<uint8_t>(c->LetterBase));
        r[len - 1] = r[2];
        c->FirstElementWord = len;
    }
    ++c->PhysicalRecords;
    c->PhysicalBytes += len;

    bool write = true;
    if (c->WriteExit != nullptr) {
        const int32_t rc = show_to_write_exit(c, &write);
        if (rc != 0) return rc;
    }
    return finish_record_write(c, write);
}

int32_t record_in8(CmpControl *c)
{
    int32_t len = 0;
    const int32_t rc = fetch_record(c, &len, true);
    if (rc != 0) return rc;
    uint8_t *r = c->RecordBuffer;
    if (len < 4) return ZK_CMP_RC_CHECKSUM;
    len = std::min(len, static_cast<int32_t>(be16(r)) + 2);
    ++c->PhysicalRecords;
    c->PhysicalBytes += len;
    if (len < 4) return ZK_CMP_RC_CHECKSUM;
    if ((r[2] & 0x80) != 0) {
        if (len < 6) return ZK_CMP_RC_CHECKSUM;
        uint16_t sum = 0;
        checksum(r, &len, &sum);
        if (sum != be16(r + len - 2)) return ZK_CMP_RC_CHECKSUM;
        len -= 2;
    }
    c->Cursor = r + 4;
    c->Remaining = len - 4;
    return 0;
}

int32_t record_in7(CmpControl *c)
{
    int32_t len = 0;
    const int32_t rc = fetch_record(c, &len, false);
    if (rc != 0) return rc;
    uint8_t *r = c->RecordBuffer;
    if (len < 4) return ZK_CMP_RC_CHECK_LETTER;
    const uint8_t base = (r[0] >= 0x41 && r[0] <= 0x50) ? kAsciiBase : kEbcdicBase;
    if (base != c->LetterBase) set_letters(c, base == kAsciiBase ? 1 : 0);
    const int32_t l = letters_value(r, 3, base);
    if (l < 0) return ZK_CMP_RC_CHECK_LETTER;
    const int32_t payload = l < len - 3 ? l : len - 4;
    ++c->PhysicalRecords;
    c->PhysicalBytes += payload + 4;
    c->Cursor = r + 3;
    c->Remaining = payload;
    if (r[3 + payload] != r[2]) return ZK_CMP_RC_CHECK_LETTER;
    return 0;
}

} // namespace zark::cmp

using namespace zark::cmp;

static int32_t recout8_body(CmpControl **slot)
{
    CmpControl *c = control(slot);
    return c == nullptr ? ZK_RC_FAIL : record_out8(c);
}

extern "C" int32_t recout8(CmpControl **slot)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return recout8_body(slot); });
}

static int32_t recout7_body(CmpControl **slot)
{
    CmpControl *c = control(slot);
    return c == nullptr ? ZK_RC_FAIL : record_out7(c);
}

extern "C" int32_t recout7(CmpControl **slot)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return recout7_body(slot); });
}

static int32_t recin8_body(CmpControl **slot)
{
    CmpControl *c = control(slot);
    return c == nullptr ? ZK_RC_FAIL : record_in8(c);
}

extern "C" int32_t recin8(CmpControl **slot)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return recin8_body(slot); });
}

static int32_t recin7_body(CmpControl **slot)
{
    CmpControl *c = control(slot);
    return c == nullptr ? ZK_RC_FAIL : record_in7(c);
}

extern "C" int32_t recin7(CmpControl **slot)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return recin7_body(slot); });
}

static int32_t newrec_body(CmpControl **slot, int32_t *left, int32_t *piece)
{
    CmpControl *c = control(slot);
    if (c == nullptr) return ZK_RC_FAIL;
    const uint8_t end[2] = {c->Blank, c->CheckLetter};
    int32_t rc = put_bytes(c, end);
    if (rc != 0) return rc;
    const int32_t rest = std::max(*left, 0);
    int32_t code = rest;
    if (rest > kPieceMax) {
        code = kPieceContinued;
        *piece = kPieceMax;
        *left = rest - kPieceMax;
    } else {
        *piece = rest;
        *left = 0;
    }
    uint8_t letters[3];
    put_letters(letters, 3, static_cast<uint32_t>(code), static_cast<uint8_t>(c->LetterBase));
    c->CheckLetter = letters[2];
    return put_bytes(c, letters);
}

extern "C" int32_t newrec(CmpControl **slot, int32_t *left, int32_t *piece)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return newrec_body(slot, left, piece); });
}
