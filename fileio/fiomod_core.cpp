// zark - record file access: the handle, open, get, put, position, update,
// close, and the stream helpers every reader and writer uses.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "fiomod.h"
#include "common/zk_boundary.h"
#include "fileio/fiomod_dtaus_core.h"
#include "fileio/fiomod_handoff.h"
#include "fileio/fiomod_internal.h"
#include "fileio/fiomod_outformat.h"
#include "fileio/fiomod_user.h"
#include "fileio/fiomod_waiting.h"
#include "usrmod.h"

namespace zark::fio {

namespace {

constexpr std::size_t kStdioBuffer = 64 * 1024;

// The handle behind a slot, or null with rc -1 for an empty slot or a
// block that does not point to itself.
FioControl *checked(FioControl **handle, int32_t *rc)
{
    if (rc == nullptr) return nullptr;
    if (handle == nullptr || *handle == nullptr || (*handle)->self != *handle) {
        *rc = FIO_RC_FAIL;
        return nullptr;
    }
    return *handle;
}

// Whether the handle's stream is its own (closed with the handle): not
// standard input or output themselves.
bool owns_stream(const FioControl *fio)
{
    return fio->file != nullptr && fio->file != stdin && fio->file != stdout;
}

// Closes what an open made and releases the block.
void release(FioControl *fio)
{
    if (owns_stream(fio)) std::fclose(fio->file);
    std::free(fio->iobuf);
    std::free(fio->buffer);
    std::free(fio->asn1_hold);
    std::free(fio);
}

// Absolute value of a negative int argument; INT_MIN has none and stays
// the largest int.
int32_t magnitude(int32_t v)
{
    if (v >= 0) return v;
    return v == INT32_MIN ? INT32_MAX : -v;
}

int hex_digit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_stream_delimited(int32_t recformat)
{
    return recformat == FIO_RECFM_STREAM || recformat == FIO_RECFM_ASN1_STREAM;
}

void set_out_delim(FioControl *fio)
{
    std::memset(fio->out_delim, 0, sizeof fio->out_delim);
    if (fio->delim[3] == 1) {
        fio->out_delim[0] = fio->delim[0];
    } else if (fio->delim[3] == 2) {
        fio->out_delim[0] = fio->delim[1];
        fio->out_delim[1] = fio->delim[0];
    }
}

// The stdio buffer of a file stream. Without memory for it the stream
// takes the C library's own buffer, the same bytes go through: the one
// allocation of the file access a run does without (never inlined, so
// that a trace of the allocation names it).
[[gnu::noinline]] void give_buffer(FioControl *fio)
{
    fio->iobuf = static_cast<char *>(std::malloc(kStdioBuffer));
    if (fio->iobuf != nullptr) std::setvbuf(fio->file, fio->iobuf, _IOFBF, kStdioBuffer);
}

// Writes of a stream over a descriptor that does not block wait for room
// (write_whole), as the reads wait for data.
ssize_t write_waiting(void *cookie, const char *data, std::size_t n)
{
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    return static_cast<ssize_t>(write_whole(fd, data, n));
}

int close_descriptor(void *cookie) { return ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie))); }

// The stream standard error writes through while a guard stands: one for
// the process, unbuffered as standard error is, never closed (a thread of
// the caller may still hold it afterwards; it then writes to descriptor 2
// as standard error would).
FILE *waiting_stderr()
{
    static FILE *const kStream = [] {
        static const cookie_io_functions_t kIo{nullptr, &write_waiting, nullptr, nullptr};
        FILE *f = ::fopencookie(reinterpret_cast<void *>(static_cast<std::intptr_t>(STDERR_FILENO)), "w", kIo);
        if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }();
    return kStream;
}

// The stream every write open writes through: over a descriptor that does
// not block, one whose writes wait (closing fd with the stream when the
// handle owns it, never standard output); else stdout, or fd opened as it
// is. Null (errno set) when none can be made; fd is then left open.
FILE *write_stream(int fd, bool owned)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
        if (!owned) std::fflush(stdout);
        const cookie_io_functions_t io{nullptr, write_waiting, nullptr, owned ? close_descriptor : nullptr};
        return ::fopencookie(reinterpret_cast<void *>(static_cast<std::intptr_t>(fd)), "wb", io);
    }
    return owned ? ::fdopen(fd, "wb") : stdout;
}

bool open_file(FioControl *fio, int32_t *rc, const char *name, const char *mode, bool reading)
{
    errno = 0;
    fio->file = std::fopen(name, mode);
    if (fio->file == nullptr) {
        *rc = (reading && errno == ENOENT) ? FIO_RC_NOT_FOUND : system_rc();
        return false;
    }
    give_buffer(fio);
    return true;
}

// A write open: into the file the caller handed over, or the name opened.
bool open_output(FioControl *fio, int32_t *rc, const char *name)
{
    const int handed = take_write_descriptor();
    if (handed < 0) return open_file(fio, rc, name, "wb", false);
    errno = 0;
    const int fd = ::fcntl(handed, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) fio->file = write_stream(fd, true);
    if (fio->file == nullptr) {
        *rc = system_rc();
        if (fd >= 0) ::close(fd);
        return false;
    }
    give_buffer(fio);
    return true;
}

// Output format map of the write open.
int32_t map_output_format(int32_t f)
{
    switch (f) {
    case 0: case 1: case 2: case 3: case 16: case 18: case 32: case 40: case 48: case 56:
    case 64: case 72: case 216: case 224:
        return f;
    case 8: case 24:
        return 0;
    case 9: case 17: case 25:
        return 1;
    case 208:
        return 2;
    default:
        return dtaus::is_dtaus(f) ? f : 3;
    }
}

// The format a write open writes for the magnitude of its format argument:
// the flag 256 dropped, then mapped.
int32_t written_format(int32_t rf)
{
    if (rf > 255) rf -= 256;
    return map_output_format(rf);
}

// File attributes given to a write open: the working delimiter and the
// mapped format of attributes[0]. Returns false (rc set) for a delimiter
// written in hexadecimal with a character that is no hex digit.
bool take_attributes(FioControl *fio, int32_t *rc, PadSpec *pad, int32_t *recformat,
                     DelimiterCode *delim, int32_t attrlen, const uint8_t *attributes)
{
    auto attr = [&](int32_t i) -> uint8_t { return i < attrlen ? attributes[i] : 0; };
    const uint8_t f = attributes[0];
    uint8_t last = 0, first = 0, hex_len = 0;
    if (attrlen >= 2 && attrlen <= 9) {
        if ((attrlen == 3 || attrlen == 4) && f == FIO_RECFM_ASN1_BLK) {
            fio->pad_char = attr(1);
            if (pad->flag == FIO_PAD_DEFAULT) {
                pad->pad_char = attr(1);
                pad->flag = FIO_PAD_USE;
            }
        } else if (attrlen == 3 || attrlen == 4) {
            if (attr(2) == 0) {
                last = attr(1);
            } else {
                first = attr(1);
                last = attr(2);
            }
        } else if (attrlen == 5) {
            DelimiterCode d = 0;
            if (!hex_delimiter(attributes + 1, &d)) {
                *rc = FIO_RC_BAD_SIZE;
                return false;
            }
            last = static_cast<uint8_t>(d);
            first = static_cast<uint8_t>(d >> 8);
            hex_len = static_cast<uint8_t>(d >> 24);
        }
    }
    uint8_t len = hex_len != 0 ? hex_len : (last != 0 && first != 0) ? 2 : (last != 0 ? 1 : 0);
    auto clear = [&] { last = first = len = 0; };

    int32_t mapped = f;
    switch (f) {
    case 0:
        if (attrlen == 1) {
            mapped = 0;
        } else {
            mapped = 3;
            if (attrlen == 3) clear();
            if (attrlen == 5 && len == 1 && last == 0x0A) clear();
        }
        break;
    case 1:
        mapped = attrlen == 1 ? (*recformat == 1 ? 1 : 0) : 3;
        break;
    case 2:
        if (attrlen == 1) {
            mapped = *recformat == 2 ? 2 : 1;
        } else {
            mapped = attr(2) == 2 ? 2 : 1;
            clear();
        }
        break;
    case 4: mapped = 1; break;
    case 5: mapped = 2; break;
    case 6: mapped = 32; break;
    case 9: mapped = 18; break;
    case 16:
        mapped = 32;
        clear();
        break;
    case 32:
        if (attrlen == 1) {
            mapped = 32;
        } else {
            mapped = attr(1) == 'N' ? 56 : 0;
            clear();
        }
        break;
    default:
        break;
    }
    if (*recformat < 0) {
        *recformat = mapped;
        if (is_stream_delimited(mapped)) {
            const uint8_t bytes[4] = {last, first, 0, len};
            std::memcpy(delim, bytes, 4);
        }
    }
    return true;
}

void write_open(FioControl *fio, int32_t *rc, PadSpec *pad, int32_t *uio_parm2,
                const char *filename, int32_t *organisation, int32_t *recformat,
                int32_t *recsize, DelimiterCode *delim, int32_t *blksize, int32_t *accessmode,
                int32_t attrlen, const uint8_t *attributes)
{
    if (attrlen > 0 && !take_attributes(fio, rc, pad, recformat, delim, attrlen, attributes)) {
        return;
    }
    *organisation = 0;
    if (*recformat == FIO_UNSPECIFIED) *recformat = 0;
    int32_t rf = magnitude(*recformat);
    if (is_stream_delimited(rf)) {
        std::memcpy(fio->delim, delim, 4);
        if (fio->delim[3] > 2) {
            *rc = FIO_RC_BAD_SIZE;
            return;
        }
        set_out_delim(fio);
    }
    // asn1 is written as undefined is, and told so; the handle keeps the
    // format, whose writer takes only records its reader gives back.
    const bool asn1 = (rf > 255 ? rf - 256 : rf) == FIO_RECFM_ASN1;
    // A ZARKFILE's physical records come with the format + 256: their
    // framing is the container's, read back by the framing detection.
    const bool own_framing = rf > 255;
    rf = written_format(rf);
    *recformat = rf;

    int32_t rs = *recsize == FIO_UNSPECIFIED ? 0 : magnitude(*recsize);
    if (rs > 32768) rs = 0;
    *recsize = rs;
    const int32_t bs = *blksize == FIO_UNSPECIFIED ? 0 : magnitude(*blksize);
    *blksize = bs;
    fio->blksize = bs;
    if (pad->flag == FIO_PAD_DEFAULT) pad->flag = FIO_PAD_USE;
    if (pad->flag == FIO_PAD_USE) fio->pad_char = pad->pad_char;
    *uio_parm2 = 0;
    *accessmode = 0;
    if (rf == FIO_RECFM_FIX && rs == 0) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }

    // The reader of a text output: lines without a delimiter given, else
    // delimited records.
    if (rf == FIO_RECFM_STREAM && !own_framing)
        fio->text_lines = fio->delim[3] == 0 ? FIO_TEXT_LINES : FIO_TEXT_DELIMITED;
    if (fio->std_stream != 0) {
        errno = 0;
        fio->file = write_stream(STDOUT_FILENO, false);
        if (fio->file == nullptr) {
            *rc = system_rc();
            return;
        }
        if (fio->file != stdout) give_buffer(fio);
    } else {
        if (rf == FIO_RECFM_STREAM && fio->delim[3] == 0) {
            fio->delim[0] = 0x0A;
            fio->delim[1] = 0;
            fio->delim[2] = 0;
            fio->delim[3] = 1;
            set_out_delim(fio);
        }
        if (!open_output(fio, rc, filename)) return;
    }
    fio->format = asn1 ? FIO_RECFM_ASN1 : (rf == FIO_RECFM_STREAM && fio->delim[3] != 0) ? FIO_RECFM_DELIMITED : rf;
    fio->recsize = rs;
    if (rf == FIO_RECFM_VAR_ASCII) fio->digit_zone = 0x30;
    if (rf == FIO_RECFM_VAR_EBCDIC) fio->digit_zone = 0xF0;
    fio->pending = bs;
}

void read_open(FioControl *fio, int32_t *rc, int32_t openmode, PadSpec *pad,
               const char *filename, int32_t *organisation, int32_t *recformat,
               int32_t *recsize, DelimiterCode *delim, int32_t *blksize, int32_t *accessmode,
               int32_t *attrlen, uint8_t *attributes)
{
    if (*organisation > 0) {
        *rc = FIO_RC_BAD_ORGANISATION;
        return;
    }
    const int32_t rf = *recformat;
    if (is_stream_delimited(rf)) {
        std::memcpy(fio->delim, delim, 4);
        if (fio->delim[3] > 2) {
            *rc = FIO_RC_BAD_SIZE;
            return;
        }
    }
    if (rf == FIO_RECFM_ASN1_BLK) fio->pad_char = pad->pad_char;

    if (fio->std_stream != 0) {
        fio->file = stdin;
    } else {
        const char *mode = openmode == ZK_OPEN_UPDATE ? "r+b"
                           : (rf == FIO_RECFM_STREAM && fio->delim[3] == 0) ? "r"
                                                                              : "rb";
        if (!open_file(fio, rc, filename, mode, true)) return;
    }

    if (rf == FIO_RECFM_DETECT) {
        detect_open(fio, rc, recformat, recsize);
        if (*rc != 0) return;
    } else if (rf == FIO_RECFM_STREAM) {
        fio->format = fio->delim[3] != 0 ? FIO_RECFM_DELIMITED : FIO_RECFM_STREAM + fio->std_stream;
    } else {
        fio->format = rf;
    }

    // A fix file needs a record size; an undefined one gets 512 by default.
    if (fio->format == FIO_RECFM_FIX && *recsize <= 0) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    if (fio->format == FIO_RECFM_UNDEFINED) {
        if (*recsize < 0) {
            *rc = FIO_RC_BAD_SIZE;
            return;
        }
        if (*recsize == 0) *recsize = 512;
    }
    fio->recsize = *recsize;
    *accessmode = 0;
    if (fio->format != FIO_RECFM_ASN1_BLK) *blksize = 0;
    fio->blksize = *blksize;

    if (*attrlen > 0) {
        attributes[0] = static_cast<uint8_t>(*recformat);
        if (*attrlen < 3) {
            *attrlen = 1;
        } else if (fio->format == FIO_RECFM_ASN1_BLK) {
            attributes[1] = fio->pad_char;
            attributes[2] = 0;
            *attrlen = 3;
        } else if (fio->delim[3] == 2 && fio->delim[0] == 0 && *attrlen >= 5) {
            // Behind a first byte the byte 00 stands for "one byte": a
            // two-byte delimiter whose second byte is 00 is stored as its
            // four hexadecimal digits, which a write open takes whole.
            constexpr char kHex[] = "0123456789abcdef";
            attributes[1] = static_cast<uint8_t>(kHex[fio->delim[1] >> 4]);
            attributes[2] = static_cast<uint8_t>(kHex[fio->delim[1] & 0x0F]);
            attributes[3] = '0';
            attributes[4] = '0';
            *attrlen = 5;
        } else if (fio->delim[3] == 2) {
            attributes[1] = fio->delim[1];
            attributes[2] = fio->delim[0];
            *attrlen = 3;
        } else if (fio->delim[3] == 1) {
            attributes[1] = fio->delim[0];
            attributes[2] = 0;
            *attrlen = 3;
        } else {
            *attrlen = 1;
        }
    }
    fio->pending = 0;
    fio->eaf_digits = 0;
}

void user_open(FioControl *fio, FioControl **handle, int32_t *rc, int32_t *openmode,
               void *uio_parm1, int32_t *uio_parm2, PadSpec *pad, int32_t *namelen,
               char *filename, int32_t *organisation, int32_t *recformat, int32_t *recsize,
               DelimiterCode *delim, void *uio_parm3, int32_t *blksize, void *uio_parm4,
               int32_t *accessmode, int32_t *attrlen, uint8_t *sysid)
{
    fio->access_mode = FIO_ACCESS_USER;
    // The user area lies behind the block, in the same allocation, so it is
    // released with the handle whatever the module leaves in the cell.
    char *area = reinterpret_cast<char *>(fio + 1);
    std::memcpy(area, filename, strnlen(filename, FIO_USER_AREA - 1));
    fio->user_area = area;
    // The physical records of a ZARKFILE come with a recformat of 256 or
    // more, or of -256 or less: the module's answers are taken as a
    // ZARKFILE's.
    if (magnitude(*recformat) >= FIO_RECFM_DETECT) fio->format = FIO_RECFM_DETECT;
    usropn(&fio->user_area, rc, openmode, filename, organisation, recformat, recsize, blksize,
           uio_parm3, accessmode, delim, pad, uio_parm4, uio_parm2, uio_parm1, namelen, filename);
    *rc = zark::fio::module_answer(*fio, zark::fio::ModuleCall::open, *rc);
    if (*rc != 0) {
        std::free(fio);
        *handle = nullptr;
        return;
    }
    *attrlen = 0;
    sysid[0] = FIO_SYSID_0;
    sysid[1] = FIO_SYSID_1;
    *namelen = static_cast<int32_t>(std::strlen(filename));
}

}  // namespace

std::size_t write_whole(int fd, const void *data, std::size_t n)
{
    const auto *p = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, p + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd q {fd, POLLOUT, 0};
            (void)::poll(&q, 1, -1);
        } else {
            if (w == 0) errno = EIO;
            break;
        }
    }
    return done;
}

StandardErrorWaits::StandardErrorWaits()
{
    const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) == 0) return;
    FILE *const waiting = waiting_stderr();
    if (waiting == nullptr || stderr == waiting) return;
    std::fflush(stderr);
    caller_ = stderr;
    stderr = waiting;
}

StandardErrorWaits::~StandardErrorWaits()
{
    if (caller_ != nullptr) stderr = caller_;
}

int32_t write_format(int32_t recformat, int32_t attrlen, const uint8_t *attributes)
{
    int32_t rf = recformat;
    if (attrlen > 0 && attributes != nullptr) {
        // The attributes as the write open takes them, on scratch copies.
        FioControl scratch{};
        PadSpec pad{0, 0};
        DelimiterCode delim = 0;
        int32_t rc = 0;
        take_attributes(&scratch, &rc, &pad, &rf, &delim, attrlen, attributes);
    }
    if (rf == FIO_UNSPECIFIED) rf = 0;
    return written_format(magnitude(rf));
}

bool hex_delimiter(const uint8_t *digits, DelimiterCode *delim)
{
    *delim = 0;
    const int d1 = hex_digit(digits[0]), d2 = hex_digit(digits[1]);
    if (d1 < 0 || d2 < 0) return false;
    const auto b1 = static_cast<uint8_t>(d1 << 4 | d2);
    if (digits[2] == 0) {
        if (b1 != 0) *delim = zk_delimiter1(b1);
        return true;
    }
    const int d3 = hex_digit(digits[2]), d4 = hex_digit(digits[3]);
    if (d3 < 0 || d4 < 0) return false;
    const auto b2 = static_cast<uint8_t>(d3 << 4 | d4);
    *delim = b1 == 0 && b2 != 0 ? zk_delimiter1(b2) : zk_delimiter2(b1, b2);
    return true;
}

int32_t system_rc()
{
    const int e = errno != 0 ? errno : EIO;
    return zk_rc_system(e);
}

namespace {

// A descriptor that would block (a pipe left non-blocking by whoever
// handed it over) is waited for, as a blocking one waits: true when the
// last read of f failed so, its error then cleared for the next read.
bool waited(FILE *f)
{
    if (!std::ferror(f) || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    std::clearerr(f);
    struct pollfd p {::fileno(f), POLLIN, 0};
    (void)::poll(&p, 1, -1);
    return true;
}

}  // namespace

int wait_getc(FILE *f)
{
    for (;;) {
        errno = 0;
        const int c = getc_unlocked(f);
        if (c != EOF || !waited(f)) return c;
    }
}

std::size_t read_raw(FioControl *fio, int32_t *rc, uint8_t *dst, std::size_t n)
{
    if (n == 0) return 0;
    std::size_t got = 0;
    for (;;) {
        errno = 0;
        got += std::fread(dst + got, 1, n - got, fio->file);
        if (got == n || !waited(fio->file)) break;
    }
    // A short read is the end of the file only when the stream says no
    // error: a read that failed part-way is that error, whatever came.
    if (got < n && std::ferror(fio->file)) *rc = system_rc();
    return got;
}

std::size_t take(FioControl *fio, int32_t *rc, uint8_t *dst, std::size_t n)
{
    std::size_t got = 0;
    if (fio->pending > 0 && n > 0) {
        got = std::min<std::size_t>(n, static_cast<std::size_t>(fio->pending));
        std::memcpy(dst, fio->cursor, got);
        fio->cursor += got;
        fio->pending -= static_cast<int32_t>(got);
    }
    if (got < n) {
        int32_t r = 0;
        got += read_raw(fio, &r, dst + got, n - got);
        if (r != 0) *rc = r;
    }
    return got;
}

bool skip_bytes(FioControl *fio, int32_t *rc, std::int64_t n)
{
    uint8_t scratch[FIO_READ_CHUNK];
    while (n > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(n, FIO_READ_CHUNK));
        int32_t r = 0;
        const std::size_t got = read_raw(fio, &r, scratch, piece);
        if (r != 0) {
            *rc = r;
            return false;
        }
        if (got < piece) return true;
        n -= static_cast<std::int64_t>(got);
    }
    return true;
}

bool write_bytes(FioControl *fio, int32_t *rc, const void *src, std::size_t n)
{
    if (n == 0) return true;
    errno = 0;
    if (std::fwrite(src, 1, n, fio->file) != n) {
        *rc = system_rc();
        return false;
    }
    return true;
}

void reset_read_state(FioControl *fio)
{
    fio->cursor = fio->buffer;
    fio->pending = 0;
    fio->eaf_digits = 0;
    fio->in_line = 0;
    // A BER file read anew (or at its end) is inside no element.
    asn1_reset(fio);
    const off_t at = ftello(fio->file);
    fio->line_end = at >= 0 ? at : 0;
}

}  // namespace zark::fio

using namespace zark::fio;

static void read_record_body(FioControl *fio, int32_t *rc, void *buffer, int32_t *n)
{
    if (*n <= 0) return;
    auto *dst = static_cast<uint8_t *>(buffer);
    int32_t r = 0;
    const std::size_t got = read_raw(fio, &r, dst, static_cast<std::size_t>(*n));
    if (r != 0) {
        *rc = r;
        *n = 0;
    } else if (got == static_cast<std::size_t>(*n)) {
        return;
    } else if (got == 0) {
        *rc = FIO_RC_EOF;
        *n = 0;
    } else if (got == 1 && dst[0] == 0x1A) {
        *rc = FIO_RC_EOF;
        *n = 0;
    } else {
        *n = static_cast<int32_t>(got);
        *rc = FIO_RC_TRUNCATED;
    }
}

extern "C" void read_record(FioControl *fio, int32_t *rc, void *buffer, int32_t *n)
{
    zark::answer_in(rc, [&] { read_record_body(fio, rc, buffer, n); });
}

static void read_record_rest_body(FioControl *fio, int32_t *rc, void *buffer, int32_t *n,
                                  int32_t *cap)
{
    const std::int64_t total = *n;
    const int32_t c = std::max<int32_t>(*cap, 0);
    if (c == 0) {
        // Nothing fits: look whether the record is there at all, then skip it.
        uint8_t probe = 0;
        int32_t r = 0;
        if (read_raw(fio, &r, &probe, 1) == 0) {
            *rc = r != 0 ? r : FIO_RC_EOF;
            *n = 0;
            return;
        }
        *n = 0;
        if (skip_bytes(fio, rc, total - 1)) *rc = FIO_RC_TRUNCATED;
        return;
    }
    int32_t got = c;
    read_record(fio, rc, buffer, &got);
    if (*rc != 0) {
        *n = got;
        return;
    }
    *n = c;
    if (skip_bytes(fio, rc, total - c)) *rc = FIO_RC_TRUNCATED;
}

extern "C" void read_record_rest(FioControl *fio, int32_t *rc, void *buffer, int32_t *n,
                                 int32_t *cap)
{
    zark::answer_in(rc, [&] { read_record_rest_body(fio, rc, buffer, n, cap); });
}

static void fiopen_body(FioControl **handle, int32_t *rc, int32_t *openmode, void *uio_parm1,
                        int32_t *uio_parm2, PadSpec *pad, const char * /*linkname*/,
                        int32_t *namelen, char *filename, int32_t *organisation,
                        int32_t *recformat, int32_t *recsize, DelimiterCode *delim,
                        void *uio_parm3, int32_t *blksize, void *uio_parm4, int32_t *accessmode,
                        int32_t *attrlen, uint8_t *attributes, uint8_t *sysid)
{
    if (rc == nullptr) return;
    if (handle == nullptr) {
        *rc = FIO_RC_FAIL;
        return;
    }
    *handle = nullptr;
    if (openmode == nullptr || uio_parm2 == nullptr || pad == nullptr || namelen == nullptr ||
        filename == nullptr || organisation == nullptr || recformat == nullptr ||
        recsize == nullptr || delim == nullptr || blksize == nullptr || accessmode == nullptr ||
        attrlen == nullptr || sysid == nullptr || (*attrlen > 0 && attributes == nullptr)) {
        *rc = FIO_RC_FAIL;
        return;
    }

    const bool user = *accessmode == FIO_ACCESS_USER;
    auto *fio = static_cast<FioControl *>(
        std::calloc(1, sizeof(FioControl) + (user ? FIO_USER_AREA : 0)));
    if (fio == nullptr) {
        *rc = FIO_RC_FAIL;
        return;
    }
    fio->self = fio;
    *handle = fio;
    *rc = FIO_RC_OK;

    if (user) {
        user_open(fio, handle, rc, openmode, uio_parm1, uio_parm2, pad, namelen, filename,
                  organisation, recformat, recsize, delim, uio_parm3, blksize, uio_parm4,
                  accessmode, attrlen, sysid);
        return;
    }

    auto fail = [&](int32_t code) {
        if (code != 0) *rc = code;
        release(fio);
        *handle = nullptr;
    };

    if (*openmode > ZK_OPEN_UPDATE) {
        fail(FIO_RC_BAD_OPENMODE);
        return;
    }
    fio->std_stream = (filename[0] == '\0' || filename[0] == ' ') ? FIO_STDIN_FLAG : 0;
    fio->open_mode = *openmode;

    if (*openmode == ZK_OPEN_WRITE) {
        write_open(fio, rc, pad, uio_parm2, filename, organisation, recformat, recsize, delim,
                   blksize, accessmode, *attrlen, attributes);
    } else {
        read_open(fio, rc, *openmode, pad, filename, organisation, recformat, recsize, delim,
                  blksize, accessmode, attrlen, attributes);
    }
    if (*rc != 0) {
        fail(0);
        return;
    }

    sysid[0] = FIO_SYSID_0;
    sysid[1] = FIO_SYSID_1;
    *namelen = static_cast<int32_t>(std::strlen(filename));
    fio->access_mode = FIO_ACCESS_FILE;
    fio->dtaus_state = 0;
    fio->asn1_remainder = 0;
    fio->asn1_pending = 0;
    const int32_t size = std::max<int32_t>(fio->blksize, FIO_MIN_BUFFER);
    fio->buffer = static_cast<uint8_t *>(std::calloc(1, static_cast<std::size_t>(size)));
    if (fio->buffer == nullptr) {
        fail(FIO_RC_FAIL);
        return;
    }
    fio->buffer_size = size;
    fio->cursor = fio->buffer;
    format_open(fio, rc);
    if (*rc != 0) fail(0);
}

extern "C" void fiopen(FioControl **handle, int32_t *rc, int32_t *openmode, void *uio_parm1,
                       int32_t *uio_parm2, PadSpec *pad, const char * linkname,
                       int32_t *namelen, char *filename, int32_t *organisation,
                       int32_t *recformat, int32_t *recsize, DelimiterCode *delim,
                       void *uio_parm3, int32_t *blksize, void *uio_parm4, int32_t *accessmode,
                       int32_t *attrlen, uint8_t *attributes, uint8_t *sysid)
{
    zark::c_boundary(
        [&] {
            fiopen_body(handle, rc, openmode, uio_parm1, uio_parm2, pad, linkname, namelen, filename, organisation,
                        recformat, recsize, delim, uio_parm3, blksize, uio_parm4, accessmode, attrlen, attributes,
                        sysid);
        },
        [&](zark::Thrown) {
            // As any open that fails: nothing is left open.
            if (handle != nullptr && *handle != nullptr) {
                release(*handle);
                *handle = nullptr;
            }
            if (rc != nullptr) *rc = FIO_RC_FAIL;
        });
}

static void fioget_body(FioControl **handle, int32_t *rc, int32_t *reclen, void *buffer,
                        int32_t *bufsize)
{
    FioControl *fio = checked(handle, rc);
    if (fio == nullptr) return;
    *rc = FIO_RC_OK;
    fio->fault = FIO_FAULT_NONE;
    if (reclen == nullptr || bufsize == nullptr || (buffer == nullptr && *bufsize > 0)) {
        *rc = FIO_RC_FAIL;
        return;
    }
    if (fio->access_mode == FIO_ACCESS_USER) {
        // bufsize is the caller's capacity: what the module leaves in it is
        // not taken (nor kept, so that a caller's next read asks for the
        // same); a length the module does not set is 0. The end of the
        // input stays the end, as a file's: nothing the module would
        // deliver behind it is read.
        const int32_t size = *bufsize;
        *reclen = 0;
        if (fio->user_end != 0) {
            *rc = FIO_RC_EOF;
            return;
        }
        usrget(&fio->user_area, rc, reclen, buffer, bufsize);
        *bufsize = size;
        zark::fio::module_read(*fio, *rc, *reclen, size);
        if (*rc == FIO_RC_EOF) fio->user_end = 1;
        return;
    }
    if ((fio->format & FIO_STDIN_FLAG) != 0 && fio->format != FIO_RECFM_STREAM + FIO_STDIN_FLAG) {
        // Standard input opened with recformat_detect: the probe bytes are
        // the start of the first record; hand them to the reader as
        // read-ahead.
        std::memcpy(fio->buffer, fio->probe, FIO_PROBE);
        fio->cursor = fio->buffer;
        fio->pending = FIO_PROBE;
        fio->format &= ~FIO_STDIN_FLAG;
    }
    const Reader reader = reader_for(fio->format);
    if (reader == nullptr) {
        *rc = FIO_RC_NO_FORMAT;
        return;
    }
    // Readers may copy zero bytes into a caller who gave no buffer.
    uint8_t none = 0;
    auto *dst = buffer != nullptr ? static_cast<uint8_t *>(buffer) : &none;
    reader(fio, rc, reclen, dst, std::max<int32_t>(*bufsize, 0));
}

extern "C" void fioget(FioControl **handle, int32_t *rc, int32_t *reclen, void *buffer,
                       int32_t *bufsize)
{
    zark::answer_in(rc, [&] { fioget_body(handle, rc, reclen, buffer, bufsize); });
}

static void fioput_body(FioControl **handle, int32_t *rc, int32_t *reclen, const void *record)
{
    FioControl *fio = checked(handle, rc);
    if (fio == nullptr) return;
    *rc = FIO_RC_OK;
    fio->fault = FIO_FAULT_NONE;
    if (fio->access_mode == FIO_ACCESS_USER) {
        // The module's record is not const: it gets a copy, so that the
        // caller's record stays as it is whatever the module does.
        std::vector<uint8_t> copy;
        if (record != nullptr) {
            const auto *bytes = static_cast<const uint8_t *>(record);
            const int32_t n = reclen != nullptr ? std::max(*reclen, 0) : 0;
            copy.reserve(static_cast<std::size_t>(n) + 1);
            copy.assign(bytes, bytes + n);
        }
        usrput(&fio->user_area, rc, reclen, record != nullptr ? copy.data() : nullptr);
        *rc = zark::fio::module_answer(*fio, zark::fio::ModuleCall::put, *rc);
        return;
    }
    if (reclen == nullptr || (record == nullptr && *reclen > 0)) {
        *rc = FIO_RC_FAIL;
        return;
    }
    if (*reclen < 0) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    const Writer writer = writer_for(fio->format);
    if (writer == nullptr) {
        *rc = FIO_RC_NO_FORMAT;
        return;
    }
    writer(fio, rc, reclen, static_cast<const uint8_t *>(record));
}

extern "C" void fioput(FioControl **handle, int32_t *rc, int32_t *reclen, const void *record)
{
    zark::answer_in(rc, [&] { fioput_body(handle, rc, reclen, record); });
}

static void fiopos_body(FioControl **handle, int32_t *rc, int32_t *position)
{
    FioControl *fio = checked(handle, rc);
    if (fio == nullptr) return;
    *rc = FIO_RC_OK;
    if (fio->access_mode == FIO_ACCESS_USER) {
        usrpos(&fio->user_area, rc, position);
        *rc = zark::fio::module_answer(*fio, zark::fio::ModuleCall::position, *rc);
        if (*rc == FIO_RC_OK) fio->user_end = 0;
        return;
    }
    if (position == nullptr) {
        *rc = FIO_RC_FAIL;
        return;
    }
    const int32_t pos = *position;

    if (fio->open_mode != ZK_OPEN_WRITE) {
        int res;
        if (pos == FIO_POS_FIRST) {
            res = fseeko(fio->file, 0, SEEK_SET);
        } else if (pos == FIO_POS_END) {
            res = fseeko(fio->file, 0, SEEK_END);
        } else if (fio->format == FIO_RECFM_FIX) {
            const std::int64_t delta = static_cast<std::int64_t>(fio->recsize) * pos;
            res = fseeko(fio->file, static_cast<off_t>(delta), SEEK_CUR);
        } else {
            *rc = FIO_RC_FAIL;
            return;
        }
        if (res != 0) {
            *rc = std::ferror(fio->file) ? system_rc() : FIO_RC_EOF;
            return;
        }
        reset_read_state(fio);
        return;
    }

    if (pos == FIO_POS_FIRST || pos == FIO_POS_END) {
        *rc = FIO_RC_FAIL;
        return;
    }
    if (pos <= 0) return;
    const Writer writer = writer_for(fio->format);
    if (writer == nullptr) {
        *rc = FIO_RC_NO_FORMAT;
        return;
    }
    uint8_t *gap = nullptr;
    int32_t gaplen = 0;
    if ((fio->format == FIO_RECFM_FIX || fio->format == FIO_RECFM_UNDEFINED) && fio->recsize > 0) {
        gaplen = fio->recsize;
        gap = static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(gaplen)));
        if (gap == nullptr) {
            *rc = FIO_RC_FAIL;
            return;
        }
        std::memset(gap, fio->pad_char, static_cast<std::size_t>(gaplen));
    }
    uint8_t none = 0;
    for (int32_t i = 0; i < pos && *rc == 0; ++i) {
        int32_t len = gaplen;
        writer(fio, rc, &len, gap != nullptr ? gap : &none);
    }
    std::free(gap);
}

extern "C" void fiopos(FioControl **handle, int32_t *rc, int32_t *position)
{
    zark::answer_in(rc, [&] { fiopos_body(handle, rc, position); });
}

static void fioupd_body(FioControl **handle, int32_t *rc, int32_t *reclen, const void *record)
{
    FioControl *fio = checked(handle, rc);
    if (fio == nullptr) return;
    *rc = FIO_RC_OK;
    if (fio->access_mode == FIO_ACCESS_USER || fio->format != FIO_RECFM_FIX) {
        *rc = FIO_RC_NO_FORMAT;
        return;
    }
    if (reclen == nullptr || *reclen != fio->recsize || record == nullptr) {
        *rc = FIO_RC_BAD_SIZE;
        return;
    }
    // An update stream must be positioned between a read and a write.
    errno = 0;
    if (fio->open_mode == ZK_OPEN_UPDATE && fseeko(fio->file, 0, SEEK_CUR) != 0) {
        *rc = system_rc();
        return;
    }
    if (!write_bytes(fio, rc, record, static_cast<std::size_t>(fio->recsize))) return;
    if (std::fflush(fio->file) != 0) *rc = system_rc();
}

extern "C" void fioupd(FioControl **handle, int32_t *rc, int32_t *reclen, const void *record)
{
    zark::answer_in(rc, [&] { fioupd_body(handle, rc, reclen, record); });
}

namespace {

// fiocls; keep false tells a user I/O module that the file's part of the
// run failed.
void close_file(FioControl **handle, int32_t *rc, bool keep)
{
    FioControl *fio = checked(handle, rc);
    if (fio == nullptr) return;
    *rc = FIO_RC_OK;
    if (fio->access_mode == FIO_ACCESS_USER) {
        *rc = keep ? USR_CLOSE_KEEP : USR_CLOSE_DISCARD;
        // The handle goes whatever the module does, one that throws too.
        zark::c_boundary([&] { usrcls(&fio->user_area, rc); }, [rc](zark::Thrown) { *rc = FIO_RC_FAIL; });
        *rc = zark::fio::module_answer(*fio, zark::fio::ModuleCall::close, *rc);
        std::free(fio);
        *handle = nullptr;
        return;
    }
    format_close(fio, rc);
    errno = 0;
    if (owns_stream(fio)) {
        const int res = std::fclose(fio->file);
        fio->file = nullptr;
        if (res != 0 && *rc == 0) *rc = system_rc();
    } else if (fio->open_mode == ZK_OPEN_WRITE) {
        if (std::fflush(fio->file) != 0 && *rc == 0) *rc = system_rc();
    }
    release(fio);
    *handle = nullptr;
}

}  // namespace

static void fiocls_body(FioControl **handle, int32_t *rc) { close_file(handle, rc, true); }

extern "C" void fiocls(FioControl **handle, int32_t *rc)
{
    zark::answer_in(rc, [&] { fiocls_body(handle, rc); });
}

void zark::fio::discard_close(FioControl **handle, int32_t *rc) { close_file(handle, rc, false); }
