// zark - record file access: the DTAUS formats, apart from the handle.
//
// A logical DTAUS file is one A record, any number of C records (each with
// 0 to 15 extension parts) and one E record. The disk layout carries every
// field as characters (A and E 128 bytes, C two to six 128-byte sections);
// the tape layout packs the numeric fields (A and E 146 bytes, C 146 + 29n).
// Each of the 16 format codes names a source layout, a target layout and a
// translation; the same code means the same direction on reading and on
// writing.
//
// Everything here works on plain byte buffers and on the handle's DTAUS
// fields passed by address, so that it can be tested without a file; the
// read-ahead and the stream come in through ReadAhead, ByteSource and
// ByteSink.
#ifndef ZARK_FILEIO_FIOMOD_DTAUS_CORE_H
#define ZARK_FILEIO_FIOMOD_DTAUS_CORE_H

#include <cstdint>
#include <span>

#include "fiomod_dtaus.h"

namespace zark::fio::dtaus {

// --- format codes ----------------------------------------------------------

// D: disk, unchanged; DX: disk, translated; T: tape, unchanged; TX: tape,
// translated; DT: disk to tape; TD: tape to disk.
enum class Group : uint8_t { none, d, dx, t, tx, dt, td };

enum class Table : uint8_t { identity, ae, ea_din, ea_pc };

struct Code {
    Group group;
    Table table;
};

// The group and translation of a record-format code; Group::none for every
// code that is not one of the 16 DTAUS codes.
Code code_info(int32_t format);

inline bool is_dtaus(int32_t format) { return code_info(format).group != Group::none; }

constexpr bool disk_source(Group g) { return g == Group::d || g == Group::dx || g == Group::dt; }
constexpr bool disk_target(Group g) { return g == Group::d || g == Group::dx || g == Group::td; }

// --- sizes -------------------------------------------------------------------

enum class Kind : uint8_t { a, c, e };

inline constexpr int32_t kDiskAE = 128;        // disk A and E records
inline constexpr int32_t kTapeAE = 146;        // tape A and E records, tape C constant part
inline constexpr int32_t kPart = 29;           // one extension part
inline constexpr int32_t kSection = 128;       // one disk section
inline constexpr int32_t kMaxParts = 15;
inline constexpr int32_t kMaxDisk = 768;       // disk C record with 15 parts
inline constexpr int32_t kMaxTape = 581;       // tape C record with 15 parts
inline constexpr int32_t kMaxLengthValue = 622;
inline constexpr int32_t kDiskCountOffset = 185;  // extension count, 2 digits
inline constexpr int32_t kTapeCountOffset = 144;  // extension count, 2 digits packed

constexpr int32_t disk_sections(int32_t n) { return n <= 2 ? 2 : 2 + (n - 2 + 3) / 4; }
constexpr int32_t disk_c_bytes(int32_t n) { return kSection * disk_sections(n); }
constexpr int32_t tape_c_bytes(int32_t n) { return kTapeAE + kPart * n; }
constexpr int32_t c_length_value(int32_t n) { return 187 + kPart * n; }

// Offset of extension part k (0-based) in a disk C record: two in section
// 2 behind the constant part, then four to a section.
constexpr int32_t disk_part_offset(int32_t k)
{
    return k < 2 ? 187 + kPart * k : 2 * kSection + ((k - 2) / 4) * kSection + ((k - 2) % 4) * kPart;
}

// The length value of a disk record: the low nibbles of its four length
// digits as a decimal number.
constexpr int32_t length_value(const uint8_t *p)
{
    return (p[0] & 0xF) * 1000 + (p[1] & 0xF) * 100 + (p[2] & 0xF) * 10 + (p[3] & 0xF);
}

// The extension count of a disk C record (offset 185, two digits) and of a
// tape C record (offset 144, two digits packed: 0, d1, d2, F).
constexpr int32_t disk_count(const uint8_t *rec)
{
    return (rec[kDiskCountOffset] & 0xF) * 10 + (rec[kDiskCountOffset + 1] & 0xF);
}
constexpr int32_t tape_count(const uint8_t *rec)
{
    return (rec[kTapeCountOffset] & 0xF) * 10 + (rec[kTapeCountOffset + 1] >> 4);
}

// --- layout tables -------------------------------------------------------------

enum class FieldKind : uint8_t {
    chars,    // len characters, translated
    packed,   // len digits on disk, packed decimal on tape
    nibbles,  // len digits on disk, two a byte without sign on tape
};

struct Field {
    uint16_t disk;  // offset in the disk layout
    uint16_t tape;  // offset in the tape layout
    uint8_t len;    // characters or digits
    FieldKind kind;
};

// The fields both layouts carry, besides the type byte (disk 4, tape 0).
std::span<const Field> fields(Kind kind);

// Bytes of the tape layout only: A 44 (0x00) and 111-144 (blanks), C 23-28
// (0x00) and 29 (0x0F), E 93-145 (blanks). Of the disk layout only: the
// four length digits, C 43 (the 13th customer-number digit) and C 120-127.

// --- translation ----------------------------------------------------------------

// The 256-byte table of a translation: identity, codetabae, codetabea, or
// codetabea with the DIN 66003 umlauts.
const uint8_t *table_bytes(Table t);

// --- conversions ----------------------------------------------------------------

struct Convert {
    const uint8_t *xlate;  // character fields
    uint8_t type;          // type byte of the target record
    uint8_t zone;          // digit zone of a disk target
    uint8_t blank;         // blank of the target
};

// Builds the tape record of a disk record of the given kind (n: extension
// count of a C record) and returns its length. The disk record holds at
// least disk_c_bytes(n) bytes (128 for A and E).
int32_t disk_to_tape(Kind kind, const uint8_t *disk, int32_t n, uint8_t *tape, const Convert &cv);

// Builds the disk record of a tape record; returns its length.
int32_t tape_to_disk(Kind kind, const uint8_t *tape, int32_t n, uint8_t *disk, const Convert &cv);

// Tape to tape through xlate: character fields and the blanks translated,
// packed and fixed bytes copied; from offset 146 on (extension parts) every
// byte translated. len is the record length.
void tape_translate(Kind kind, const uint8_t *src, int32_t len, uint8_t *dst, const uint8_t *xlate);

// --- the handle's DTAUS fields and the record rules ----------------------------

struct Fields {
    uint8_t *state;    // 0 no logical file, 1 inside one, 2 after its E record
    uint8_t *letters;  // [0..2] target letters A C E, [3..5] source letters
    uint8_t *zone;     // digit zone of the target side
    uint8_t *blank;    // blank of the target side; 0 until the first A (DT, TD)
    uint8_t *xlate;    // 256 bytes
    uint8_t *fault = nullptr;  // why a get or put answered 50 (FIO_FAULT_*)
};

// The set-up at open (state left as it is).
void setup(int32_t format, const Fields &f);

// The record kind of a type byte, checked against the order and letters.
// Returns 0 or 50.
int32_t check_order(Group g, uint8_t state, const uint8_t *letters, uint8_t type, Kind *kind);

constexpr uint8_t state_after(Kind k) { return k == Kind::e ? 2 : 1; }

// The character set taken from an A record (source record src).
void take_charset(int32_t format, const Fields &f, const uint8_t *src, uint8_t type);

// Bytes of a source record that must be present to know its length:
// disk 5 (length digits and type), DT C 187 (its extension count), tape
// 1, tape C 146.
int32_t header_bytes(Group g, Kind k);

// Length rules for a source record on reading, given header_bytes(g, k)
// bytes of it: sets the extension count and the source length. 0 or 50.
int32_t read_length(Group g, Kind k, const uint8_t *src, int32_t *n, int32_t *srclen);

// Length rules for a caller's record of reclen bytes on writing: sets the
// extension count. 0 or 50.
int32_t write_length(Group g, Kind k, const uint8_t *rec, int32_t reclen, int32_t *n);

// Length of the target record.
int32_t target_length(Group g, Kind k, int32_t n);

// 50 when a handle of a DTAUS format is closed before the E record of its
// last logical file, else 0.
int32_t close_check(int32_t format, uint8_t state);

// --- reading and writing over an abstract stream -------------------------------

// The handle's read-ahead: pending bytes at cursor, inside base[0..cap).
struct ReadAhead {
    uint8_t *base;
    int32_t cap;
    uint8_t *&cursor;
    int32_t &pending;
};

// Reads up to *n bytes at dst with the layer's read routine: 0 all read,
// 1 fewer (*n set), 2 nothing (*n = 0; a lone 0x1A byte counts as
// nothing), or a system error code.
struct ByteSource {
    void *ctx;
    int32_t (*read)(void *ctx, uint8_t *dst, int32_t *n);
};

// Writes n bytes; 0 or a system error code.
struct ByteSink {
    void *ctx;
    int32_t (*write)(void *ctx, const uint8_t *src, int32_t n);
};

// The target record of a source record of kind k (n: extension count of
// a C record) of group g, built in dst: translated, converted, or (D and
// T) copied. Returns its length.
int32_t convert(Group g, Kind k, int32_t n, const uint8_t *src, int32_t srclen, uint8_t *dst, const Convert &cv);

// Reads the next source record and delivers its target record into out
// (capacity bufsize; a longer target is built in work, kMaxDisk bytes, and
// cut). Returns the return code; *reclen the delivered length. A code that
// converts (echo given: the state of a writer of inverse_code(format), set
// up like f) delivers only a record that the inverse code writes back as
// it was read: the check of put_record, the other way round (50 with
// nothing consumed and no state changed).
int32_t get_record(int32_t format, const Fields &f, ReadAhead &ra, const ByteSource &src, uint8_t *out,
                   int32_t bufsize, int32_t *reclen, uint8_t *work, const Fields *echo = nullptr);

// The code that reads back what format writes (swap dt and td, ae with
// ea1, ea0 and ea1 with ae); 0 for dtaus_d, dtaus_t and any other code.
int32_t inverse_code(int32_t format);

// Checks the caller's record and writes its target record (DT and TD set
// *reclen to the length written); rec is never written. work holds
// kMaxDisk bytes. A code that converts (echo given: the state of a reader
// of inverse_code(format), set up like f) first reads its target record
// back with that reader: a record that does not come back as the one put,
// every byte the conversion carries exactly where it was, is refused (50)
// with nothing written. Characters (the type letter among them, for a code
// that translates) come back as the two tables give them; a disk C
// record's 13th customer-number digit and the empty slots of its last
// section from the third on do not come back. Nothing of f or echo changes
// for a record refused.
int32_t put_record(int32_t format, const Fields &f, const uint8_t *rec, int32_t *reclen, uint8_t *work,
                   const ByteSink &sink, const Fields *echo = nullptr);

}  // namespace zark::fio::dtaus

#endif
