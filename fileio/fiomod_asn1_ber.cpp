// zark - record file access: BER headers and the ASN.1 record readers (the
// writers are in fiomod_asn1_write.cpp).
#include <algorithm>
#include <cstring>
#include <limits>

#include "fileio/fiomod_asn1_core.h"

namespace zark::fio::asn1 {

namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

}  // namespace

// --- Input ---------------------------------------------------------------------

int32_t Input::ensure()
{
    if (pending_ > 0) return 0;
    if (block_) {
        if (stripped_ <= 0) return FIO_RC_EOF;
        // Give back one stripped pad byte: it lies right behind the data.
        --stripped_;
        ++pending_;
        return 0;
    }
    cursor_ = base_;
    int32_t got = 0;
    const int32_t rc = src_.read(src_.ctx, base_, std::min<int32_t>(cap_, FIO_READ_CHUNK), &got);
    if (rc != 0) return rc;
    if (got <= 0) return FIO_RC_EOF;
    pending_ = got;
    return 0;
}

int32_t Input::inside(int32_t rc)
{
    if (rc != FIO_RC_EOF) return rc;
    return refuse(FIO_RC_STRUCTURE, block_ ? FIO_FAULT_BER_BLOCK : FIO_FAULT_CUT_SHORT);
}

int32_t Input::peek(uint8_t *b)
{
    const int32_t rc = ensure();
    if (rc != 0) return rc;
    *b = *cursor_;
    return 0;
}

int32_t Input::next(uint8_t *b)
{
    const int32_t rc = ensure();
    if (rc != 0) return rc;
    *b = *cursor_++;
    --pending_;
    return 0;
}

int32_t Input::copy(uint8_t *dst, int64_t n)
{
    while (n > 0) {
        if (pending_ == 0 && !block_ && dst != nullptr && n >= FIO_READ_CHUNK) {
            // A long run of contents goes straight into the caller's buffer.
            const int32_t want = static_cast<int32_t>(std::min<int64_t>(n, 1 << 30));
            int32_t got = 0;
            const int32_t rc = src_.read(src_.ctx, dst, want, &got);
            if (rc != 0) return rc;
            if (got <= 0) return FIO_RC_EOF;
            dst += got;
            n -= got;
            continue;
        }
        if (block_ && pending_ == 0) {
            // Take back as many stripped bytes as the element needs.
            if (stripped_ <= 0) return FIO_RC_EOF;
            const int32_t back = static_cast<int32_t>(std::min<int64_t>(n, stripped_));
            stripped_ -= back;
            pending_ += back;
        }
        const int32_t rc = ensure();
        if (rc != 0) return rc;
        const int32_t m = static_cast<int32_t>(std::min<int64_t>(n, pending_));
        if (dst != nullptr) {
            std::memcpy(dst, cursor_, static_cast<size_t>(m));
            dst += m;
        }
        cursor_ += m;
        pending_ -= m;
        n -= m;
    }
    return 0;
}

// --- headers -------------------------------------------------------------------

int32_t read_header(Input &in, uint8_t *out, int64_t room, bool strict, Header *h)
{
    int64_t count = 0;
    const auto take = [&](uint8_t &b) -> int32_t {
        const int32_t rc = in.next(&b);
        if (rc != 0) return in.inside(rc);
        if (count < room)
            out[count] = b;
        else if (strict)
            return in.refuse(FIO_RC_BAD_LINE, FIO_FAULT_BER_TOO_LONG);
        ++count;
        return 0;
    };
    const int32_t rc = decode_header(take, FIO_RC_BAD_LINE, h);
    // A length past 63 bits.
    if (rc == FIO_RC_BAD_LINE && in.fault() == FIO_FAULT_NONE) return in.refuse(rc, FIO_FAULT_BER_TOO_LONG);
    return rc;
}

// --- readers -------------------------------------------------------------------

int64_t record_size(int32_t *recsize, int32_t bufsize)
{
    if (*recsize <= 0) *recsize = bufsize;
    return std::min<int64_t>(*recsize, bufsize);
}

namespace {

// The record of reclen bytes at out as the writer's walk takes it after
// the records before: 0 and the walk moved on, or 50 and why. A record the
// reader delivers that the walk takes for none at all (the reader read on
// past a record it refused, no longer in step with the walk) is refused by
// what lies around it. The reader cuts each record at the record size of
// its own read, which a caller's buffer may make smaller from one read to
// the next: the walk keeps no window of record sizes for it.
int32_t walked(Input &in, BerWalk &walk, const uint8_t *out, int32_t *reclen)
{
    Piece piece = Piece::kWhole;
    uint8_t cause = FIO_FAULT_NONE;
    if (walk_record(walk, out, *reclen, &walk, &piece, &cause) != 0) {
        *reclen = 0;
        return in.refuse(FIO_RC_STRUCTURE, cause != FIO_FAULT_NONE ? cause : static_cast<uint8_t>(FIO_FAULT_BER_INNER));
    }
    walk.low = walk.high = 0;
    return 0;
}

}  // namespace

int32_t get_element(Input &in, State &st, BerWalk &walk, int64_t rs, uint8_t *out, int32_t *reclen)
{
    *reclen = 0;
    if (st.cut > 0) {
        // The next piece of a cut primitive element.
        if (rs <= 0) return in.refuse(FIO_RC_BAD_LINE, FIO_FAULT_BER_TOO_LONG);
        const int64_t len = std::min(rs, st.cut);
        const int32_t rc = in.copy(out, len);
        if (rc != 0) return in.inside(rc);
        st.cut -= len;
        if (st.owed > 0) st.owed -= len;
        *reclen = static_cast<int32_t>(len);
        return walked(in, walk, out, reclen);
    }
    uint8_t b = 0;
    int32_t rc = in.peek(&b);
    if (rc == FIO_RC_EOF) {
        const bool open = st.owed > 0 || st.depth > 0 || walk_closed(walk) != 0;
        return open ? in.refuse(FIO_RC_STRUCTURE, FIO_FAULT_BER_OPEN) : FIO_RC_EOF;
    }
    if (rc != 0) return rc;
    if (rs <= 0) return in.refuse(FIO_RC_BAD_LINE, FIO_FAULT_BER_TOO_LONG);

    Header h;
    if ((rc = read_header(in, out, rs, true, &h)) != 0) return rc;
    if (h.length > kMax64 - h.octets) return in.refuse(FIO_RC_BAD_LINE, FIO_FAULT_BER_TOO_LONG);
    const int64_t full = h.octets + h.length;
    // Longer than what encloses it.
    if (st.owed > 0 && full > st.owed) return in.refuse(FIO_RC_STRUCTURE, FIO_FAULT_BER_OUTSIDE);
    // A primitive element lies in one block, also one cut to the record
    // size (its writer never lets it go on in the next block).
    if (!h.constructed && in.block_left() >= 0 && h.length > in.block_left())
        return in.refuse(FIO_RC_STRUCTURE, FIO_FAULT_BER_BLOCK);

    int64_t len = h.length;
    if (full > rs) {
        if (!h.constructed) {
            st.cut = full - rs;
            len -= st.cut;
        } else {
            if (st.owed == 0) st.owed = full;
            len = 0;
        }
    }
    if (h.constructed && h.indefinite)
        ++st.depth;
    else if (h.end_of_contents && st.depth > 0)
        --st.depth;

    const int64_t record = h.octets + len;
    if (st.owed > 0) st.owed -= record;
    if ((rc = in.copy(out + h.octets, len)) != 0) return in.inside(rc);
    *reclen = static_cast<int32_t>(record);
    return walked(in, walk, out, reclen);
}

int32_t get_block_element(uint8_t *base, uint8_t *&cursor, int32_t &pending, int32_t &stripped,
                          int32_t blksize, uint8_t pad, const RawSource &src, State &st, BerWalk &walk,
                          int64_t rs, uint8_t *out, int32_t *reclen, uint8_t *fault)
{
    *reclen = 0;
    *fault = FIO_FAULT_NONE;
    if (blksize <= 0) return FIO_RC_BAD_SIZE;
    // A cut element takes back the stripped pad characters its pieces
    // need (its first piece found it within the block); otherwise a
    // used-up block is left with the rest of its pad and the next one is
    // read.
    const bool give_back = st.cut > 0;
    // Inside an element of indefinite length whose data in the block is
    // used up, pad bytes 0x00 are first its end-of-contents octets.
    const bool end_of_contents = st.cut == 0 && st.depth > 0 && pad == 0x00 && stripped >= 2;
    if (pending == 0 && !give_back && !end_of_contents) {
        stripped = 0;
        cursor = base;
        int32_t got = 0;
        const int32_t rc = src.read(src.ctx, base, blksize, &got);
        if (rc != 0) return rc;
        if (got <= 0) {
            if (close_check(st, walk) == 0) return FIO_RC_EOF;
            *fault = FIO_FAULT_BER_OPEN;
            return FIO_RC_STRUCTURE;
        }
        if (got < blksize) {
            // The last block, cut short by the end of the file.
            *fault = FIO_FAULT_CUT_SHORT;
            return FIO_RC_STRUCTURE;
        }
        int32_t last = blksize - 1;
        while (last > 0 && base[last] == pad) --last;
        pending = last + 1;
        stripped = blksize - pending;
    }
    Input in(base, blksize, cursor, pending, stripped, src, true);
    const int32_t rc = get_element(in, st, walk, rs, out, reclen);
    *fault = in.fault();
    return rc;
}

int32_t get_stream_record(Input &in, uint8_t delim, int64_t rs, uint8_t *out, int32_t *reclen)
{
    *reclen = 0;
    uint8_t b = 0;
    int32_t rc = in.peek(&b);
    if (rc != 0) return rc;
    rs = std::max<int64_t>(rs, 0);

    int64_t total = 0;
    int64_t depth = 0;
    for (;;) {
        Header h;
        const int64_t room = total < rs ? rs - total : 0;
        if ((rc = read_header(in, room > 0 ? out + total : out, room, false, &h)) != 0) return rc;
        total += h.octets;
        if (h.length > kMax64 - total) return in.refuse(FIO_RC_BAD_LINE, FIO_FAULT_BER_TOO_LONG);
        const int64_t keep = std::clamp<int64_t>(rs - total, 0, h.length);
        if ((rc = in.copy(keep > 0 ? out + total : nullptr, keep)) != 0) return in.inside(rc);
        if ((rc = in.copy(nullptr, h.length - keep)) != 0) return in.inside(rc);
        total += h.length;
        if (h.constructed && h.indefinite)
            ++depth;
        else if (h.end_of_contents && depth > 0)
            --depth;
        if (depth > 0) continue;
        // The end of the file behind an element: the record has no
        // delimiter.
        if ((rc = in.peek(&b)) != 0) return in.inside(rc);
        if (b == delim) {
            in.next(&b);
            break;
        }
    }
    if (total > rs) {
        *reclen = static_cast<int32_t>(rs);
        return FIO_RC_TRUNCATED;
    }
    // The record as its writer takes it.
    uint8_t cause = FIO_FAULT_NONE;
    if (stream_record(out, total, delim, &cause) != 0) return in.refuse(FIO_RC_STRUCTURE, cause);
    *reclen = static_cast<int32_t>(total);
    return FIO_RC_OK;
}

int32_t close_check(const State &st, const BerWalk &walk)
{
    return st.owed > 0 || st.cut > 0 || st.depth > 0 || walk_closed(walk) != 0 ? FIO_RC_STRUCTURE : 0;
}

}  // namespace zark::fio::asn1
