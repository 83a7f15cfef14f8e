// zark - record file access: recognising a ZARKFILE's physical framing
// (recformat_detect) and reading its physical records one per call.
//
// The readers take their bytes through the read-ahead (cursor, pending):
// on standard input, and on any file that cannot be read again from its
// start (a pipe, a FIFO), it first holds the seven probe bytes, and the
// printable reader gives back there what it read beyond a short record.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fiomod.h"
#include "common/zk_boundary.h"
#include "fileio/fiomod_internal.h"

namespace zark::fio {

namespace {

constexpr int32_t kUnknownRecsize = 32760;

// Digit of a printable length letter, or -1 for a byte that is no letter
// of the alphabet starting at base (0x41 ASCII, 0xC1 EBCDIC).
int letter_digit(uint8_t c, int base)
{
    if (base == 0x41) return (c >= 0x41 && c <= 0x50) ? c - 0x41 : -1;
    if (c >= 0xC1 && c <= 0xC9) return c - 0xC1;
    if (c >= 0xD1 && c <= 0xD7) return c - 0xD1 + 9;
    return -1;
}

void set_letters(FioControl *fio, int base)
{
    fio->letter_base = static_cast<int16_t>(base);
    for (int i = 0; i < static_cast<int>(sizeof fio->letter_value); ++i) {
        const int d = letter_digit(static_cast<uint8_t>(base + i), base);
        fio->letter_value[i] = static_cast<uint8_t>(d < 0 ? 0 : d);
    }
}

// Value of three length letters of the alphabet starting at base, or -1
// when one is no letter of it.
int32_t letters_value(const uint8_t *p, int base)
{
    int32_t v = 0;
    for (int i = 0; i < 3; ++i) {
        const int d = letter_digit(p[i], base);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Puts k bytes back in front of the read-ahead.
void give_back(FioControl *fio, const uint8_t *src, int32_t k)
{
    if (k <= 0) return;
    if (fio->pending == 0) {
        fio->cursor = fio->buffer + k;
    } else if (fio->cursor - fio->buffer < k) {
        std::memmove(fio->buffer + k, fio->cursor, static_cast<std::size_t>(fio->pending));
        fio->cursor = fio->buffer + k;
    }
    fio->cursor -= k;
    std::memcpy(fio->cursor, src, static_cast<std::size_t>(k));
    fio->pending += k;
}

// Skips n bytes: the read-ahead first, then the stream. A read error sets
// *rc and returns false.
bool skip_ahead(FioControl *fio, int32_t *rc, std::int64_t n)
{
    if (n <= 0) return true;
    const int32_t from_ahead = static_cast<int32_t>(std::min<std::int64_t>(n, fio->pending));
    fio->cursor += from_ahead;
    fio->pending -= from_ahead;
    return skip_bytes(fio, rc, n - from_ahead);
}

// Delivers a physical record of len bytes whose first have bytes are in
// lead: as many as fit bufsize, the rest skipped. rc 0 whole, 1 cut by
// bufsize or by the end of the file, or the system error.
int32_t deliver(FioControl *fio, int32_t *rc, uint8_t *buf, int32_t bufsize, const uint8_t *lead,
                int32_t have, std::int64_t len)
{
    if (bufsize < have) {
        std::memcpy(buf, lead, static_cast<std::size_t>(bufsize));
        if (!skip_ahead(fio, rc, len - have)) return 0;
        *rc = FIO_RC_TRUNCATED;
        return bufsize;
    }
    std::memcpy(buf, lead, static_cast<std::size_t>(have));
    const std::int64_t body = len - have;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(body, bufsize - have));
    const std::size_t got = take(fio, rc, buf + have, want);
    if (*rc != 0) return have;
    if (got < want) {
        *rc = FIO_RC_TRUNCATED;
    } else if (body > static_cast<std::int64_t>(want)) {
        if (!skip_ahead(fio, rc, body - static_cast<std::int64_t>(want))) return have;
        *rc = FIO_RC_TRUNCATED;
    }
    return have + static_cast<int32_t>(got);
}

bool all_equal(const uint8_t *p, int32_t n)
{
    for (int32_t i = 1; i < n; ++i) {
        if (p[i] != p[0]) return false;
    }
    return true;
}

// Takes the n head bytes of a record into head; true when all came. A
// short last piece of the file reads as its end where at_end(got) finds
// it is fill, else as a record cut short.
template <class AtEnd>
bool take_head(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf, int32_t bufsize, uint8_t *head,
               std::size_t n, AtEnd at_end)
{
    *reclen = 0;
    const std::size_t got = take(fio, rc, head, n);
    if (*rc != 0) return false;
    if (got == n) return true;
    if (at_end(got)) {
        *rc = FIO_RC_EOF;
        return false;
    }
    const int32_t k = std::min(static_cast<int32_t>(got), bufsize);
    std::memcpy(buf, head, static_cast<std::size_t>(k));
    *reclen = k;
    *rc = FIO_RC_TRUNCATED;
    return false;
}

// Longest physical record of the container (its element-offset word has 15
// bits).
constexpr std::int64_t kLongestRecord = 32767;

// A binary record head: the length word of a record of 6 to 32767 bytes,
// then the element-offset word with the checksum bit and an offset of 0
// (no element begins in the record) or inside the payload.
bool record_head(const uint8_t *w)
{
    const std::int64_t len = static_cast<std::int64_t>(be16(w)) + 2;
    const uint32_t word = be16(w + 2);
    if (len < 6 || len > kLongestRecord || (word & 0x8000) == 0) return false;
    const uint32_t off = word & 0x7FFF;
    return off == 0 || (off >= 4 && off + 3 <= len);
}

// Whether the binary reader takes the four bytes at w, where a record is
// to begin, for NUL fill: a NUL that begins neither a variable prefix nor
// a record head, behind which no record's first bytes can stand (a length
// below 6, or bit 7 set in the third or fourth byte).
bool fill_word(const uint8_t *w)
{
    const uint32_t w0 = be16(w);
    return w[0] == 0x00 && w0 != be16(w + 2) + 4 && !record_head(w) &&
           (w0 < 4 || ((w[2] | w[3]) & 0x80) != 0);
}

// Whether the stream can go back to offset 0: a regular file or a block
// device.
bool rereadable(std::FILE *file)
{
    struct stat st {};
    if (::fstat(fileno(file), &st) != 0) return true;  // the seek will say why
    return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

}  // namespace

void detect_open(FioControl *fio, int32_t *rc, int32_t *recformat, int32_t *recsize)
{
    const std::size_t got = read_raw(fio, rc, fio->probe, FIO_PROBE);
    if (*rc != 0) return;
    if (got < FIO_PROBE) {
        *rc = FIO_RC_SHORT_DETECT;
        return;
    }
    const uint8_t *p = fio->probe;
    int32_t v = 0;
    if (p[3] == 0x04) {
        fio->format = FIO_RECFM_DETECTED_RECLEN;
        *recformat = FIO_RECFM_FIX;
        *recsize = static_cast<int32_t>(be16(p)) + 2;
    } else if (p[5] == 0x04) {
        fio->format = FIO_RECFM_DETECTED_VARIABLE;
        *recformat = FIO_RECFM_VARIABLE;
        *recsize = static_cast<int32_t>(be16(p));
    } else if ((p[3] == 0x66 || p[3] == 0x62) && (v = letters_value(p, 0x41)) >= 0) {
        fio->format = FIO_RECFM_DETECTED_PRINTABLE;
        set_letters(fio, 0x41);
        *recformat = FIO_RECFM_STREAM;
        *recsize = v + 4;
    } else if ((p[3] == 0x86 || p[3] == 0x82) && (v = letters_value(p, 0xC1)) >= 0) {
        fio->format = FIO_RECFM_DETECTED_PRINTABLE;
        set_letters(fio, 0xC1);
        *recformat = FIO_RECFM_STREAM;
        *recsize = v + 4;
    } else {
        fio->format = FIO_RECFM_DETECTED_RECLEN;
        *recformat = FIO_RECFM_FIX;
        *recsize = kUnknownRecsize;
    }
    // A ZARKFILE begins with its first record, and fill only ever follows a
    // record: a file whose first bytes the binary reader would take for
    // fill is none. Refused here, from the probe, since the reader would
    // skip the NULs to the end of the file (for ever on /dev/zero).
    if (fio->format != FIO_RECFM_DETECTED_PRINTABLE && fill_word(p)) {
        *rc = FIO_RC_SHORT_DETECT;
        return;
    }
    // A file that cannot be read again from its start (a pipe, a FIFO, a
    // terminal, a socket: standard input by another name) replays the
    // probe as standard input does; a regular file or a block device is
    // read again from offset 0.
    if (fio->std_stream != 0 || !rereadable(fio->file)) {
        fio->format += FIO_STDIN_FLAG;
    } else {
        errno = 0;
        if (fseeko(fio->file, 0, SEEK_SET) != 0) *rc = system_rc();
    }
}

namespace {

// The next byte of the read-ahead or the stream; false at the end of the
// file (rc the system error when the read failed).
bool next_byte(FioControl *fio, int32_t *rc, uint8_t *b)
{
    if (fio->pending > 0) {
        *b = *fio->cursor++;
        --fio->pending;
        return true;
    }
    errno = 0;
    const int c = wait_getc(fio->file);
    if (c == EOF) {
        if (std::ferror(fio->file)) *rc = system_rc();
        return false;
    }
    *b = static_cast<uint8_t>(c);
    return true;
}

// What stands behind NUL fill.
struct AfterFill {
    int32_t rc = 0;      // 0 a record, 2 the end, 1 a cut tail, 50 no record head
    uint8_t head[4] = {}; // the record's first four bytes, or the tail
    int32_t have = 0;
    std::int64_t len = 0; // the record's length
};

// A single end byte, or two or three equal bytes, end the file.
bool end_mark(const uint8_t *p, int32_t n)
{
    if (n == 1) return p[0] == 0x00 || p[0] == 0x1A || p[0] == 0x20 || p[0] == 0x40 || p[0] == 0xFF;
    return n == 0 || all_equal(p, n);
}

// Skips the NUL fill in front of the next binary record; read holds the n
// bytes read so far, the first a NUL. The record begins at the first byte
// that is no NUL b (the high byte of a length word of 256 or more) or at
// the NUL just before it (a shorter record): behind b stand x, y, z, and
// the record head is either 00 b x y or b x y z. A record is at most 32767
// bytes long and its first element lies inside its payload, so never both
// are heads; neither is damage.
AfterFill skip_fill(FioControl *fio, const uint8_t *read, int32_t n)
{
    AfterFill out;
    uint8_t q[4];
    int32_t k = 0;
    int32_t i = 0;
    while (i < n && read[i] == 0x00) ++i;
    for (; i < n; ++i) q[k++] = read[i];
    if (k == 0) {
        uint8_t b = 0;
        do {
            if (!next_byte(fio, &out.rc, &b)) {
                if (out.rc == 0) out.rc = FIO_RC_EOF;
                return out;
            }
        } while (b == 0x00);
        q[k++] = b;
    }
    while (k < 4) {
        uint8_t b = 0;
        if (!next_byte(fio, &out.rc, &b)) {
            if (out.rc != 0) return out;
            out.rc = end_mark(q, k) ? FIO_RC_EOF : FIO_RC_TRUNCATED;
            std::memcpy(out.head, q, static_cast<std::size_t>(k));
            out.have = k;
            return out;
        }
        q[k++] = b;
    }
    const uint8_t shorter[4] = {0x00, q[0], q[1], q[2]};
    if (record_head(shorter)) {
        std::memcpy(out.head, shorter, 4);
        give_back(fio, q + 3, 1);
    } else if (record_head(q)) {
        std::memcpy(out.head, q, 4);
    } else {
        out.rc = FIO_RC_STRUCTURE;
        return out;
    }
    out.have = 4;
    out.len = static_cast<std::int64_t>(be16(out.head)) + 2;
    return out;
}

}  // namespace

static void SkipFilling_body(FioControl *fio, int32_t *rc, uint8_t *buffer, int32_t *reclen,
                             int32_t *have, uint8_t * /*wpos*/)
{
    *reclen = 0;
    const AfterFill f = skip_fill(fio, buffer, std::clamp(*have, 0, 4));
    if (f.rc != 0) {
        *rc = f.rc == FIO_RC_TRUNCATED ? FIO_RC_EOF : f.rc;
        return;
    }
    std::memcpy(buffer, f.head, 3);
    give_back(fio, f.head + 3, 1);
    *have = 3;
    *reclen = static_cast<int32_t>(f.len);
}

extern "C" void SkipFilling(FioControl *fio, int32_t *rc, uint8_t *buffer, int32_t *reclen,
                            int32_t *have, uint8_t * wpos)
{
    zark::answer_in(rc, [&] { SkipFilling_body(fio, rc, buffer, reclen, have, wpos); });
}

// Binary encoding, with or without a variable prefix, with NUL fill.
void get_detected_binary(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf,
                         int32_t bufsize)
{
    uint8_t w[4];
    const auto fill = [&w](std::size_t got) { return end_mark(w, static_cast<int32_t>(got)); };
    if (!take_head(fio, rc, reclen, buf, bufsize, w, 4, fill)) return;
    const uint32_t w0 = be16(w), w1 = be16(w + 2);
    int32_t have = 4;
    std::int64_t len = static_cast<std::int64_t>(w0) + 2;
    if (w0 == w1 + 4) {
        // A variable prefix in front of the record's own length word.
        w[0] = w[2];
        w[1] = w[3];
        have = 2;
        len = static_cast<std::int64_t>(w0) - 2;
    } else if (fill_word(w)) {
        // Fill: NULs up to the next record (a single NUL included, whose
        // word then holds the next record's first bytes).
        const AfterFill f = skip_fill(fio, w, 4);
        *rc = f.rc;
        if (f.rc == FIO_RC_TRUNCATED) {
            const int32_t k = std::min(f.have, bufsize);
            std::memcpy(buf, f.head, static_cast<std::size_t>(k));
            *reclen = k;
        }
        if (f.rc != 0) return;
        std::memcpy(w, f.head, 4);
        len = f.len;
    }
    const int32_t n = deliver(fio, rc, buf, bufsize, w, have, len);
    if (*rc == FIO_RC_TRUNCATED && n >= 2 && all_equal(buf, n)) {
        // Fill at the end of the file.
        *rc = FIO_RC_EOF;
        return;
    }
    *reclen = n;
}

// Printable encoding: three length letters, records between LF or CR LF.
void get_detected_printable(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf,
                            int32_t bufsize)
{
    uint8_t h[5];
    const auto end_tail = [&h](std::size_t got) {
        static constexpr struct {
            const char *bytes;
            std::size_t n;
        } kEndTails[] = {{"", 0},         {"\n", 1},       {"\x1a", 1},
                         {"\r\n", 2},     {"\n\x1a", 2},   {"\r\n\x1a", 3}};
        for (const auto &t : kEndTails)
            if (t.n == got && std::memcmp(t.bytes, h, got) == 0) return true;
        return false;
    };
    // NUL fill in front of a record (a fix file with cut records): letters
    // and line ends are never NUL.
    uint8_t first = 0;
    *reclen = 0;
    do {
        if (!next_byte(fio, rc, &first)) {
            if (*rc == 0) *rc = FIO_RC_EOF;
            return;
        }
    } while (first == 0x00);
    give_back(fio, &first, 1);
    if (!take_head(fio, rc, reclen, buf, bufsize, h, 5, end_tail)) return;
    int32_t skip = 0;
    if (h[0] == '\n') {
        skip = 1;
    } else if (h[0] == '\r') {
        if (h[1] != '\n') {
            *rc = FIO_RC_BAD_LINE;
            return;
        }
        skip = 2;
    }
    const uint8_t *letters = h + skip;
    int32_t have = 5 - skip;
    const int base = (letters[0] >= 0x41 && letters[0] <= 0x50) ? 0x41 : 0xC1;
    if (base != fio->letter_base) set_letters(fio, base);
    const int32_t v = letters_value(letters, fio->letter_base);
    if (v < 0) {
        *rc = FIO_RC_BAD_LINE;
        return;
    }
    const int32_t len = v + 4;
    if (have > len) {
        give_back(fio, letters + len, have - len);
        have = len;
    }
    *reclen = deliver(fio, rc, buf, bufsize, letters, have, len);
}

}  // namespace zark::fio
