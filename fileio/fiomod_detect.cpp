// zark - record file access: recognising a ZARKFILE's physical framing
// (recformat_detect) and reading its physical records one per call.
//
// The readers take their bytes through the read-ahead (cursor, pending):
// on standard input it first holds the seven probe bytes, and the
// printable reader gives back there what it read beyond a short record.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fiomod.h"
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

// Skips n bytes: the read-ahead first, then the stream.
void skip_ahead(FioControl *fio, std::int64_t n)
{
    if (n <= 0) return;
    const int32_t from_ahead = static_cast<int32_t>(std::min<std::int64_t>(n, fio->pending));
    fio->cursor += from_ahead;
    fio->pending -= from_ahead;
    skip_bytes(fio, n - from_ahead);
}

// Delivers a physical record of len bytes whose first have bytes are in
// lead: as many as fit bufsize, the rest skipped. rc 0 whole, 1 cut by
// bufsize or by the end of the file, or the system error.
int32_t deliver(FioControl *fio, int32_t *rc, uint8_t *buf, int32_t bufsize, const uint8_t *lead,
                int32_t have, std::int64_t len)
{
    if (bufsize < have) {
        std::memcpy(buf, lead, static_cast<std::size_t>(bufsize));
        skip_ahead(fio, len - have);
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
        skip_ahead(fio, body - static_cast<std::int64_t>(want));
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
    if (fio->std_stream != 0) {
        fio->format += FIO_STDIN_FLAG;
    } else {
        errno = 0;
        if (fseeko(fio->file, 0, SEEK_SET) != 0) *rc = system_rc();
    }
}

extern "C" void SkipFilling(FioControl *fio, int32_t *rc, uint8_t *buffer, int32_t *reclen,
                            int32_t *have, uint8_t * /*wpos*/)
{
    uint8_t prev2 = *have >= 2 ? buffer[*have - 2] : 0;
    uint8_t prev1 = *have >= 1 ? buffer[*have - 1] : 0;
    FILE *f = fio->file;
    for (;;) {
        int c;
        if (fio->pending > 0) {
            c = *fio->cursor++;
            --fio->pending;
        } else {
            errno = 0;
            c = getc_unlocked(f);
            if (c == EOF) {
                *rc = std::ferror(f) ? system_rc() : FIO_RC_EOF;
                *reclen = 0;
                return;
            }
        }
        if (c == 0x80) {
            buffer[0] = prev2;
            buffer[1] = prev1;
            buffer[2] = 0x80;
            *have = 3;
            *reclen = static_cast<int32_t>(prev2 << 8 | prev1) + 2;
            return;
        }
        prev2 = prev1;
        prev1 = static_cast<uint8_t>(c);
    }
}

// Binary encoding, with or without a variable prefix, with NUL fill.
void get_detected_binary(FioControl *fio, int32_t *rc, int32_t *reclen, uint8_t *buf,
                         int32_t bufsize)
{
    uint8_t w[4];
    const auto fill = [&w](std::size_t got) {
        return got == 0 || (got >= 2 && all_equal(w, static_cast<int32_t>(got))) ||
               (got == 1 && (w[0] == 0x00 || w[0] == 0x1A || w[0] == 0x20 || w[0] == 0x40 || w[0] == 0xFF));
    };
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
    }
    if (len <= 6) {
        int32_t found = 0;
        SkipFilling(fio, rc, w, &found, &have, w + have);
        if (*rc != 0) return;
        len = found;
        if (len < have) {
            *rc = FIO_RC_STRUCTURE;
            return;
        }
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
