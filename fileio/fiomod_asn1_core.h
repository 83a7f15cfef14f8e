// zark - record file access: the ASN.1 formats, apart from the handle.
//
// The readers cut a stream of BER elements into records at element
// boundaries, looking only at identifier and length octets:
// - asn1 (208): one element a record; a primitive element longer than the
//   record size is cut into pieces, a constructed one is opened (its header
//   octets are one record, its inner elements the next ones);
// - asn1_blk (216): the same, on blocks of the block size padded at their
//   end with the pad character;
// - asn1_stream (224): every element up to a delimiter byte is one record.
// All lengths and remainders are 64-bit; a file is read raw (a last 0x1A
// byte is data).
#ifndef ZARK_FILEIO_FIOMOD_ASN1_CORE_H
#define ZARK_FILEIO_FIOMOD_ASN1_CORE_H

#include <cstdint>
#include <limits>

#include "fiomod.h"

namespace zark::fio::asn1 {

// The identifier and length octets of one element.
struct Header {
    int64_t octets = 0;         // identifier and length octets
    int64_t length = 0;         // contents octets; 0 for the indefinite form
    bool constructed = false;   // bit 6 of the first identifier octet
    bool indefinite = false;    // first length octet 0x80
    bool end_of_contents = false;  // the two octets 00 00
};

// Reads up to n raw bytes at dst; returns 0 and the count in *got (0 at
// the end of the file), or a system error code.
struct RawSource {
    void *ctx;
    int32_t (*read)(void *ctx, uint8_t *dst, int32_t n, int32_t *got);
};

// Writes n bytes; 0 or a system error code.
struct RawSink {
    void *ctx;
    int32_t (*write)(void *ctx, const uint8_t *src, int32_t n);
};

// The bytes a reader takes elements from: the read-ahead (pending bytes at
// cursor inside base[0..cap)), refilled from the source in steps of 512
// bytes; or, for a block, the bytes in front of its stripped pad
// characters followed by the stripped ones (stripped), which an element
// may take back but which are never refilled.
class Input {
public:
    Input(uint8_t *base, int32_t cap, uint8_t *&cursor, int32_t &pending, int32_t &stripped,
          RawSource src, bool block)
        : base_(base), cap_(cap), cursor_(cursor), pending_(pending), stripped_(stripped), src_(src),
          block_(block)
    {
    }

    // The next byte without taking it: 0, 2 at the end, or a system error.
    int32_t peek(uint8_t *b);
    // Takes the next byte.
    int32_t next(uint8_t *b);
    // Takes n bytes into dst (dst null: skips them). 0, 2 when the bytes
    // end first, or a system error.
    int32_t copy(uint8_t *dst, int64_t n);

    // rc of a read inside an element: the end of the bytes there (2) is
    // 50, the element cut short by the end of the file or, in a block,
    // running past the block's end.
    int32_t inside(int32_t rc);
    // rc for a refusal whose cause (FIO_FAULT_*) the reader tells.
    int32_t refuse(int32_t rc, uint8_t cause)
    {
        fault_ = cause;
        return rc;
    }
    // Why the last refusal (FIO_FAULT_NONE when none).
    uint8_t fault() const { return fault_; }
    // A block's bytes not yet taken, its stripped pad characters among
    // them; -1 for a stream, which refills.
    int64_t block_left() const { return block_ ? static_cast<int64_t>(pending_) + stripped_ : -1; }

private:
    int32_t ensure();  // at least one byte at the cursor, else 2 or error

    uint8_t *base_;
    int32_t cap_;
    uint8_t *&cursor_;
    int32_t &pending_;
    int32_t &stripped_;
    RawSource src_;
    bool block_;
    uint8_t fault_ = FIO_FAULT_NONE;
};

// Decodes the identifier octets (high tag numbers: continuation octets
// while bit 8 is set) and the length octets (short, long, indefinite) of
// one element, taking them one by one: take(uint8_t &b) answers 0 or the
// code to give back. A long-form length beyond 63 bits answers too_long.
// The readers and the writers' walk see one header alike.
template <typename Take>
int32_t decode_header(Take &&take, int32_t too_long, Header *h)
{
    *h = Header{};
    int64_t count = 0;
    uint8_t b = 0;
    const auto next = [&]() -> int32_t {
        const int32_t rc = take(b);
        if (rc == 0) ++count;
        return rc;
    };
    int32_t rc = next();
    if (rc != 0) return rc;
    const uint8_t first = b;
    h->constructed = (first & 0x20) != 0;
    if ((first & 0x1F) == 0x1F) {
        do {
            if ((rc = next()) != 0) return rc;
        } while ((b & 0x80) != 0);
    }
    if ((rc = next()) != 0) return rc;
    const uint8_t len0 = b;
    if (len0 < 0x80) {
        h->length = len0;
    } else if (len0 == 0x80) {
        h->indefinite = true;
    } else {
        int64_t value = 0;
        for (int m = len0 & 0x7F; m > 0; --m) {
            if ((rc = next()) != 0) return rc;
            if (value > (std::numeric_limits<int64_t>::max() >> 8)) return too_long;
            value = value << 8 | b;
        }
        h->length = value;
    }
    h->octets = count;
    h->end_of_contents = count == 2 && first == 0x00 && len0 == 0x00;
    return 0;
}

// Reads the header of the element at the input (decode_header), storing
// its octets at out while fewer than room are stored. strict: header
// octets beyond room answer 51. A long-form length beyond 63 bits answers
// 51; the end of the input inside the header 50. The input tells why.
int32_t read_header(Input &in, uint8_t *out, int64_t room, bool strict, Header *h);

// The reading state of an asn1 or asn1_blk handle.
struct State {
    int64_t owed = 0;   // bytes the outermost opened element still owes
    int64_t cut = 0;    // bytes of a cut primitive element still to come
    int64_t depth = 0;  // indefinite-length elements opened and not ended
};

// The record size in use: a stored size of 0 or less becomes bufsize
// (and is kept); a size above bufsize is limited to bufsize.
int64_t record_size(int32_t *recsize, int32_t bufsize);

// One record of asn1: an element, the header octets of an opened element,
// or a piece of a cut one. rs is the record size. The indefinite-length
// elements opened are counted, so that the end of the file inside one is
// an error. The record is delivered only where walk_record takes it
// after the records before (walk), the one rule its writer keeps, so that
// what is read is written back and reads back the same; else 50 with the
// walk's cause.
int32_t get_element(Input &in, State &st, BerWalk &walk, int64_t rs, uint8_t *out, int32_t *reclen);

// One record of asn1_blk: reads the next block into base when the current
// one is used up (pending 0), strips its pad characters (never the first
// byte), then as get_element on the block. An element may take back the
// stripped bytes it needs; a block never refills within an element. The
// BER structure goes first: inside an element of indefinite length whose
// block data is used up, stripped pad bytes 0x00 are its end-of-contents
// octets, not pad. *fault tells why a refusal (FIO_FAULT_*).
int32_t get_block_element(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t &stripped,
                          int32_t blksize, uint8_t pad, const RawSource &src, State &st, BerWalk &walk,
                          int64_t rs, uint8_t *out, int32_t *reclen, uint8_t *fault);

// One record of asn1_stream: the whole elements up to the delimiter byte at
// nesting depth 0. A record longer than rs is delivered cut to rs (rc 1)
// and its rest up to the delimiter skipped. A whole record is delivered
// only where stream_record, its writer's rule, takes it; else 50 with the
// cause.
int32_t get_stream_record(Input &in, uint8_t delim, int64_t rs, uint8_t *out, int32_t *reclen);

// 50 when an element still owes bytes (the reader's state or its walk),
// else 0.
int32_t close_check(const State &st, const BerWalk &walk);

// --- output ------------------------------------------------------------------
//
// Each output format writes only what its reader gives back as the same
// records; a record it cannot so write is refused before any of it is
// written, and the handle stays as it was.

// The size of the whole BER element at the start of p[0..n): identifier
// octets (high tag numbers too), short, long or indefinite length octets,
// and the contents, followed to any depth (the contents of a constructed
// element are whole elements that fill it exactly; an indefinite-length
// one ends with its end-of-contents octets 00 00; end-of-contents octets
// stand nowhere else, but for 00 00 alone at the start, which the readers
// take as an element of two bytes; a primitive element has a definite
// length). -1 when p does not begin with such an element within n bytes,
// or it nests more than FIO_BER_LEVELS definite elements of different ends;
// *cause (when given) then tells why (FIO_FAULT_BER_INNER,
// FIO_FAULT_BER_END_OF_CONTENTS, FIO_FAULT_BER_FORM; FIO_FAULT_NONE for an
// element that runs past the n bytes themselves).
int64_t element_size(const uint8_t *p, int64_t n, uint8_t *cause = nullptr);

// What the reader makes of one record.
enum class Piece : int32_t {
    kWhole,          // an element (of definite length)
    kOpened,         // the header octets of a constructed element opened
    kCut,            // a piece of a primitive element cut to the record size
    kEndOfContents,  // the end-of-contents octets of an indefinite one
};

// asn1 and asn1_blk: the record that follows the records walked, as the
// reader delivers it: an element, the header octets of a constructed one
// it opens (always for the indefinite length, for a definite one longer
// than the record size), a piece of a primitive one longer than the record
// size (pieces of the record size exactly but for the last), or
// end-of-contents octets; each within the elements opened around it. The
// reader's record size is not known; the walk keeps the sizes that give
// every record back the same, and a record that leaves none is refused as
// well. 0 and the walk after the record in *after (its piece in *piece), or
// 50 and nothing changed, *cause (when given) telling why: the element
// longer than the one open around it (FIO_FAULT_BER_OUTSIDE), an element
// inside the record longer than the one around it, or one of indefinite
// length still open where a definite one around it ends
// (FIO_FAULT_BER_INNER), end-of-contents octets where no indefinite length
// ends (FIO_FAULT_BER_END_OF_CONTENTS), a primitive element of indefinite
// length or nesting deeper than the walk keeps (FIO_FAULT_BER_FORM);
// FIO_FAULT_NONE for a record that no reader delivers there at any record
// size (empty, a piece of another size, a header with more behind it).
// The readers of asn1 and asn1_blk deliver a record only where this walk
// takes it: reader and writer keep this one rule.
int32_t walk_record(const BerWalk &before, const uint8_t *rec, int64_t n, BerWalk *after, Piece *piece,
                    uint8_t *cause = nullptr);

// 0 when the walk ends between elements of the file (nothing opened, no
// piece owed), else 50: the reader would reach the end inside an element.
int32_t walk_closed(const BerWalk &w);

// asn1_stream: 0 when the record is one or more whole elements (see
// element_size) and none but the first begins with the delimiter byte
// (the reader ends the record before it), else 50 and *cause (when given)
// as element_size tells it. The asn1_stream reader delivers a record only
// where this takes it.
int32_t stream_record(const uint8_t *rec, int64_t n, uint8_t delim, uint8_t *cause = nullptr);

// asn1_blk output: adds a record to the block being filled (base, cursor,
// pending free bytes) when the walk takes it, writing a block when the
// record does not fit its free bytes. A block is written only where the
// reader takes from it exactly the records put there: no primitive
// element goes on in the next block (an element never crosses a block
// boundary); with the pad 00 no indefinite-length element is open at a
// block's end with two pad bytes or more (the reader would take them for
// its end-of-contents octets); and no record made of pad characters lies
// where the reader strips the pad, unless the reader takes it back (a
// piece of a cut element, end-of-contents octets with the pad 00). When
// the block cannot end where the record begins, it ends at the last record
// where it can, and the records behind move with the record to the next
// block, if they fit one. A record longer than a block, or one that cannot
// be placed so, is refused with 35; one the walk refuses with 50; nothing
// is written then.
int32_t put_block_record(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t blksize, uint8_t pad,
                         BerWalk &walk, const uint8_t *rec, int32_t reclen, const RawSink &sink);

// asn1_blk output at the close: pads and writes a block that holds data;
// 50 (after the write) when it ends inside an element or in records the
// reader would take for pad. The pieces of a cut element whose last piece
// has not come are not written (the block ends where the element they lie
// in began, when it may end there, else it is not written).
int32_t close_blocks(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t blksize, uint8_t pad,
                     const BerWalk &walk, const RawSink &sink);

// Pads and writes a block that holds data.
int32_t flush_block(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t blksize, uint8_t pad,
                    const RawSink &sink);

}  // namespace zark::fio::asn1

#endif
