// zark - record file access: the ASN.1 writers' side. The walk over the BER
// structure of the records put, which follows what the reader makes of
// them, the check of an asn1_stream record, and the asn1_blk block writer,
// which places records in blocks only where the block reader gives them
// back as they were put.
#include <algorithm>
#include <cstring>
#include <limits>

#include "fileio/fiomod_asn1_core.h"

namespace zark::fio::asn1 {

namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// The header at p[0..n): false when it does not end within n bytes, or its
// length does not fit 63 bits (the readers' 51).
bool parse_head(const uint8_t *p, int64_t n, Header *h)
{
    int64_t i = 0;
    const auto take = [&](uint8_t &b) -> int32_t {
        if (i >= n) return 1;
        b = p[i++];
        return 0;
    };
    return decode_header(take, 1, h) == 0;
}

// --- the open elements of a walk --------------------------------------------------

// Where the innermost definite element open ends (none: the largest offset).
int64_t limit(const BerWalk &w) { return w.levels > 0 ? w.end[w.levels] : kMax64; }

// Opens a definite element that ends at end; one that ends with the
// element around it shares its level. false when the levels are used up.
bool open_definite(BerWalk &w, int64_t end)
{
    if (w.levels > 0 && w.indefinite[w.levels] == 0 && w.end[w.levels] == end) return true;
    if (w.levels + 1 >= FIO_BER_LEVELS) return false;
    ++w.levels;
    w.end[w.levels] = end;
    w.indefinite[w.levels] = 0;
    return true;
}

bool open_indefinite(BerWalk &w)
{
    if (w.indefinite[w.levels] == std::numeric_limits<int32_t>::max()) return false;
    ++w.indefinite[w.levels];
    ++w.open_indefinite;
    return true;
}

// The end-of-contents octets of the innermost element open: false when it
// is no indefinite-length one.
bool end_indefinite(BerWalk &w)
{
    if (w.indefinite[w.levels] == 0) return false;
    --w.indefinite[w.levels];
    --w.open_indefinite;
    return true;
}

// Closes the definite elements that end at the walk's offset: false when
// one ends while an indefinite-length element inside it is still open.
bool close_ended(BerWalk &w)
{
    while (w.levels > 0 && w.offset == w.end[w.levels]) {
        if (w.indefinite[w.levels] > 0) return false;
        --w.levels;
    }
    return true;
}

// The record sizes the reader may use: at least r, below r, exactly r.
void at_least(BerWalk &w, int64_t r) { w.low = std::max(w.low, r); }
void at_most(BerWalk &w, int64_t r)
{
    if (w.high == 0 || r < w.high) w.high = r;
}

// Notes why a walk refuses (FIO_FAULT_*) and answers f.
template <typename T>
T refused(uint8_t &why, uint8_t cause, T f)
{
    why = cause;
    return f;
}

// element_size's walk: the size, or -1 and the cause in why. Past the end
// of a definite element around it, an element runs past that element;
// past the n bytes given, it runs past what no reader delivers as one
// record.
int64_t size_of(const uint8_t *p, int64_t n, uint8_t &why)
{
    BerWalk w{};  // its first byte at offset 0
    do {
        const uint8_t outside = w.levels > 0 ? FIO_FAULT_BER_INNER : FIO_FAULT_NONE;
        const int64_t room = std::min(limit(w), n) - w.offset;
        Header h;
        if (!parse_head(p + w.offset, room, &h)) return refused<int64_t>(why, outside, -1);
        if (h.end_of_contents) {
            if (end_indefinite(w)) {
                w.offset += 2;
            } else {
                // 00 00 alone at the start: an element of two bytes.
                return w.offset == 0 ? 2 : refused<int64_t>(why, FIO_FAULT_BER_END_OF_CONTENTS, -1);
            }
        } else if (h.indefinite) {
            if (!h.constructed || !open_indefinite(w)) return refused<int64_t>(why, FIO_FAULT_BER_FORM, -1);
            w.offset += h.octets;
            continue;
        } else {
            if (h.length > room - h.octets) return refused<int64_t>(why, outside, -1);
            const int64_t end = w.offset + h.octets + h.length;
            if (h.constructed && h.length > 0) {
                if (!open_definite(w, end)) return refused<int64_t>(why, FIO_FAULT_BER_FORM, -1);
                w.offset += h.octets;
                continue;
            }
            w.offset = end;
        }
        // An element of indefinite length still open where the definite
        // one around it ends runs past it.
        if (!close_ended(w)) return refused<int64_t>(why, FIO_FAULT_BER_INNER, -1);
    } while (w.levels > 0 || w.open_indefinite > 0);
    return w.offset;
}

// walk_record's step: 0 and the walk after the record in w, or 50 and the
// cause in why (none for a record no reader delivers at all: empty, a
// piece or end-of-contents octets of another size, a header with more
// behind it, a size no record size gives).
int32_t step(BerWalk &w, const uint8_t *rec, int64_t n, Piece *piece, uint8_t &why)
{
    constexpr int32_t kNo = FIO_RC_STRUCTURE;
    if (n <= 0) return refused(why, FIO_FAULT_NONE, kNo);
    if (w.cut > 0) {
        // The next piece of a cut primitive element: the record size
        // itself, but for the last.
        if (n > w.cut) return refused(why, FIO_FAULT_NONE, kNo);
        at_least(w, n);
        if (n < w.cut) at_most(w, n);
        w.cut -= n;
        w.offset += n;
        *piece = Piece::kCut;
    } else {
        // The record begins with an element, within the one open around
        // it; the reader's record holds its header octets whole.
        const int64_t room = limit(w) - w.offset;
        Header h;
        if (!parse_head(rec, std::min(n, room), &h))
            return refused(why, room < n && parse_head(rec, n, &h) ? FIO_FAULT_BER_OUTSIDE : FIO_FAULT_NONE, kNo);
        if (h.end_of_contents) {
            if (n != 2) return refused(why, FIO_FAULT_NONE, kNo);
            if (end_indefinite(w)) {
                *piece = Piece::kEndOfContents;
            } else if (w.levels == 0) {
                *piece = Piece::kWhole;  // 00 00 between elements: an element of two bytes
            } else {
                return refused(why, FIO_FAULT_BER_END_OF_CONTENTS, kNo);  // inside a definite element
            }
        } else if (h.indefinite) {
            // Opened always: the record is its header octets.
            if (!h.constructed || !open_indefinite(w)) return refused(why, FIO_FAULT_BER_FORM, kNo);
            if (n != h.octets) return refused(why, FIO_FAULT_NONE, kNo);
            *piece = Piece::kOpened;
        } else {
            // Longer than what is around it.
            if (h.length > room - h.octets) return refused(why, FIO_FAULT_BER_OUTSIDE, kNo);
            const int64_t full = h.octets + h.length;
            if (n == full) {
                // Whole: the record size is at least the element, whose
                // inner elements are followed to any depth.
                if (h.constructed && size_of(rec, n, why) != n) return kNo;
                *piece = Piece::kWhole;
            } else if (h.constructed && n == h.octets) {
                // Opened: the record size is below the element.
                if (!open_definite(w, w.offset + full)) return refused(why, FIO_FAULT_BER_FORM, kNo);
                at_most(w, full - 1);
                *piece = Piece::kOpened;
            } else if (!h.constructed && n >= h.octets && n < full) {
                // The first piece of a cut one: the record size itself.
                at_most(w, n);
                w.cut = full - n;
                *piece = Piece::kCut;
            } else {
                return refused(why, FIO_FAULT_NONE, kNo);
            }
        }
        at_least(w, n);
        w.offset += n;
    }
    // No record size gives them all back.
    if (w.high != 0 && w.low > w.high) return refused(why, FIO_FAULT_NONE, kNo);
    if (w.cut > 0) return 0;
    // An element of indefinite length open where a definite one around it
    // ends runs past it.
    return close_ended(w) ? 0 : refused(why, FIO_FAULT_BER_INNER, kNo);
}

}  // namespace

// --- whole elements -------------------------------------------------------------------

int64_t element_size(const uint8_t *p, int64_t n, uint8_t *cause)
{
    uint8_t why = FIO_FAULT_NONE;
    const int64_t size = size_of(p, n, why);
    if (cause != nullptr) *cause = why;
    return size;
}

// --- asn1 and asn1_blk: the next record ----------------------------------------------

int32_t walk_record(const BerWalk &before, const uint8_t *rec, int64_t n, BerWalk *after, Piece *piece,
                    uint8_t *cause)
{
    uint8_t why = FIO_FAULT_NONE;
    BerWalk w = before;
    const int32_t rc = step(w, rec, n, piece, why);
    if (cause != nullptr) *cause = why;
    if (rc == 0) *after = w;
    return rc;
}

int32_t walk_closed(const BerWalk &w)
{
    return w.levels > 0 || w.open_indefinite > 0 || w.cut > 0 ? FIO_RC_STRUCTURE : 0;
}

// --- asn1_stream ------------------------------------------------------------------------

int32_t stream_record(const uint8_t *rec, int64_t n, uint8_t delim, uint8_t *cause)
{
    uint8_t why = FIO_FAULT_NONE;
    int32_t rc = n > 0 ? 0 : FIO_RC_STRUCTURE;
    for (int64_t at = 0; rc == 0 && at < n;) {
        // The reader ends the record before a delimiter byte.
        const int64_t size = at > 0 && rec[at] == delim ? -1 : size_of(rec + at, n - at, why);
        if (size <= 0) rc = FIO_RC_STRUCTURE;
        at += size;
    }
    if (cause != nullptr) *cause = why;
    return rc;
}

// --- asn1_blk output -------------------------------------------------------------------

namespace {

// Writes the first n bytes of the block and pad characters up to blksize.
int32_t write_padded(const uint8_t *base, int32_t n, int32_t blksize, uint8_t pad, const RawSink &sink)
{
    int32_t rc = n > 0 ? sink.write(sink.ctx, base, n) : 0;
    uint8_t fill[FIO_READ_CHUNK];
    std::memset(fill, pad, sizeof fill);
    for (int32_t left = blksize - n; rc == 0 && left > 0;) {
        const int32_t piece = std::min<int32_t>(left, FIO_READ_CHUNK);
        rc = sink.write(sink.ctx, fill, piece);
        left -= piece;
    }
    return rc;
}

// The block's marks for the record of n bytes just placed at offset at
// (w: the walk after it). The reader strips the pad characters from the
// block's end (never its first byte) and reads on into them only for a
// piece of a cut element or, with the pad 00 inside an indefinite-length
// element, for end-of-contents octets; it takes any other record lying
// there for pad. The block may end behind the record when no such record
// lies in its stripped bytes, no cut element goes on, and the reader
// would not take the pad for end-of-contents octets.
void placed(BerWalk &w, const uint8_t *block, int32_t at, int32_t n, Piece piece, uint8_t pad, int32_t blksize)
{
    int32_t last = n - 1;
    while (last >= 0 && block[at + last] == pad) --last;
    if (last >= 0) {
        w.data_end = at + last + 1;
    } else {
        w.data_end = std::max(w.data_end, 1);
        if (at >= w.data_end && piece != Piece::kCut && piece != Piece::kEndOfContents) w.pad_record = at + 1;
    }
    const int32_t end = at + n;
    const bool taken = w.pad_record <= w.data_end;
    const bool pad_as_end_of_contents = pad == 0x00 && w.open_indefinite > 0 && blksize - end >= 2;
    if (taken && w.cut == 0 && !pad_as_end_of_contents) w.may_end = end;
}

// The block now begins at what was its offset from.
void moved(BerWalk &w, int32_t from)
{
    w.data_end = w.data_end > from ? w.data_end - from : 1;
    w.pad_record = w.pad_record > from ? w.pad_record - from : 0;
    w.element_start = w.element_start > from ? w.element_start - from : 0;
    w.may_end = 0;  // the ends inside the records moved are not kept
}

void emptied(BerWalk &w) { w.data_end = w.pad_record = w.may_end = w.element_start = 0; }

bool between_elements(const BerWalk &w) { return w.levels == 0 && w.open_indefinite == 0 && w.cut == 0; }

}  // namespace

int32_t put_block_record(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t blksize, uint8_t pad,
                         BerWalk &walk, const uint8_t *rec, int32_t reclen, const RawSink &sink)
{
    if (blksize <= 0 || reclen < 0 || reclen > blksize) return FIO_RC_BAD_SIZE;
    BerWalk w;
    Piece piece = Piece::kWhole;
    int32_t rc = walk_record(walk, rec, reclen, &w, &piece);
    if (rc != 0) return rc;
    int32_t fill = blksize - pending;
    if (reclen > pending) {
        // The block ends where the element this record belongs to began,
        // when it fits the next block whole (each element in one block),
        // else where the block may end last.
        const bool inside = !between_elements(walk);
        const int32_t start = walk.element_start;
        int32_t at = inside && start > 0 && fill - start <= blksize - reclen ? start : walk.may_end;
        if (at == fill) {
            if ((rc = write_padded(base, fill, blksize, pad, sink)) != 0) return rc;
            fill = 0;
            emptied(w);
        } else if (at > 0 && fill - at <= blksize - reclen) {
            // The records behind that place go to the next block with this one.
            if ((rc = write_padded(base, at, blksize, pad, sink)) != 0) return rc;
            std::memmove(base, base + at, static_cast<size_t>(fill - at));
            fill -= at;
            moved(w, at);
        } else {
            return FIO_RC_BAD_SIZE;
        }
    }
    if (between_elements(walk)) w.element_start = w.may_end == fill ? fill : 0;
    std::memcpy(base + fill, rec, static_cast<size_t>(reclen));
    placed(w, base, fill, reclen, piece, pad, blksize);
    cursor = base + fill + reclen;
    pending = blksize - fill - reclen;
    walk = w;
    return 0;
}

int32_t close_blocks(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t blksize, uint8_t pad,
                     const BerWalk &walk, const RawSink &sink)
{
    int32_t rc = walk_closed(walk);
    if (rc == 0 && pending < blksize && walk.may_end != blksize - pending) rc = FIO_RC_STRUCTURE;
    if (walk.cut > 0) {
        // The pieces of a cut element whose last piece never came are not
        // written: the block ends where the element they lie in began,
        // when it may end there; else nothing of it is written.
        const int32_t keep = walk.element_start;
        const int32_t written = keep > 0 ? write_padded(base, keep, blksize, pad, sink) : 0;
        cursor = base;
        pending = blksize;
        return written != 0 ? written : rc;
    }
    const int32_t written = flush_block(base, cursor, pending, blksize, pad, sink);
    return written != 0 ? written : rc;
}

int32_t flush_block(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t blksize, uint8_t pad,
                    const RawSink &sink)
{
    if (blksize <= 0) return FIO_RC_BAD_SIZE;
    if (pending >= blksize) return 0;  // nothing in the block
    std::memset(cursor, pad, static_cast<size_t>(pending));
    cursor = base;
    pending = blksize;
    return sink.write(sink.ctx, base, blksize);
}

}  // namespace zark::fio::asn1
