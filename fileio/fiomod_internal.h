// zark - record file access: what the parts of fiomod share.
//
// Readers and writers work on the control block itself (the public calls
// have already checked the slot and set rc to 0). A reader delivers one
// record into buf (capacity bufsize, which may be 0) and sets *reclen; a
// writer writes one record of *reclen bytes.
#ifndef ZARK_FILEIO_FIOMOD_INTERNAL_H
#define ZARK_FILEIO_FIOMOD_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "fiomod.h"

namespace zark::fio {

using Reader = void (*)(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf,
                        int32_t bufsize);
using Writer = void (*)(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record);

// --- dispatch (fiomod_dispatch.cpp): the one place that maps a format to
// its reader, its writer, its open set-up and its close check.
// The formats whose records carry a length prefix (one reader, one writer).
bool is_prefixed(int32_t format);
Reader reader_for(int32_t format);
Writer writer_for(int32_t format);
void format_open(FioControl *fio, int32_t *rc);   // after the common open
void format_close(FioControl *fio, int32_t *rc);  // before the stream closes

// --- framings (fiomod_framing.cpp)
void get_prefixed(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_in_header(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_fix(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_undefined(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_eaf(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_delimited(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_stream_file(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_stream_stdin(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void put_prefixed(FioControl *, int32_t *, int32_t *, const uint8_t *);
void put_raw(FioControl *, int32_t *, int32_t *, const uint8_t *);
void put_in_header(FioControl *, int32_t *, int32_t *, const uint8_t *);
void put_eaf(FioControl *, int32_t *, int32_t *, const uint8_t *);
void eaf_close(FioControl *fio, int32_t *rc);  // output: a group not ended is 50
void put_fix(FioControl *, int32_t *, int32_t *, const uint8_t *);
void put_delimited(FioControl *, int32_t *, int32_t *, const uint8_t *);
void put_stream_stdout(FioControl *, int32_t *, int32_t *, const uint8_t *);

// --- ZARKFILE framing detection (fiomod_detect.cpp)
// Reads the probe on a read open with recformat_detect and sets format,
// recformat and recsize; rc 10 or a system error makes the open fail.
void detect_open(FioControl *fio, int32_t *rc, int32_t *recformat, int32_t *recsize);
void get_detected_binary(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_detected_printable(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);

// --- DTAUS formats (fiomod_dtaus.cpp)
void dtaus_open(FioControl *fio, int32_t *rc);
void get_dtaus(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void put_dtaus(FioControl *, int32_t *, int32_t *, const uint8_t *);
void dtaus_close(FioControl *fio, int32_t *rc);

// --- ASN.1 formats (fiomod_asn1.cpp)
void asn1_open(FioControl *fio, int32_t *rc);  // asn1_blk: a block size; asn1_stream output: its delimiter
void get_asn1(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_asn1_blk(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void get_asn1_stream(FioControl *, int32_t *, int32_t *, uint8_t *, int32_t);
void put_asn1(FioControl *, int32_t *, int32_t *, const uint8_t *);
void put_asn1_stream(FioControl *, int32_t *, int32_t *, const uint8_t *);
void put_asn1_blk(FioControl *, int32_t *, int32_t *, const uint8_t *);
void asn1_close(FioControl *fio, int32_t *rc);
void asn1_reset(FioControl *fio);  // input read anew (or at its end): inside no element, the walk cleared

// --- stream helpers (fiomod_core.cpp)

// The system-error code for the last failed stream call (EIO when errno
// says nothing).
int32_t system_rc();

// Reads up to n bytes from the stream; returns the count. Sets *rc to the
// system error when the stream reports one, also when some bytes came
// before it: a read error is never the end of the file.
std::size_t read_raw(FioControl *fio, int32_t *rc, uint8_t *dst, std::size_t n);

// getc_unlocked that waits where a non-blocking descriptor answers EAGAIN;
// EOF at the end of the file or on another error (ferror tells).
int wait_getc(FILE *f);

// Takes up to n bytes: first from the read-ahead (cursor, pending), then
// from the stream. Returns the count; a stream error sets *rc.
std::size_t take(FioControl *fio, int32_t *rc, uint8_t *dst, std::size_t n);

// Skips up to n bytes of the stream in pieces of at most 512 bytes; stops
// early at the end of the file. A read error sets *rc and returns false.
bool skip_bytes(FioControl *fio, int32_t *rc, std::int64_t n);

// Writes n bytes; a failure sets *rc to the system error and returns false.
bool write_bytes(FioControl *fio, int32_t *rc, const void *src, std::size_t n);

// Forgets the read-ahead of every reader (after a seek).
void reset_read_state(FioControl *fio);

inline uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t le16(const uint8_t *p) { return uint32_t(p[1]) << 8 | p[0]; }

inline bool is_digit_byte(uint8_t b)
{
    return (b >= 0x30 && b <= 0x39) || (b >= 0xF0 && b <= 0xF9);
}

}  // namespace zark::fio

#endif
