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

private:
    int32_t ensure();  // at least one byte at the cursor, else 2 or error

    uint8_t *base_;
    int32_t cap_;
    uint8_t *&cursor_;
    int32_t &pending_;
    int32_t &stripped_;
    RawSource src_;
    bool block_;
};

// Reads the identifier octets (high tag numbers: continuation octets while
// bit 8 is set) and the length octets (short, long, indefinite) of the
// element at the input, storing them at out while fewer than room are
// stored. strict: header octets beyond room answer 51. A long-form length
// beyond 63 bits answers 51; the end of the input inside the header 50.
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
// or a piece of a cut one. rs is the record size. track_depth counts the
// indefinite-length elements opened, so that the end of the file inside
// one is an error.
int32_t get_element(Input &in, State &st, int64_t rs, uint8_t *out, int32_t *reclen, bool track_depth);

// One record of asn1_blk: reads the next block into base when the current
// one is used up (pending 0), strips its pad characters (never the first
// byte), then as get_element on the block. An element may take back the
// stripped bytes it needs; a block never refills within an element. The
// BER structure goes first: inside an element of indefinite length whose
// block data is used up, stripped pad bytes 0x00 are its end-of-contents
// octets, not pad.
int32_t get_block_element(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t &stripped,
                          int32_t blksize, uint8_t pad, const RawSource &src, State &st, int64_t rs,
                          uint8_t *out, int32_t *reclen);

// One record of asn1_stream: the whole elements up to the delimiter byte at
// nesting depth 0. A record longer than rs is delivered cut to rs (rc 1)
// and its rest up to the delimiter skipped.
int32_t get_stream_record(Input &in, uint8_t delim, int64_t rs, uint8_t *out, int32_t *reclen);

// 50 when an element still owes bytes, else 0.
int32_t close_check(const State &st);

// A walk over the BER structure of a byte stream, fed in pieces of any
// size: it tells whether the bytes so far end between elements of the
// outermost level (those that lie in one block each), and where the
// element being walked began. Definite contents are passed over unread; an
// indefinite-length element ends with its end-of-contents octets.
struct BerWalk {
    enum Phase : int32_t { kBetween = 0, kIdentifier, kTag, kLength, kLongLength, kContents };
    int64_t skip = 0;     // contents octets still to pass (kContents)
    int64_t length = 0;   // long-form length gathered so far
    int32_t depth = 0;    // indefinite-length elements begun and not ended
    int32_t phase = kBetween;
    int32_t octets = 0;   // long-form length octets still to come
    int32_t start = 0;    // offset of the outermost element's first byte
    uint8_t first = 0;    // first identifier octet of the current header

    bool between() const { return phase == kBetween; }
    // Walks n bytes that lie at offset at (the offset of their first byte).
    void feed(const uint8_t *p, int64_t n, int32_t at);

private:
    void header_done(uint8_t len0);
    void element_done();
};

// asn1_blk output: adds a record to the block being filled (base, cursor,
// pending free bytes), writing full blocks as they are completed. A record
// that does not fit the free bytes begins a new block; so do the records
// before it that belong to the same element (of the outermost level) when
// that element began behind other elements of the block and fits a block
// with the record: the block is written up to the element's start. An
// element longer than a block is split between its records; with the pad
// character 0x00 one of indefinite length is refused (35) before anything
// is written, since the pad bytes behind its part would read back as its
// end-of-contents octets.
int32_t put_block_record(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t blksize, uint8_t pad,
                         BerWalk &walk, const uint8_t *rec, int32_t reclen, const RawSink &sink);

// asn1_blk output at the close: pads and writes a block that holds data.
int32_t flush_block(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t blksize, uint8_t pad,
                    const RawSink &sink);

}  // namespace zark::fio::asn1

#endif
