// zark - record file access: the DTAUS formats (80 to 200 in steps of 8) on
// the handle. The rules and conversions are in fiomod_dtaus_rules.cpp and
// fiomod_dtaus_layout.cpp; here they meet the handle's fields, its
// read-ahead and its stream.

#include "fiomod.h"
#include "fileio/fiomod_dtaus_core.h"
#include "fileio/fiomod_internal.h"

namespace zark::fio {

// The work area of a get holds the longest target record; the handle's
// buffer holds the longest source record as read-ahead and as the work
// area of a put.
static_assert(FIO_DTAUS_RECORD >= dtaus::kMaxDisk);
static_assert(FIO_MIN_BUFFER >= dtaus::kMaxDisk);

namespace {

dtaus::Fields fields(FioControl *fio)
{
    return {&fio->dtaus_state, fio->dtaus_letters, &fio->dtaus_zone, &fio->dtaus_blank, fio->xlate,
            &fio->fault};
}

// The other side of a code that converts, which the handle keeps beside
// its own state: the reader of the inverse code (a handle that writes) or
// its writer (a handle that reads), which takes every target record back
// to the source layout before it is written or delivered. Its table is
// set up anew for each record.
dtaus::Fields echo_fields(FioControl *fio, uint8_t *xlate)
{
    return {&fio->dtaus_echo_state, fio->dtaus_echo_letters, &fio->dtaus_echo_zone, &fio->dtaus_echo_blank, xlate};
}

int32_t read_into(void *ctx, uint8_t *dst, int32_t *n)
{
    int32_t rc = 0;
    read_record(static_cast<FioControl *>(ctx), &rc, dst, n);
    return rc;
}

int32_t write_out(void *ctx, const uint8_t *src, int32_t n)
{
    int32_t rc = 0;
    write_bytes(static_cast<FioControl *>(ctx), &rc, src, static_cast<std::size_t>(n));
    return rc;
}

}  // namespace

void dtaus_open(FioControl *fio, int32_t * /*rc*/)
{
    dtaus::setup(fio->format, fields(fio));
    const int32_t inverse = dtaus::inverse_code(fio->format);
    if (inverse != 0) {
        uint8_t xlate[256];
        dtaus::setup(inverse, echo_fields(fio, xlate));
    }
}

void get_dtaus(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    dtaus::ReadAhead ra{fio->buffer, fio->buffer_size, fio->cursor, fio->pending};
    uint8_t xlate[256];
    const dtaus::Fields echo = echo_fields(fio, xlate);
    const bool converts = dtaus::inverse_code(fio->format) != 0;
    *rc = dtaus::get_record(fio->format, fields(fio), ra, {fio, read_into}, buf, bufsize, reclen,
                            fio->dtaus_record, converts ? &echo : nullptr);
}

// The target record of DX, TX, DT and TD is built in the handle's buffer
// (at least 800 bytes; the largest target record is 768).
void put_dtaus(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    uint8_t xlate[256];
    const dtaus::Fields echo = echo_fields(fio, xlate);
    const bool converts = dtaus::inverse_code(fio->format) != 0;
    *rc = dtaus::put_record(fio->format, fields(fio), record, reclen, fio->buffer, {fio, write_out},
                            converts ? &echo : nullptr);
}

void dtaus_close(FioControl *fio, int32_t *rc)
{
    const int32_t r = dtaus::close_check(fio->format, fio->dtaus_state);
    if (r != 0) {
        *rc = r;
        fio->fault = FIO_FAULT_DTAUS_NO_END;
    }
}

}  // namespace zark::fio
