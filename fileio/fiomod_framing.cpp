// zark - record file access: the record framings (length-prefixed, fix,
// undefined, eaf, delimited text, stream text) on reading and writing.
//
// Prefixes and headers are read into a small area of the reader's own, so
// a caller's buffer smaller than a prefix is never written past bufsize.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "fiomod.h"
#include "fileio/fiomod_internal.h"
#include "fileio/fiomod_outformat.h"

namespace zark::fio {

namespace {

// A record the reader refuses: rc 50, nothing delivered, and why
// (FIO_FAULT_*).
void refuse(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t cause)
{
    *rc = FIO_RC_STRUCTURE;
    *reclen = 0;
    fio->fault = cause;
}

// Reads the len data bytes of a record whose prefix or header is already
// read: as many as fit cap into dst, the rest skipped. Returns the bytes
// delivered; rc 0 whole, 1 cut by cap or by the end of the file, or the
// system error. The prefix was complete, so a missing body is a cut record
// (its cause told).
int32_t get_body(FioControl *fio, int32_t *rc, uint8_t *dst, std::int64_t len, int32_t cap)
{
    if (len <= 0) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(len, cap));
    if (want == 0) {
        if (skip_bytes(fio, rc, len)) *rc = FIO_RC_TRUNCATED;
        return 0;
    }
    const std::size_t got = read_raw(fio, rc, dst, want);
    if (*rc != 0) return 0;
    if (got < want) {
        *rc = FIO_RC_TRUNCATED;
        fio->fault = FIO_FAULT_CUT_SHORT;
        return static_cast<int32_t>(got);
    }
    if (len > cap) {
        if (!skip_bytes(fio, rc, len - cap)) return 0;
        *rc = FIO_RC_TRUNCATED;
    }
    return static_cast<int32_t>(got);
}

int32_t prefix_length(int32_t format)
{
    return (format == FIO_RECFM_VAR_4B || format == FIO_RECFM_VAR_ASCII ||
            format == FIO_RECFM_VAR_EBCDIC)
               ? 4
               : 2;
}

// Longest record each length-prefixed format can frame.
int32_t max_prefixed(int32_t format)
{
    switch (format) {
    case FIO_RECFM_VAR2B_DATA: return 65535;
    case FIO_RECFM_VAR_4B: return 65531;
    case FIO_RECFM_VAR_ASCII:
    case FIO_RECFM_VAR_EBCDIC: return 9995;
    default: return 65533;
    }
}

// Delivers a header of hl bytes, staged in hdr, and the body behind it.
void deliver_with_header(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf,
                         int32_t bufsize, const uint8_t *hdr, int32_t hl, std::int64_t body)
{
    if (bufsize < hl) {
        std::memcpy(buf, hdr, static_cast<std::size_t>(bufsize));
        *reclen = skip_bytes(fio, rc, body) ? bufsize : 0;
        if (*rc == 0) *rc = FIO_RC_TRUNCATED;
        return;
    }
    std::memcpy(buf, hdr, static_cast<std::size_t>(hl));
    const int32_t got = get_body(fio, rc, buf + hl, body, bufsize - hl);
    *reclen = hl + got;
}

// Reads the n-byte prefix or header of the next record into hdr; false
// with rc set when it is not all there (a part of it: rc 1, the record cut
// short). At the end of the file (rc 2) reclen stays as it is, otherwise it
// becomes 0.
bool read_head(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *hdr, int32_t n)
{
    read_record(fio, rc, hdr, &n);
    if (*rc == 0) return true;
    if (*rc != FIO_RC_EOF) *reclen = 0;
    if (*rc == FIO_RC_TRUNCATED) fio->fault = FIO_FAULT_CUT_SHORT;
    return false;
}

bool is_letter_a(uint8_t b) { return b == 0x41 || b == 0xC1; }
bool is_letter_e(uint8_t b) { return b == 0x45 || b == 0xC5; }

}  // namespace

// variable, var2b_data, var_4b, var_ascii, var_ebcdic, var_intel
void get_prefixed(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    const int32_t format = fio->format;
    const int32_t plen = prefix_length(format);
    uint8_t pre[4];
    if (!read_head(fio, rc, reclen, pre, plen)) return;
    std::int64_t value = 0;
    switch (format) {
    case FIO_RECFM_VAR_INTEL:
        value = le16(pre);
        break;
    case FIO_RECFM_VAR_ASCII:
    case FIO_RECFM_VAR_EBCDIC:
        // The low four bits of each byte are a digit; the zone bits are
        // not looked at.
        for (int i = 0; i < 4; ++i) {
            const int digit = pre[i] & 0x0F;
            if (digit > 9) {
                refuse(fio, rc, reclen, FIO_FAULT_NOT_DIGIT);
                return;
            }
            value = value * 10 + digit;
        }
        break;
    default:
        value = be16(pre);
        break;
    }
    const std::int64_t len = format == FIO_RECFM_VAR2B_DATA ? value : value - plen;
    if (len < 0) {
        refuse(fio, rc, reclen, FIO_FAULT_BELOW_FIELD);
        return;
    }
    *reclen = get_body(fio, rc, buf, len, bufsize);
}

// var_2b_in, var_4b_in: the record keeps its own header.
void get_in_header(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    const int32_t hl = fio->format == FIO_RECFM_VAR_2B_IN ? 2 : 4;
    uint8_t hdr[4];
    if (!read_head(fio, rc, reclen, hdr, hl)) return;
    const std::int64_t value = be16(hdr);
    if (value < hl) {
        refuse(fio, rc, reclen, FIO_FAULT_BELOW_FIELD);
        return;
    }
    deliver_with_header(fio, rc, reclen, buf, bufsize, hdr, hl, value - hl);
}

void get_fix(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    int32_t n = fio->recsize;
    if (n <= bufsize) {
        read_record(fio, rc, buf, &n);
    } else {
        int32_t cap = bufsize;
        read_record_rest(fio, rc, buf, &n, &cap);
    }
    *reclen = n;
    // Fewer bytes than the buffer takes: the end of the file cut it.
    if (*rc == FIO_RC_TRUNCATED && n < std::min(fio->recsize, bufsize)) fio->fault = FIO_FAULT_CUT_SHORT;
}

// Blocks of recsize bytes, the last one shorter; a block larger than the
// buffer comes in pieces. Read raw: a last block of the single byte 0x1A
// is data.
void get_undefined(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    *reclen = 0;
    if (bufsize == 0) {
        // No piece fits: skip one block so that the caller moves on.
        uint8_t first = 0;
        if (read_raw(fio, rc, &first, 1) == 0) {
            if (*rc == 0) *rc = FIO_RC_EOF;
            return;
        }
        if (skip_bytes(fio, rc, static_cast<std::int64_t>(fio->recsize) - 1)) *rc = FIO_RC_TRUNCATED;
        return;
    }
    const auto n = static_cast<std::size_t>(std::min(fio->recsize, bufsize));
    const std::size_t got = read_raw(fio, rc, buf, n);
    if (*rc != 0) return;
    if (got == 0) {
        *rc = FIO_RC_EOF;
        return;
    }
    *reclen = static_cast<int32_t>(got);
}

void get_eaf(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    uint8_t hdr[7];
    if (!read_head(fio, rc, reclen, hdr, 7)) {
        // The end of the file inside a group.
        if (*rc == FIO_RC_EOF && fio->eaf_digits != 0) refuse(fio, rc, reclen, FIO_FAULT_GROUP_OPEN);
        return;
    }
    int32_t digits = fio->eaf_digits;
    if (digits == 0) {
        if (is_letter_a(hdr[4])) {
            digits = 4;
        } else if (is_letter_a(hdr[6])) {
            digits = 6;
        } else {
            refuse(fio, rc, reclen, FIO_FAULT_NO_GROUP);
            return;
        }
    }
    std::int64_t total = 0;
    for (int32_t i = 0; i < digits; ++i) {
        if (!is_digit_byte(hdr[i])) {
            refuse(fio, rc, reclen, FIO_FAULT_NOT_DIGIT);
            return;
        }
        total = total * 10 + (hdr[i] & 0x0F);
    }
    if (total < 7) {
        refuse(fio, rc, reclen, FIO_FAULT_BELOW_FIELD);
        return;
    }
    fio->eaf_digits = is_letter_e(hdr[digits]) ? 0 : digits;
    deliver_with_header(fio, rc, reclen, buf, bufsize, hdr, 7, total - 7);
}

// Records ended by a one- or two-byte delimiter, read ahead in pieces of
// 512 bytes into the handle's buffer. A first delimiter byte at the end of
// the read-ahead is held back and read again with the next piece, so a
// pair split between two reads is found whole.
//
// The file is read raw. A single 0x1A that is the last byte of the file
// and stands where a line begins (at the start of the file or right after
// a delimiter) is the end-of-file mark: the end of the file, not a line.
// Anywhere else a 0x1A is data. The byte's place in the file decides, not
// where a read of 512 bytes happens to end.
void get_delimited(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    constexpr uint8_t kEndMark = 0x1A;
    const uint8_t last = fio->delim[0];
    const uint8_t first = fio->delim[1];
    const bool two = fio->delim[3] == 2;
    int32_t len = 0;
    bool hold = false, at_eof = false;
    for (;;) {
        // A lone 0x1A where a line begins: the mark when nothing follows it.
        const bool mark = len == 0 && fio->in_line == 0 && fio->pending == 1 && fio->cursor[0] == kEndMark;
        if (mark && at_eof) {
            fio->cursor += 1;
            fio->pending = 0;
            *rc = FIO_RC_EOF;
            *reclen = 0;
            return;
        }
        if (fio->pending == 0 || hold || mark) {
            const int32_t keep = fio->pending;
            if (keep > 0 && fio->cursor != fio->buffer) {
                std::memmove(fio->buffer, fio->cursor, static_cast<std::size_t>(keep));
            }
            fio->cursor = fio->buffer;
            int32_t r = 0;
            const std::size_t got = read_raw(fio, &r, fio->buffer + keep, FIO_READ_CHUNK);
            if (r != 0) {
                // A read that failed part-way is no end of the file (nor
                // the place of an end-of-file mark).
                *rc = r;
                *reclen = len;
                return;
            }
            at_eof = got < FIO_READ_CHUNK;
            if (got == 0 && keep == 0) {
                // The end of the file: a line begun and not ended is the
                // last record.
                *rc = len > 0 ? FIO_RC_EOF_IN_RECORD : FIO_RC_EOF;
                *reclen = len;
                fio->in_line = 0;
                return;
            }
            fio->pending = keep + static_cast<int32_t>(got);
            hold = false;
            continue;  // a lone 0x1A may have come with this read
        }
        const uint8_t *p = fio->cursor;
        const int32_t avail = fio->pending;
        int32_t data = avail, used = avail;
        bool done = false;
        const auto *hit = static_cast<const uint8_t *>(std::memchr(p, last, static_cast<std::size_t>(avail)));
        if (hit != nullptr) {
            const auto i = static_cast<int32_t>(hit - p);
            if (!two) {
                data = i;
                used = i + 1;
                done = true;
            } else if (i > 0 && p[i - 1] == first) {
                data = i - 1;
                used = i + 1;
                done = true;
            } else if (i == 0 && len > 0 && buf[len - 1] == first) {
                // The pair began with the last data byte taken.
                --len;
                data = 0;
                used = 1;
                done = true;
            } else {
                data = i + 1;
                used = i + 1;
            }
        } else if (two && p[avail - 1] == first && !at_eof) {
            data = used = avail - 1;
            hold = true;
        }
        fio->cursor += used;
        fio->pending -= used;
        // The bytes taken end a line (its delimiter among them) or leave
        // the reader inside one.
        fio->in_line = done ? 0 : 1;
        if (data > bufsize - len) {
            std::memcpy(buf + len, p, static_cast<std::size_t>(bufsize - len));
            *reclen = bufsize;
            *rc = FIO_RC_TRUNCATED;
            return;
        }
        std::memcpy(buf + len, p, static_cast<std::size_t>(data));
        len += data;
        if (done) {
            *reclen = len;
            return;
        }
    }
}

namespace {

struct Line {
    int32_t stored = 0;    // bytes placed in the buffer
    int32_t length = 0;    // the record: the bytes before a line end or a NUL
    int32_t taken = 0;     // bytes taken from the stream
    int32_t nul_at = -1;   // first NUL among the stored bytes
    bool line_end = false; // the line ended with LF (or CR LF) taken
    bool at_eof = false;   // the file ended right behind the bytes read
    int32_t error = 0;     // the system error of a read that failed
};

// The system error of a getc that answered EOF, or 0 at the end of the
// file.
int32_t getc_error(FILE *f) { return std::ferror(f) ? system_rc() : 0; }

// Line input: at most cap bytes, stopping after LF, and, with at_nul, right
// behind a NUL (a line refused for it is not read to its end). A line whose
// CR fills the buffer ends there when LF follows: CR LF is its line end, as
// it is of any line. Returns false at the end of the file or a read error
// (line.error) before any byte; a read that fails inside the line sets
// line.error.
bool read_line(FILE *f, uint8_t *buf, int32_t cap, bool at_nul, Line &line)
{
    int c = wait_getc(f);
    if (c == EOF) {
        line.error = getc_error(f);
        return false;
    }
    for (;;) {
        if (line.stored >= cap) {
            line.taken = line.stored;
            if (c == '\n' && line.stored > 0 && buf[line.stored - 1] == '\r') {
                line.line_end = true;
                line.length = line.stored - 1;
                ++line.taken;
                return true;
            }
            // The buffer is full and the line goes on: its next byte goes
            // back to the stream.
            ungetc(c, f);
            line.length = line.stored;
            return true;
        }
        buf[line.stored++] = static_cast<uint8_t>(c);
        if (c == 0 && line.nul_at < 0) {
            line.nul_at = line.stored - 1;
            if (at_nul) {
                line.taken = line.stored;
                line.length = line.nul_at;
                return true;
            }
        }
        if (c == '\n') {
            line.line_end = true;
            line.taken = line.stored;
            line.length = line.stored - 1;
            if (line.length > 0 && buf[line.length - 1] == '\r') --line.length;
            return true;
        }
        c = wait_getc(f);
        if (c == EOF) {
            line.error = getc_error(f);
            line.at_eof = line.error == 0;
            line.taken = line.stored;
            line.length = line.stored;
            return true;
        }
    }
}

}  // namespace

// Stream text read from a file. A line refused (98: it holds a NUL, or it
// is longer than the buffer) is answered at once, never read to its end
// (which a device such as /dev/zero never reaches); when its line end
// stands right behind the bytes delivered (LF or CR LF), the reader takes
// it, so nothing of the line is left, else in_line is 1 and the next call
// skips the rest of the line first. A last line without line end is 105.
void get_stream_file(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize)
{
    FILE *f = fio->file;
    *reclen = 0;
    if (fio->in_line != 0) {
        fio->in_line = 0;
        int c;
        while ((c = wait_getc(f)) != EOF) {
            ++fio->line_end;
            if (c == '\n') break;
        }
        if (c == EOF && std::ferror(f)) {
            *rc = system_rc();
            return;
        }
    }
    Line line;
    if (!read_line(f, buf, std::max(bufsize - 1, 0), true, line) || line.error != 0) {
        *rc = line.error != 0 ? line.error : FIO_RC_EOF;
        return;
    }
    fio->line_end += line.taken;
    *reclen = line.length;
    if (line.line_end) return;
    if (line.at_eof) {
        *rc = FIO_RC_EOF_IN_RECORD;
        return;
    }
    *rc = FIO_RC_TEXT_LINE;
    if (line.nul_at >= 0) {
        fio->in_line = 1;
        return;
    }
    // Longer than the buffer: its line end, if it comes right behind.
    int c = wait_getc(f);
    if (c == '\n') {
        ++fio->line_end;
        return;
    }
    if (c == '\r') {
        ++fio->line_end;
        c = wait_getc(f);
        if (c == '\n') {
            ++fio->line_end;
            return;
        }
    }
    if (c != EOF) {
        ungetc(c, f);
    } else if (std::ferror(f)) {
        *rc = system_rc();
        *reclen = 0;
        return;
    }
    fio->in_line = 1;
}

// Stream text read from standard input: a line without LF is delivered
// with rc 1 and its rest comes with the next call.
void get_stream_stdin(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf,
                      int32_t bufsize)
{
    FILE *f = fio->file;
    Line line;
    if (!read_line(f, buf, std::max(bufsize - 1, 0), false, line) || line.error != 0) {
        *rc = line.error != 0 ? line.error : FIO_RC_EOF;
        *reclen = 0;
        return;
    }
    *reclen = line.length;
    if (!line.line_end) *rc = FIO_RC_TRUNCATED;
}

// ------------------------------------------------------------------ writers

void put_prefixed(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    const int32_t format = fio->format;
    const int32_t len = *reclen;
    if (len > max_prefixed(format)) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    uint8_t pre[4];
    int32_t plen = 2;
    switch (format) {
    case FIO_RECFM_VAR2B_DATA:
        pre[0] = static_cast<uint8_t>(len >> 8);
        pre[1] = static_cast<uint8_t>(len);
        break;
    case FIO_RECFM_VAR_INTEL:
        pre[0] = static_cast<uint8_t>(len + 2);
        pre[1] = static_cast<uint8_t>((len + 2) >> 8);
        break;
    case FIO_RECFM_VAR_4B:
        pre[0] = static_cast<uint8_t>((len + 4) >> 8);
        pre[1] = static_cast<uint8_t>(len + 4);
        pre[2] = pre[3] = fio->pad_char;
        plen = 4;
        break;
    case FIO_RECFM_VAR_ASCII:
    case FIO_RECFM_VAR_EBCDIC: {
        const int32_t v = len + 4;
        const auto zone = static_cast<uint8_t>(fio->digit_zone);
        pre[0] = static_cast<uint8_t>(zone + v / 1000);
        pre[1] = static_cast<uint8_t>(zone + v / 100 % 10);
        pre[2] = static_cast<uint8_t>(zone + v / 10 % 10);
        pre[3] = static_cast<uint8_t>(zone + v % 10);
        plen = 4;
        break;
    }
    default:
        pre[0] = static_cast<uint8_t>((len + 2) >> 8);
        pre[1] = static_cast<uint8_t>(len + 2);
        break;
    }
    if (write_bytes(fio, rc, pre, static_cast<std::size_t>(plen))) {
        write_bytes(fio, rc, record, static_cast<std::size_t>(len));
    }
}

// undefined: the record as it is.
void put_raw(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    write_bytes(fio, rc, record, static_cast<std::size_t>(*reclen));
}

// var_2b_in, var_4b_in: the record as it is, when it begins with its own
// length (a big-endian word that counts the whole record). Any other record
// would not read back: refused (35) before anything is written; so is an
// empty record, which holds no length and would leave no trace in the file.
void put_in_header(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    const int32_t len = *reclen;
    const int32_t hl = fio->format == FIO_RECFM_VAR_2B_IN ? 2 : 4;
    if (len < hl || static_cast<int32_t>(be16(record)) != len) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    write_bytes(fio, rc, record, static_cast<std::size_t>(len));
}

// eaf: the record as it is, when its header reads back as the reader takes
// it: where a group must begin the letter A (byte 4 for four length digits,
// else byte 6 for six), length digits that count the whole record, and the
// letter E ending the group (eaf_digits keeps the group's digit count).
// Any other record, the empty one among them, is refused (35) before
// anything is written.
void put_eaf(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    const int32_t len = *reclen;
    int32_t digits = fio->eaf_digits;
    if (len < 7) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    if (digits == 0) digits = is_letter_a(record[4]) ? 4 : is_letter_a(record[6]) ? 6 : 0;
    std::int64_t total = 0;
    for (int32_t i = 0; i < digits; ++i) {
        if (!is_digit_byte(record[i])) {
            digits = 0;
            break;
        }
        total = total * 10 + (record[i] & 0x0F);
    }
    if (digits == 0 || total != len) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    if (write_bytes(fio, rc, record, static_cast<std::size_t>(len)))
        fio->eaf_digits = is_letter_e(record[digits]) ? 0 : digits;
}

// eaf output at the close: a group begun and not ended by its E record
// would read back as a file that ends inside a group (50).
void eaf_close(FioControl *fio, int32_t *rc)
{
    if (fio->open_mode == ZK_OPEN_WRITE && fio->eaf_digits != 0 && *rc == 0) *rc = FIO_RC_STRUCTURE;
}

void put_fix(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    const int32_t size = fio->recsize;
    const int32_t len = *reclen;
    if (len >= size) {
        if (write_bytes(fio, rc, record, static_cast<std::size_t>(size)) && len > size) {
            *rc = FIO_RC_TRUNCATED;
        }
        return;
    }
    if (!write_bytes(fio, rc, record, static_cast<std::size_t>(len))) return;
    uint8_t pad[FIO_READ_CHUNK];
    std::memset(pad, fio->pad_char, sizeof pad);
    int32_t left = size - len;
    while (left > 0) {
        const int32_t piece = std::min<int32_t>(left, FIO_READ_CHUNK);
        if (!write_bytes(fio, rc, pad, static_cast<std::size_t>(piece))) return;
        left -= piece;
    }
    *rc = FIO_RC_PADDED;
}

int32_t longest_text_record(const FioControl &fio)
{
    if (fio.text_lines == FIO_TEXT_LINES) return kLongestLine;
    const bool twice = fio.delim[3] == 2 && fio.out_delim[0] == fio.out_delim[1];
    return twice ? kLongestDelimited - 1 : kLongestDelimited;
}

int32_t longest_record(const FioControl *fio)
{
    if (fio == nullptr || fio->access_mode == FIO_ACCESS_USER) return -1;
    if (fio->format == FIO_RECFM_DELIMITED || fio->format == FIO_RECFM_STREAM)
        return fio->text_lines == FIO_TEXT_NONE ? -1 : longest_text_record(*fio);
    return is_prefixed(fio->format) ? max_prefixed(fio->format) : -1;
}

LineFault text_line_fault(const FioControl *fio, const uint8_t *record, int32_t length)
{
    if (fio == nullptr || fio->access_mode == FIO_ACCESS_USER || fio->text_lines == FIO_TEXT_NONE)
        return LineFault::none;
    const int32_t format = fio->format;
    if (format != FIO_RECFM_DELIMITED && format != FIO_RECFM_STREAM) return LineFault::none;
    const auto n = static_cast<std::size_t>(std::max(length, 0));
    const uint8_t *end = record + n;
    if (fio->text_lines == FIO_TEXT_LINES) {
        // Read back by a line reader: it ends a line at the first LF,
        // refuses a line holding a zero byte, drops a CR in front of the LF
        // and takes at most kLongestLine bytes before it.
        if (length > longest_text_record(*fio)) return LineFault::too_long;
        if (n > 0 && std::memchr(record, 0x00, n) != nullptr) return LineFault::zero_byte;
        if (n > 0 && std::memchr(record, '\n', n) != nullptr) return LineFault::delimiter;
        if (n > 0 && record[n - 1] == '\r') return LineFault::trailing_cr;
        return LineFault::none;
    }
    // Read back by the delimited reader: a record ends where its delimiter
    // first shows behind its start. A two-byte delimiter of one byte twice
    // also begins at a last record byte of that value.
    if (length > longest_text_record(*fio)) return LineFault::too_long;
    const std::size_t dl = fio->delim[3];
    const uint8_t *d = fio->out_delim;
    if (n >= dl && std::search(record, end, d, d + dl) != end) return LineFault::delimiter;
    if (dl == 2 && d[0] == d[1] && n > 0 && record[n - 1] == d[0]) return LineFault::delimiter;
    // An empty record behind the one-byte delimiter 1A at the end of the
    // file is that file's end-of-file mark.
    if (dl == 1 && d[0] == 0x1A && n == 0) return LineFault::end_mark;
    return LineFault::none;
}

// Delimited text: the record, then the delimiter bytes (the open refuses a
// delimiter length above 2; asn1_stream has a writer of its own). A text record its reader would
// not give back as it is is refused (35) before any of it is written.
void put_delimited(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    if (text_line_fault(fio, record, *reclen) != LineFault::none) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    if (write_bytes(fio, rc, record, static_cast<std::size_t>(*reclen))) {
        write_bytes(fio, rc, fio->out_delim, fio->delim[3]);
    }
}

// Stream text to standard output: the whole record, then LF, the same
// bytes a file written without a delimiter gets; a record no line reader
// gives back as it is is refused (35) before any of it is written.
void put_stream_stdout(FioControl *fio, int32_t *rc, int32_t *reclen, const uint8_t *record)
{
    if (text_line_fault(fio, record, *reclen) != LineFault::none) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    const auto len = static_cast<std::size_t>(*reclen);
    if ((len > 0 && std::fwrite(record, 1, len, fio->file) != len) || std::fputc('\n', fio->file) == EOF) {
        *rc = FIO_RC_STDOUT_WRITE;
    }
}

}  // namespace zark::fio
