// zark - the container's internal helpers (module cmpmod): handle check,
// code marking, the printable alphabet, and the byte streams that the
// element and block writers and readers run over the physical records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cmpmod.h"

namespace zark::cmp {

// ------------------------------------------------------------------
// Handle and codes
// ------------------------------------------------------------------

// The control block behind a slot, or nullptr for an empty slot or a
// block that does not point to itself.
inline CmpControl *control(CmpControl **slot)
{
    if (slot == nullptr || *slot == nullptr || (*slot)->Self != *slot) return nullptr;
    return *slot;
}

constexpr uint32_t kClassZarkfile = 0xF0000000u;

// Adds the ZARKFILE class to a code that carries no class yet.
inline int32_t with_class(int32_t rc)
{
    const auto u = static_cast<uint32_t>(rc);
    if (rc == 0 || (u & kClassZarkfile) != 0) return rc;
    return static_cast<int32_t>(u | kClassZarkfile);
}

// A system error number of the file access (bits 24-27 all set, no class).
inline bool is_system(int32_t rc)
{
    return (static_cast<uint32_t>(rc) & 0xFF000000u) == 0x0F000000u;
}

// The marking of file access codes that leave a record write or read:
// codes lo..39 and system errors get the ZARKFILE class.
inline int32_t mark_file_code(int32_t rc, int32_t lo)
{
    if ((rc >= lo && rc <= 39) || is_system(rc)) return with_class(rc);
    return rc;
}

inline bool binary(const CmpControl *c) { return c->ContainerMethod != ZK_METHOD_CX7; }

// ------------------------------------------------------------------
// Big-endian fields
// ------------------------------------------------------------------
inline uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// ------------------------------------------------------------------
// The printable alphabet
// ------------------------------------------------------------------
constexpr uint8_t kAsciiBase = 0x41;
constexpr uint8_t kEbcdicBase = 0xC1;
constexpr int32_t kPieceContinued = 4091; // length code of a continued piece
constexpr int32_t kPieceMax = 4090;       // content bytes of a continued piece
constexpr int32_t kPrintableSegmentMax = 2520;
constexpr int32_t kHeaderElementMax = 32767; // content bytes (letters) of a header element
constexpr int32_t kUserLengthLetters = 4;    // the printable user header's length

// Value 0..15 of a letter of the alphabet starting at base, -1 for any
// other byte.
constexpr int letter_digit(uint8_t b, uint8_t base)
{
    if (base == kAsciiBase) return (b >= 0x41 && b <= 0x50) ? b - 0x41 : -1;
    if (b >= 0xC1 && b <= 0xC9) return b - 0xC1;
    if (b >= 0xD1 && b <= 0xD7) return b - 0xD1 + 9;
    return -1;
}

constexpr uint8_t letter_of(int v, uint8_t base)
{
    if (base == kAsciiBase) return static_cast<uint8_t>(0x41 + v);
    return static_cast<uint8_t>(v <= 8 ? 0xC1 + v : 0xD1 + v - 9);
}

constexpr uint8_t base_of(int32_t charset) { return charset == 1 ? kAsciiBase : kEbcdicBase; }

// The header element built, with a segment header of n bytes, fits the one
// piece in which a header element is written at once (always in the binary
// encoding; at most 4090 letters in the printable one).
inline bool fits_at_once(const CmpControl *c, int32_t n)
{
    return binary(c) || int64_t{c->HeaderLength} + 2 * int64_t{n} <= kPieceMax;
}

// A header element can hold the file header built and a segment header of
// n bytes: binary, 32767 bytes; printable, 32767 letters with the length
// letters of a user header still behind them (an empty one, as zrkpuh
// writes it).
inline bool element_holds(const CmpControl *c, int32_t n)
{
    if (n < 0) return false;
    if (binary(c)) return int64_t{c->HeaderLength} + n <= kHeaderElementMax;
    return int64_t{c->HeaderLength} + 2 * int64_t{n} + kUserLengthLetters <= kHeaderElementMax;
}

// Sets LetterTable, LetterValue, LetterBase, Blank and MarkerLetters for
// the character set (1 ASCII, else EBCDIC).
void set_letters(CmpControl *c, int32_t charset);

// Value of a letter in the container's current alphabet, -1 for a byte
// that is none of the sixteen letters.
inline int letter_value(const CmpControl *c, uint8_t b)
{
    return letter_digit(b, static_cast<uint8_t>(c->LetterBase));
}

// Value of n letters (most significant first), -1 when one is no letter.
int32_t letters_value(const uint8_t *p, int n, uint8_t base);

// Writes v as n letters (most significant nibble first).
void put_letters(uint8_t *p, int n, uint32_t v, uint8_t base);

enum Marker { kMarkerFile = 0, kMarkerBlock = 1, kMarkerTrailer = 2 };

// ------------------------------------------------------------------
// Physical records (cmpmod_record.cpp)
// ------------------------------------------------------------------
int32_t record_out8(CmpControl *c);
int32_t record_out7(CmpControl *c);
int32_t record_in8(CmpControl *c);
int32_t record_in7(CmpControl *c);

// Writes the current record in the container's encoding.
inline int32_t write_record(CmpControl *c) { return binary(c) ? record_out8(c) : record_out7(c); }
inline int32_t read_record(CmpControl *c) { return binary(c) ? record_in8(c) : record_in7(c); }

// A record write code that lets the writer go on (0, or 4 a padded record).
inline bool write_ok(int32_t rc) { return rc == 0 || rc == ZK_RC_PADDED; }

// The exit call with the five cells of ExitArguments; returns the answer.
int32_t call_exit(CmpControl *c, UserExit exit, int32_t *function, uint8_t *work);

// The record an exit left in the record and length cells: an address, a
// length of 0 or more, and when it begins in the record buffer or in the
// exit's work area, its end inside that too.
bool exit_record_ok(const CmpControl *c, const uint8_t *work);

// fioput of n bytes at p; a padded record (4) counts as 0, any failure is
// the ZARKFILE's, with its class (a record not written whole: 11).
int32_t put_raw(CmpControl *c, uint8_t *p, int32_t n);

// ------------------------------------------------------------------
// Byte streams over the physical records (cmpmod_stream.cpp)
// ------------------------------------------------------------------

// Records the start of an element in the current binary record.
void begin_element(CmpControl *c);

// Writes bytes at Cursor; a record that becomes full is written at once.
// Returns the first record write code other than 0 and 4.
int32_t put_bytes(CmpControl *c, std::span<const uint8_t> bytes);
int32_t put_byte(CmpControl *c, uint8_t b);
// Writes n copies of b.
int32_t put_fill(CmpControl *c, uint8_t b, int32_t n);
// A byte as two letters, high nibble first.
int32_t put_letter_pair(CmpControl *c, uint8_t b);
// Several bytes as letter pairs.
int32_t put_letter_pairs(CmpControl *c, std::span<const uint8_t> bytes);

// Fills the rest of the current record (0x00 or Blank) when asked and
// writes it; 4 counts as 0.
int32_t pad_and_write(CmpControl *c, bool pad);

// The current record holds payload: fills it (0x00 or Blank) and writes it.
int32_t flush_partial(CmpControl *c);

// Writes a physical record whose payload is partly used: with
// FixedLength 1 the rest is filled first. Nothing happens for an empty
// record. 4 counts as 0.
int32_t close_record(CmpControl *c);

// Reading: takes n bytes across records into dst (nullptr: skips them).
// The record reader's codes pass as they are (2 at the end of the file).
int32_t take_bytes(CmpControl *c, uint8_t *dst, int64_t n);
// Makes Remaining nonzero (reads records as needed).
int32_t ensure_byte(CmpControl *c);
// Takes one byte.
int32_t take_byte(CmpControl *c, uint8_t *b);

// Inside an element: the end of the file and an overlong record become 13.
inline int32_t inside_element(int32_t rc)
{
    return (rc == ZK_RC_EOF || rc == ZK_CMP_RC_DAMAGED) ? ZK_CMP_RC_EOF_IN_ELEMENT : rc;
}

// Where a block holds data: a block header that says the block holds no
// record is none a writer writes (its empty block has neither), 73, as
// the record reader refuses it. Whether another count matches the records
// shows only when the block is decoded.
inline int32_t count_refused(int32_t count)
{
    return count == 0 ? ZK_CMP_RC_RECORD_COUNT : 0;
}

// Passes over the data of the block whose header was read last (nothing
// when none is pending): a mode-3 envelope is checked and its place in
// the block order followed as cmpget does (read_envelope, in PassArea),
// without decoding the block.
int32_t skip_block_data(CmpControl *c);

// The data of a block read or passed over passed its checks: without
// sections the reader may stand behind a member's last block
// (BehindMember); with sections only the member's trailer says so.
inline void block_taken(CmpControl *c)
{
    if (c->SectionState == 0) c->BehindMember = 1;
}

// Reads the envelope of the mode-3 block whose header (byte 1 byte1,
// count records) was read last into the area at block (26 writable bytes
// in front, the adc compressed-block area behind), checks it and follows
// the block order (counter and chain); *blocklen = D. A block PassedOver
// is not deciphered, and an enciphered one whose key material is missing
// is checked as far as no key is needed (pass_envelope). A refused block
// leaves the order fields and the cipher state it moves as they were; a
// record marked 2 inside the block relaxes nothing. A count of 0 with data
// is refused (count_refused), after the envelope and the order checks.
// The end of the file before the envelope: 0 for a block of no records,
// else 11. The record read ahead behind a whole block that fails is kept
// in AheadFailure, for the next element's read.
enum class Envelope : uint8_t { Opened, PassedOver };
int32_t read_envelope(CmpControl *c, uint8_t *block, uint8_t byte1, int32_t count, int32_t *blocklen,
                      Envelope use);

// ------------------------------------------------------------------
// Header element (cmpmod_header.cpp)
// ------------------------------------------------------------------

// Writes the header element of the file header built and a segment header
// of n bytes (kept as with cmppsh) now, as cmppsh with defer 0 does, but a
// printable element above one piece is written in pieces (as cmppuh writes
// them). 56 before anything changes when no element holds it.
int32_t put_header_now(CmpControl *c, int32_t n, const uint8_t *data);

// ------------------------------------------------------------------
// Elements (cmpmod_element.cpp)
// ------------------------------------------------------------------

// The six outputs of cmp_gethdr.
struct ElementInfo {
    int32_t kind = 0;
    int32_t mode = 0;
    int32_t charset = 0;
    int32_t level = 0;
    int32_t bufsize = 0;
    int32_t enciphered = 0;
};

// Reads the next element that is not skipped (cmp_gethdr); the outputs
// are filled on every return.
int32_t read_element(CmpControl *c, ElementInfo *out);

// ------------------------------------------------------------------
// Resources (cmpmod_open.cpp)
// ------------------------------------------------------------------

// Frees what the control block owns (record buffer, header area, held
// record, exit work areas, password table, after wiping the key
// material) and the block itself.
void release(CmpControl *c);

// Frees a header area allocated for a long header element.
void drop_header_area(CmpControl *c);

// The host hash: CRC-32 over the zero-filled system name record.
uint32_t host_hash();

} // namespace zark::cmp
