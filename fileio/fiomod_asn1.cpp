// zark - record file access: the ASN.1 formats asn1 (208), asn1_blk (216)
// and asn1_stream (224) on the handle. The readers are in
// fiomod_asn1_ber.cpp, the walk that the writers check records with and
// the block writer in fiomod_asn1_write.cpp. asn1 output is written as
// undefined is (the records back to back), asn1_stream output as
// delimited text with its one delimiter byte; each writes only records
// that its reader gives back the same.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "fiomod.h"
#include "fileio/fiomod_asn1_core.h"
#include "fileio/fiomod_internal.h"
#include "fileio/fiomod_outformat.h"

namespace zark::fio {

namespace {

// ASN.1 files are read raw: a last 0x1A byte is data.
int32_t raw_read(void *ctx, uint8_t *dst, int32_t n, int32_t *got)
{
    int32_t rc = 0;
    *got = static_cast<int32_t>(read_raw(static_cast<FioControl *>(ctx), &rc, dst, static_cast<std::size_t>(n)));
    return rc;
}

int32_t raw_write(void *ctx, const uint8_t *src, int32_t n)
{
    int32_t rc = 0;
    write_bytes(static_cast<FioControl *>(ctx), &rc, src, static_cast<std::size_t>(n));
    return rc;
}

asn1::State load(const FioControl *fio) { return {fio->asn1_owed, fio->asn1_cut, fio->asn1_depth}; }

void store(FioControl *fio, const asn1::State &st)
{
    fio->asn1_owed = st.owed;
    fio->asn1_cut = st.cut;
    fio->asn1_depth = st.depth;
    fio->asn1_remainder = static_cast<double>(st.owed);
    fio->asn1_pending = static_cast<int32_t>(std::min<int64_t>(st.cut, INT32_MAX));
}

bool writing(const FioControl *fio) { return fio->open_mode == ZK_OPEN_WRITE; }

// Appends a record of n bytes to the bytes held back, growing their room
// when it does not fit: false, with the bytes held as they were, when there
// is no memory for it.
bool hold(FioControl *fio, const uint8_t *record, int32_t n)
{
    const int64_t need = fio->asn1_held + n;
    if (need > fio->asn1_hold_room) {
        const int64_t room = std::max<int64_t>(need, std::max<int64_t>(2 * fio->asn1_hold_room, FIO_READ_CHUNK));
        auto *grown = static_cast<uint8_t *>(std::realloc(fio->asn1_hold, static_cast<std::size_t>(room)));
        if (grown == nullptr) return false;
        fio->asn1_hold = grown;
        fio->asn1_hold_room = room;
    }
    if (n > 0) std::memcpy(fio->asn1_hold + fio->asn1_held, record, static_cast<std::size_t>(n));
    fio->asn1_held = need;
    return true;
}

}  // namespace

void asn1_open(FioControl *fio, int32_t *rc)
{
    if (fio->format == FIO_RECFM_ASN1_BLK && fio->blksize <= 0) {
        *rc = FIO_RC_BAD_SIZE;  // no block to read or fill
        return;
    }
    // asn1_stream output ends each record with the byte its reader takes
    // as the delimiter: the first delimiter byte in memory order (the
    // second of a two-byte delimiter), 00 when none is given.
    if (writing(fio) && fio->format == FIO_RECFM_ASN1_STREAM && fio->delim[3] == 0) {
        fio->delim[0] = 0x00;
        fio->delim[3] = 1;
    }
}

void get_asn1(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    asn1::State st = load(fio);
    const int64_t rs = asn1::record_size(&fio->recsize, bufsize);
    asn1::Input in(fio->buffer, fio->buffer_size, fio->cursor, fio->pending, fio->block_left,
                   {fio, raw_read}, false);
    *rc = asn1::get_element(in, st, fio->asn1_walk, rs, buf, reclen);
    fio->fault = in.fault();
    store(fio, st);
}

void get_asn1_blk(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    asn1::State st = load(fio);
    const int64_t rs = asn1::record_size(&fio->recsize, bufsize);
    *rc = asn1::get_block_element(fio->buffer, fio->cursor, fio->pending, fio->block_left,
                                  std::min(fio->blksize, fio->buffer_size), fio->pad_char,
                                  {fio, raw_read}, st, fio->asn1_walk, rs, buf, reclen, &fio->fault);
    store(fio, st);
}

void get_asn1_stream(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    const int64_t rs = asn1::record_size(&fio->recsize, bufsize);
    asn1::Input in(fio->buffer, fio->buffer_size, fio->cursor, fio->pending, fio->block_left,
                   {fio, raw_read}, false);
    *rc = asn1::get_stream_record(in, fio->delim[0], rs, buf, reclen);
    fio->fault = in.fault();
}

// The walk goes on in a copy, taken only when the record is taken: a
// refused record leaves the handle as it was. The pieces of a cut
// primitive element are held back until its last one: a record that does
// not go on with it breaks the element, whose first piece then would not
// read back, and none of it is written.
void put_asn1(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    BerWalk after;
    asn1::Piece piece = asn1::Piece::kWhole;
    *rc = asn1::walk_record(fio->asn1_walk, record, *reclen, &after, &piece);
    if (*rc != 0) return;
    const int64_t held = fio->asn1_held;
    if (after.cut > 0 || held > 0) {
        if (!hold(fio, record, *reclen)) {
            *rc = FIO_RC_FAIL;
            return;
        }
        if (after.cut > 0) {
            fio->asn1_walk = after;
            return;
        }
        // The last piece: the element whole.
        if (!write_bytes(fio, rc, fio->asn1_hold, static_cast<std::size_t>(fio->asn1_held))) {
            fio->asn1_held = held;
            return;
        }
        fio->asn1_held = 0;
        fio->asn1_walk = after;
        return;
    }
    if (write_bytes(fio, rc, record, static_cast<std::size_t>(*reclen))) fio->asn1_walk = after;
}

void put_asn1_stream(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    *rc = asn1::stream_record(record, *reclen, fio->delim[0]);
    if (*rc == 0 && write_bytes(fio, rc, record, static_cast<std::size_t>(*reclen))) {
        write_bytes(fio, rc, fio->delim, 1);
    }
}

void put_asn1_blk(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    *rc = asn1::put_block_record(fio->buffer, fio->cursor, fio->pending, std::min(fio->blksize, fio->buffer_size),
                                 fio->pad_char, fio->asn1_walk, record, *reclen, {fio, raw_write});
}

bool holds_cut_element(const FioControl *fio)
{
    if (fio == nullptr || fio->access_mode == FIO_ACCESS_USER || !writing(fio)) return false;
    if (fio->format != FIO_RECFM_ASN1 && fio->format != FIO_RECFM_ASN1_BLK) return false;
    return fio->asn1_walk.cut > 0;
}

void asn1_reset(FioControl *fio)
{
    store(fio, {});
    fio->asn1_walk = BerWalk{};
}

void asn1_close(FioControl *fio, int32_t *rc)
{
    int32_t r = 0;
    if (writing(fio)) {
        // The reader must not reach the end of the file inside an element.
        if (fio->format == FIO_RECFM_ASN1_BLK) {
            r = asn1::close_blocks(fio->buffer, fio->cursor, fio->pending, std::min(fio->blksize, fio->buffer_size),
                                   fio->pad_char, fio->asn1_walk, {fio, raw_write});
        } else if (fio->format == FIO_RECFM_ASN1) {
            r = asn1::walk_closed(fio->asn1_walk);
        }
    } else if (fio->format != FIO_RECFM_ASN1_STREAM) {
        // An element that still owes bytes: the file ended inside it, or
        // the caller stopped reading there.
        r = asn1::close_check(load(fio), fio->asn1_walk);
    }
    if (r != 0 && *rc == 0) *rc = r;
}

}  // namespace zark::fio
