// zrkflu and zrkcls: the partial block, the section trailers, the
// statistics, and the close of everything below the handle.
#include "common/zk_boundary.h"
#include "container/zrkmod_cmp.h"
#include "container/zrkmod_internal.h"
#include "container/zrkmod_state.h"
#include "fiomod.h"

namespace zark::zrk {

namespace {

// Final flag for passcount: 0 while flushing, 1 at close.
const uint8_t kNotFinal = 0;
const uint8_t kFinal = 1;

// The block steps of a flush on the write side; the container's flush
// fills the four statistics outputs.
int32_t flush_writes(ZrkControl *z, int32_t *time, int32_t *precords, int32_t *pbytes_lo,
                     int32_t *pbytes_hi)
{
    // A flush after a failed write answers that same failure again without writing.
    if (z->write_failure != 0) return z->write_failure;
    // Any header still owed goes out before the partial block. When an adc file has had no records
    // since the last flush, an empty block is written instead.
    if (const int32_t rc = put_owed_header(z)) return rc;
    if (buffer(z).record_count() > 0) {
        if (const int32_t rc = put_block(z)) return rc;
    } else if (z->method_code == ZK_METHOD_ADC && z->adc_records_since_flush == 0) {
        if (const int32_t rc = put_empty_block(z)) return rc;
    }
    // Nothing has reached the container yet, so there is nothing for it to flush.
    if (z->written_mark == 0) return 0;
    passcount(z->container, &z->records_total, &z->bytes_total, &kNotFinal);
    int32_t rc = 0;
    cmpflu(&z->container, &rc, time, precords, pbytes_lo, pbytes_hi);
    // Only the first failure is kept, so later calls report it.
    if (rc != 0 && z->write_failure == 0) z->write_failure = rc;
    return rc;
}

} // namespace

} // namespace zark::zrk

using namespace zark::zrk;

static void zrkflu_body(ZrkControl **handle, int32_t *rc, int32_t *time, int32_t *records,
                        int32_t *bytes_lo, int32_t *bytes_hi, int32_t *precords, int32_t *pbytes_lo,
                        int32_t *pbytes_hi)
{
    // Without rc there is nowhere to answer, so the call does nothing.
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || time == nullptr || records == nullptr || bytes_lo == nullptr ||
        bytes_hi == nullptr || precords == nullptr || pbytes_lo == nullptr || pbytes_hi == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    if (const int32_t refused = enter(z, Call::Flu)) {
        *rc = refused;
        return;
    }
    *rc = writing(z) ? flush_writes(z, time, precords, pbytes_lo, pbytes_hi) : 0;
    *records = z->records_total;
    // The byte total is split into units of 2,000,000,000. For example, 4,500,000,000 gives hi 2
    // and lo 500,000,000.
    two_part(z->bytes_total, bytes_lo, bytes_hi);
    z->adc_records_since_flush = 0;
}

extern "C" void zrkflu(ZrkControl **handle, int32_t *rc, int32_t *time, int32_t *records,
                       int32_t *bytes_lo, int32_t *bytes_hi, int32_t *precords, int32_t *pbytes_lo,
                       int32_t *pbytes_hi)
{
    zark::answer_in(rc, [&] { zrkflu_body(handle, rc, time, records, bytes_lo, bytes_hi, precords, pbytes_lo, pbytes_hi); });
}

static void zrkcls_body(ZrkControl **handle, int32_t *rc, int32_t *time, int32_t *records,
                        int32_t *bytes_lo, int32_t *bytes_hi, int32_t *precords, int32_t *pbytes_lo,
                        int32_t *pbytes_hi)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    // Outputs the caller did not give land in scratch cells: the handle is
    // released in any case.
    int32_t scratch[7] = {};
    int32_t *out[7] = {time, records, bytes_lo, bytes_hi, precords, pbytes_lo, pbytes_hi};
    for (int i = 0; i < 7; ++i)
        if (out[i] == nullptr) out[i] = &scratch[i];
    if (const int32_t refused = enter(z, Call::Cls)) {
        // Nothing is written; what is open below the handle is released.
        *rc = refused;
        free_handle(handle);
        return;
    }
    *rc = 0;
    for (int32_t *cell : out) *cell = 0;

    // keep holds the first nonzero code while the later close steps still run.
    int32_t first = 0;
    auto keep = [&first](int32_t code) {
        if (first == 0 && code != 0) first = code;
    };
    if (writing(z) && z->write_failure == 0) {
        keep(put_owed_header(z));
        // A partial block is written if one exists. A file with nothing written gets one empty
        // block, which readers skip.
        if (first == 0) {
            if (buffer(z).record_count() > 0) keep(put_block(z));
            else if (z->written_mark == 0) keep(put_empty_block(z));
        }
    }
    // write_failure may have been set by the writes just above.
    if (writing(z) && z->write_failure != 0) {
        // A file whose blocks could not all be written gets no final
        // trailer: it must not read as complete.
        keep(z->write_failure);
        discard_container(z);
    } else {
        passcount(z->container, &z->records_total, &z->bytes_total, &kFinal);
        int32_t local = 0;
        // cmpcls fills time, precords, pbytes_lo and pbytes_hi.
        cmpcls(&z->container, &local, out[0], out[4], out[5], out[6]);
        z->container = nullptr;
        keep(local);
    }
    keep(close_method(z, out[0]));
    buffer(z).release();
    mirror_buffer(z);
    // The physical file is closed whole only when every step succeeded. A writer that failed gets
    // a discard close.
    keep(close_physical(z, first == 0));
    *rc = mark(first);
    *out[1] = z->records_total;
    two_part(z->bytes_total, out[2], out[3]);
    // free_handle releases what is left and sets *handle to null.
    free_handle(handle);
}

extern "C" void zrkcls(ZrkControl **handle, int32_t *rc, int32_t *time, int32_t *records,
                       int32_t *bytes_lo, int32_t *bytes_hi, int32_t *precords, int32_t *pbytes_lo,
                       int32_t *pbytes_hi)
{
    zark::answer_in(rc, [&] { zrkcls_body(handle, rc, time, records, bytes_lo, bytes_hi, precords, pbytes_lo, pbytes_hi); });
}

// Releases the handle without writing anything. An unknown handle answers ZK_RC_FAIL, and rc may
// be null.
static void zrk_discard_body(ZrkControl **handle, int32_t *rc)
{
    ZrkControl *z = handle_of(handle);
    if (z != nullptr) free_handle(handle);
    if (rc != nullptr) *rc = z == nullptr ? ZK_RC_FAIL : 0;
}

extern "C" void zrk_discard(ZrkControl **handle, int32_t *rc)
{
    zark::answer_in(rc, [&] { zrk_discard_body(handle, rc); });
}
