// The three-stage open of the record interface: zrkopn (handle), zrkopd
// (physical file), zrkopf (container, block buffer, method).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/zk_boundary.h"
#include "container/zrkmod_cmp.h"
#include "container/zrkmod_internal.h"
#include "container/zrkmod_state.h"
#include "fiomod.h"

namespace zark::zrk {

namespace {

// Defaults of an open finished with lastpar 0.
constexpr int32_t kDefaultRecformat = ZK_RECFM_DETECT;
// Record size that open_file_with_defaults hands zrkopd; on a write open it must still lie within
// kMinRecsize..kMaxRecsize after the file layer has normalised it, or zrkopd answers
// ZRK_RC_RECSIZE.
constexpr int32_t kDefaultRecsize = 512;
constexpr uint8_t kNoDelimiter[4] = {0x00, 0xFF, 0x00, 0x00};
// Buffer size that zrkopd passes to zrkopf when it finishes a defaulted open; for the ADC method
// open_container replaces it with ZK_ADC_DATA_BYTES.
constexpr int32_t kDefaultMaxbuffer = 32768;
// The blank first character makes take_exit_name store a blank area, meaning no exit.
constexpr char kNoExit[] = " ";

// Write-open bounds: the record size as the file layer returns it (plus 2 for a variable format)
// must lie in 80..32760, and the block size must be 0 or 80..65532.
constexpr int32_t kMinRecsize = 80;
constexpr int32_t kMaxRecsize = 32760;
constexpr int32_t kMinBlksize = 80;
constexpr int32_t kMaxBlksize = 65532;
// open_container refuses the CX7 method with ZRK_RC_CX7_RECSIZE when the file's record size is
// above this.
constexpr int32_t kMaxCx7Recsize = 4095;
// Copied into the handle's sysid on every zrkopd, before fiopen receives it.
constexpr uint8_t kSystemId[2] = {0x12, 0x04};

// Negating INT32_MIN would overflow, so it maps to INT32_MAX; for example, -512 gives 512.
int32_t magnitude(int32_t v) { return v >= 0 ? v : (v == INT32_MIN ? INT32_MAX : -v); }

// The output record format the file layer makes of the format a write
// open hands it (a negative value counts by its magnitude, a value above
// 255 loses 256, and the result is mapped to a format it writes).
int32_t output_format(int32_t passed)
{
    // zrkopd adds 256 to a non-negative write format, so format 1 arrives as 257, loses the 256
    // and comes back as 1; -5 counts as 5, has no case and so gives 3.
    int32_t f = passed == ZRK_UNSPECIFIED ? 0 : magnitude(passed);
    if (f > 255) f -= 256;
    switch (f) {
    case 0: case 1: case 2: case 3: case 16: case 18: case 216: case 224: return f;
    case 8: case 24: return 0;
    case 9: case 17: case 25: return 1;
    case 208: return 2;
    default: return (f >= 32 && f <= 200 && f % 8 == 0) ? f : 3;
    }
}

// The record size the file layer makes of a write open's size.
int32_t output_recsize(int32_t passed)
{
    // A size above 32768 becomes 0, which then fails the kMinRecsize test in zrkopd.
    const int32_t r = passed == ZRK_UNSPECIFIED ? 0 : magnitude(passed);
    return r > 32768 ? 0 : r;
}

bool format_allowed(int32_t f) { return f == 0 || f == 1 || f == 3; }
bool blksize_allowed(int32_t b) { return b == 0 || (b >= kMinBlksize && b <= kMaxBlksize); }

// The container open's rule between method and physical record format.
bool method_format_allowed(int32_t method, int32_t format)
{
    // Only format 1 suits both families. zrkopd checks a defaulted write open against CX8 because
    // the zrkopf it calls then opens CX8.
    return method == ZK_METHOD_CX7 ? (format == 1 || format == 3) : (format == 0 || format == 1);
}

int32_t clamp_to_int(int64_t v)
{
    // Lets zrkopd's ±256 on the record format run in 64 bits; INT32_MAX + 256 therefore stays at
    // INT32_MAX instead of wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The file closed, and the container discarded, after a failure of the
// open: errno stays as the failure left it (a -1 for no memory leaves
// ENOMEM for the caller to tell it from the other -1s).
void close_file(ZrkControl *z)
{
    // close_physical with false closes a write file as discarded, so a refused open leaves nothing
    // under the name.
    const int saved = errno;
    close_physical(z, false);
    errno = saved;
}

void drop_container(ZrkControl *z)
{
    const int saved = errno;
    discard_container(z);
    errno = saved;
}

// Copies the handle's name into a caller area of capacity bytes (the
// closing zero counted); answers the characters copied.
int32_t copy_name_out(const ZrkControl *z, char *out, int32_t capacity)
{
    // With name_length 10 and capacity 5, four characters and the zero are written and 4 is
    // answered. memmove also copes with out being the handle's own name, as in
    // open_file_with_defaults.
    if (capacity <= 0 || out == nullptr) return 0;
    const int32_t n = std::min(z->name_length, capacity - 1);
    std::memmove(out, z->name, static_cast<size_t>(n));
    out[n] = '\0';
    return n;
}

// An exit name: blank (no exit) unless its first character is neither
// blank nor zero; at most 32 characters.
bool take_exit_name(const char *given, char (&area)[ZRK_EXIT_NAME_AREA])
{
    // The whole area is zeroed, so a copied name always ends in zeros.
    std::memset(area, 0, sizeof area);
    if (given == nullptr || given[0] == ' ' || given[0] == '\0') {
        area[0] = ' ';
        return true;
    }
    // Reads at most ZRK_EXIT_NAME_MAX + 1 bytes, so an unterminated name is not scanned further. A
    // name that is too long is blanked and refused, and open_container then closes the file.
    const size_t n = strnlen(given, ZRK_EXIT_NAME_MAX + 1);
    if (n > ZRK_EXIT_NAME_MAX) {
        area[0] = ' ';
        return false;
    }
    std::memcpy(area, given, n);
    return true;
}

// Steps 2 to 13 of zrkopf, after the state test; answers the code.
int32_t open_container(ZrkControl *z, int32_t *level, int32_t *charset, int32_t *mode,
                       int32_t *maxbuffer, int32_t *headers, int32_t *maxrecords, int32_t *fixlen,
                       const char *exk20name, const char *exd20name)
{
    // Any character set other than the two is taken as ASCII.
    if (*charset != ZK_CHARSET_EBCDIC && *charset != ZK_CHARSET_ASCII) *charset = ZK_CHARSET_ASCII;
    int32_t m = zk_mode_normalise(*mode);
    // The method sits in the low four bits of the normalised mode.
    int32_t method = m & 0x0F;
    bool store = false;
    bool sections = false;
    if (writing(z)) {
        // The store flag is stripped before cmpopn sees the mode. It is kept in store_flag, and
        // for ADC it forces sections.
        if ((m & ZK_MODE_STORE_FLAG) != 0) {
            m &= ~ZK_MODE_STORE_FLAG;
            store = true;
        }
        method = m & 0x0F;
        if (method == ZK_METHOD_ADC) {
            const int32_t kind = zk_mode_security(m);
            sections = kind == ZK_SECURITY_KIND1 || kind == ZK_SECURITY_AES || store;
        }
        if (method == ZK_METHOD_CX7 && z->file_record_size > kMaxCx7Recsize) {
            close_file(z);
            return ZRK_RC_CX7_RECSIZE;
        }
        // Only a write open corrects headers, setting an out-of-range value to no headers.
        if (*headers < 0 || *headers > 1) *headers = ZRK_HEADERS_NONE;
    }
    // A read open uses the matrix limit here; zrkopf afterwards reports the limit that belongs to
    // the method actually opened.
    const int32_t most = writing(z) && method == ZK_METHOD_ADC ? ZK_MAX_ADC_RECORDS : ZK_MAX_MATRIX_RECORDS;
    if (*maxrecords < 0 || *maxrecords > most) *maxrecords = most;
    if (*fixlen < 0 || *fixlen > 1) *fixlen = 1;
    // The && stops at the first refused name, so the second area is left untouched in that case.
    const bool exits_ok = take_exit_name(exk20name, z->exk20_name) && take_exit_name(exd20name, z->exd20_name);
    if (!exits_ok) {
        close_file(z);
        return ZK_RC_FAIL;
    }
    if (writing(z)) {
        // Checked against the record format that zrkopd stored after the file layer had answered.
        if (!method_format_allowed(method, z->file_record_format)) {
            close_file(z);
            return ZRK_RC_RECFORMAT;
        }
        if (method == ZK_METHOD_ADC) {
            *maxbuffer = ZK_ADC_DATA_BYTES;
            if (sections) *headers = ZRK_HEADERS_SECTIONS;
        }
    }

    int32_t rc = 0;
    // Passed through a local, so cmpopn cannot alter the handle's open mode.
    int32_t open_mode = z->open_mode;
    cmpopn(&z->container, &rc, &open_mode, level, charset, maxbuffer, &m, headers, fixlen,
           &z->physical_record_size, &z->file, &z->show_level, z->uio_area, z->exk20_name,
           z->exd20_name, z->name);
    // Two codes from cmpopn count as success: EOF turns sections on, and the password-state code
    // marks the container as announcing encryption.
    if (rc == ZK_RC_EOF) {
        rc = 0;
        sections = true;
    }
    z->announced_encryption = 0;
    if (rc == ZRK_RC_PASSWORD_STATE) {
        rc = 0;
        z->announced_encryption = 1;
    }
    *mode = m;
    if (rc != 0) {
        z->container = nullptr; // a failed container open frees itself
        close_file(z);
        return rc;
    }

    // The announced_* fields start equal to the open's values; zrkpos later overwrites them from
    // cmppos for each file it reaches.
    z->charset = z->announced_charset = *charset;
    z->format_level = z->announced_format_level = *level;
    z->method_code = z->announced_mode = m & 0x0F;
    z->security_kind = zk_mode_security(m);
    z->block_size = static_cast<uint32_t>(*maxbuffer);
    z->announced_block_size = *maxbuffer;
    z->fixlen = *fixlen;
    z->password_given = 0;
    z->header_mode = *headers;
    // Both element-block header modes are recorded as 128; zrkrdmod only takes announced_mode when
    // pending_element is 1.
    z->pending_element = (*headers == ZRK_ELEMENT_BLOCK || *headers == ZRK_ELEMENT_MARKED_BLOCK)
                             ? 128
                             : *headers;
    z->sections = sections ? 1 : 0;
    z->store_flag = store ? 1 : 0;
    // Only a write handle gets a record limit here; a read handle keeps the 0 that zrkopn set.
    if (writing(z)) z->record_limit = *maxrecords;

    // The unwinding runs upper layer first: the container is discarded, then the file is closed.
    if (!allocate_buffer(z)) {
        drop_container(z);
        close_file(z);
        return ZK_RC_FAIL;
    }
    // When the caller gave no block size, or for ADC, the announced size is the one
    // allocate_buffer left in block_size.
    if (z->announced_block_size == 0 || z->method_code == ZK_METHOD_ADC)
        z->announced_block_size = static_cast<int32_t>(z->block_size);
    // The method is opened last, so its failure unwinds everything before it in reverse order:
    // buffer, mirrored fields, container, file.
    rc = open_method(z);
    if (rc != 0) {
        z->method = nullptr;
        buffer(z).release();
        mirror_buffer(z);
        drop_container(z);
        close_file(z);
        return rc;
    }
    mirror_buffer(z);
    return 0;
}

} // namespace

} // namespace zark::zrk

using namespace zark::zrk;

namespace {

// zrkopd with the defaults of an open that the caller leaves to the
// record interface (its name outputs going to the handle's own name);
// answers the code, marked.
int32_t open_file_with_defaults(ZrkControl **handle, int32_t *rc, int32_t lastpar)
{
    // The name outputs target the handle's own name area, so zrkopd copies the name onto itself.
    int32_t namelen = ZRK_NAME_AREA;
    int32_t organisation = 0, recformat = kDefaultRecformat, recsize = kDefaultRecsize;
    int32_t blksize = 0, uio_parm2 = 0, accessmode = 0;
    DelimiterCode delimiter;
    std::memcpy(&delimiter, kNoDelimiter, sizeof delimiter);
    zrkopd(handle, rc, &lastpar, &namelen, (*handle)->name, &organisation, &recformat, &recsize,
           &delimiter, nullptr, &blksize, &uio_parm2, &accessmode);
    *rc = mark(*rc);
    // mark gives codes above 11 the ZARKFILE class.
    return *rc;
}

} // namespace

static void zrkopn_body(ZrkControl **handle, int32_t *rc, const int32_t *lastpar,
                        const int32_t *openmode, const char *name, const int32_t *showlevel)
{
    // Without rc there is no way to report anything, so nothing is done.
    if (rc == nullptr) return;
    if (handle == nullptr || lastpar == nullptr || openmode == nullptr || showlevel == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *handle = nullptr;
    // calloc zeroes every field, so fields not set below start at 0 or null.
    auto *z = static_cast<ZrkControl *>(std::calloc(1, sizeof(ZrkControl)));
    if (z == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    // handle_of accepts only registered pointers. An unregistered block is freed directly, since
    // free_handle expects a live handle.
    if (!enter_handle(z)) {
        std::free(z);
        *rc = ZK_RC_FAIL;
        return;
    }
    // handle_of also requires the block to point to itself.
    z->self = z;
    // Constructs the BlockBuffer in the handle's raw storage; buffer() reaches it through
    // std::launder.
    new (z->buffer_object.bytes) zark::BlockBuffer();
    *handle = z;
    *rc = 0;

    z->state = ZRK_STATE_ALLOCATED;
    std::copy(BUFTAB, BUFTAB + ZK_BUFTAB_ENTRIES, z->block_sizes);
    z->show_level = *showlevel;
    // A null name is taken as empty. A name longer than ZRK_NAME_MAX frees the handle, and
    // free_handle clears the caller's slot.
    const char *given = name != nullptr ? name : "";
    const size_t len = strnlen(given, ZRK_NAME_MAX + 1);
    if (len > ZRK_NAME_MAX) {
        *rc = ZK_RC_FAIL;
        free_handle(handle);
        return;
    }
    std::memcpy(z->name, given, len);
    z->name_length = static_cast<int32_t>(len);
    if (*openmode < ZK_OPEN_READ || *openmode > ZK_OPEN_UPDATE) {
        *rc = ZRK_RC_OPENMODE;
        free_handle(handle);
        return;
    }
    z->open_mode = *openmode;
    z->blocks_since_announcement = 0;
    z->written_mark = 0;
    z->record_limit = 0;
    // A read handle gets a bitmap area, a write handle none; a write handle's record limit starts
    // at the matrix maximum.
    z->bitmap_length = ZRK_BITMAP_AREA;
    if (writing(z)) {
        z->record_limit = ZK_MAX_MATRIX_RECORDS;
        z->bitmap_length = 0;
    }
    // Any other lastpar ends the first stage here, and the caller continues with zrkopd.
    if (*lastpar != ZRK_LASTPAR_DEFAULTS) return;

    // If the defaulted open fails, the handle is freed while rc keeps the marked code.
    if (open_file_with_defaults(handle, rc, ZRK_LASTPAR_DEFAULTS) != 0) free_handle(handle);
}

extern "C" void zrkopn(ZrkControl **handle, int32_t *rc, const int32_t *lastpar,
                       const int32_t *openmode, const char *name, const int32_t *showlevel)
{
    zark::answer_in(rc, [&] { zrkopn_body(handle, rc, lastpar, openmode, name, showlevel); });
}

static void zrkopd_body(ZrkControl **handle, int32_t *rc, const int32_t *lastpar, int32_t *namelen,
                        char *name, int32_t *organisation, int32_t *recformat, int32_t *recsize,
                        DelimiterCode *delimiter, void * /*spare*/, int32_t *blksize,
                        int32_t *uio_parm2, int32_t *accessmode)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || lastpar == nullptr || namelen == nullptr || organisation == nullptr ||
        recformat == nullptr || recsize == nullptr || delimiter == nullptr || blksize == nullptr ||
        uio_parm2 == nullptr || accessmode == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    // back sets the code and puts the state back to what enter found, so a refused zrkopd can be
    // tried again.
    const uint16_t found = z->state;
    if (const int32_t refused = enter(z, Call::Opd)) {
        *rc = refused;
        return;
    }
    *rc = 0;
    auto back = [&](int32_t code) {
        *rc = code;
        z->state = found;
    };

    z->uio_parm1 = 0;
    z->uio_parm4 = 0;
    PadSpec pad{0, FIO_PAD_NONE};
    z->attribute_count = 0;
    std::memcpy(z->sysid, kSystemId, sizeof z->sysid);
    z->physical_record_size = *recsize;
    // A read open always detects the format, whatever the caller passed.
    if (reading(z)) *recformat = ZK_RECFM_DETECT;
    // For these formats 2 bytes come off a positive size, e.g. 512 gives 510; a negative size
    // moves 2 toward zero. *recsize later adds the 2 back for the variable format.
    if (*recformat == ZK_RECFM_VARIABLE || *recformat == ZRK_UNSPECIFIED)
        z->physical_record_size = z->physical_record_size > 0 ? z->physical_record_size - 2
                                                              : z->physical_record_size + 2;
    if (writing(z)) {
        // A write format is shifted by 256 away from zero (an unspecified one is first taken as
        // 0), e.g. 1 becomes 257 and 0 with unspecified becomes -256; output_format undoes this.
        if (*recformat >= 0) {
            *recformat = clamp_to_int(int64_t{*recformat} + 256);
        } else {
            if (*recformat == ZRK_UNSPECIFIED) *recformat = 0;
            *recformat = clamp_to_int(int64_t{*recformat} - 256);
        }
    }
    // Out-of-range values fall back to 0.
    if (*uio_parm2 < -3 || *uio_parm2 > 3) *uio_parm2 = 0;
    if (*accessmode < -4 || *accessmode > 7) *accessmode = 0;

    // A write open refused by the checks below must not truncate the file:
    // the outcome of the file layer's normalisation is known beforehand.
    if (writing(z) && *accessmode != FIO_ACCESS_USER) {
        const int32_t format = output_format(*recformat);
        const int32_t bsize = *blksize == ZRK_UNSPECIFIED ? 0 : magnitude(*blksize);
        // Example: a file-layer size of 510 with format 0 gives 512, which lies within 80..32760.
        const int32_t rsize = output_recsize(z->physical_record_size) + (format == 0 ? 2 : 0);
        int32_t code = 0;
        if (!format_allowed(format)) code = ZRK_RC_RECFORMAT;
        else if (!blksize_allowed(bsize)) code = ZRK_RC_BLKSIZE;
        else if (rsize < kMinRecsize || rsize > kMaxRecsize) code = ZRK_RC_RECSIZE;
        else if (*lastpar == ZRK_LASTPAR_DEFAULTS && !method_format_allowed(ZK_METHOD_CX8, format))
            code = ZRK_RC_RECFORMAT;
        if (code != 0) {
            back(code);
            return;
        }
    }

    int32_t open_mode = z->open_mode;
    fiopen(&z->file, rc, &open_mode, &z->uio_parm1, uio_parm2, &pad, z->name, &z->name_length,
           z->name, organisation, recformat, &z->physical_record_size, delimiter, z->uio_area,
           blksize, &z->uio_parm4, accessmode, &z->attribute_count, z->attributes, z->sysid);
    if (*rc != 0) {
        // The file slot is cleared, and the file layer's code is marked before back restores the
        // state.
        z->file = nullptr;
        back(mark(*rc));
        return;
    }
    // With user I/O access these checks are skipped; otherwise the values fiopen returned must be
    // ones this layer accepts.
    if (*accessmode != FIO_ACCESS_USER) {
        int32_t code = 0;
        if (*organisation != 0) code = ZRK_RC_ORGANISATION;
        else if (!format_allowed(*recformat)) code = ZRK_RC_RECFORMAT;
        else if (!blksize_allowed(*blksize)) code = ZRK_RC_BLKSIZE;
        if (code != 0) {
            close_file(z);
            back(code);
            return;
        }
    }
    *recsize = z->physical_record_size + (*recformat == ZK_RECFM_VARIABLE ? 2 : 0);
    // A write size out of bounds closes the file as discarded.
    if (writing(z) && (*recsize < kMinRecsize || *recsize > kMaxRecsize)) {
        close_file(z);
        back(ZRK_RC_RECSIZE);
        return;
    }
    z->file_record_size = z->physical_record_size;
    z->organisation = *organisation;
    z->file_record_format = *recformat;
    z->file_block_size = *blksize;
    std::memcpy(z->delimiter, delimiter, sizeof z->delimiter);
    z->uio_parm2 = *uio_parm2;
    z->access_mode = *accessmode;
    *namelen = copy_name_out(z, name, *namelen);
    if (*lastpar != ZRK_LASTPAR_DEFAULTS) return;

    int32_t level = 0, charset = ZK_CHARSET_ASCII, mode = ZK_METHOD_CX8;
    int32_t maxbuffer = kDefaultMaxbuffer, headers = ZRK_HEADERS_NONE, fixlen = 1;
    // Stage three with defaults; maxrecords is the handle's record limit, which for a write handle
    // is the matrix maximum set by zrkopn.
    int32_t maxrecords = z->record_limit;
    zrkopf(handle, rc, &level, &charset, &mode, &maxbuffer, &headers, &maxrecords, nullptr, &fixlen,
           kNoExit, kNoExit);
    // A failed zrkopf puts the state back to what zrkopd found.
    if (*rc != 0) z->state = found;
}

extern "C" void zrkopd(ZrkControl **handle, int32_t *rc, const int32_t *lastpar, int32_t *namelen,
                       char *name, int32_t *organisation, int32_t *recformat, int32_t *recsize,
                       DelimiterCode *delimiter, void * spare, int32_t *blksize,
                       int32_t *uio_parm2, int32_t *accessmode)
{
    zark::answer_in(rc, [&] { zrkopd_body(handle, rc, lastpar, namelen, name, organisation, recformat, recsize, delimiter, spare, blksize, uio_parm2, accessmode); });
}

static void zrkopf_body(ZrkControl **handle, int32_t *rc, int32_t *level, int32_t *charset,
                        int32_t *mode, int32_t *maxbuffer, int32_t *headers, int32_t *maxrecords,
                        void * /*spare*/, int32_t *fixlen, const char *exk20name,
                        const char *exd20name)
{
    if (rc == nullptr) return;
    ZrkControl *z = handle_of(handle);
    if (z == nullptr || level == nullptr || charset == nullptr || mode == nullptr ||
        maxbuffer == nullptr || headers == nullptr || maxrecords == nullptr || fixlen == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *rc = 0;
    // A handle still only allocated first gets a defaulted zrkopd. It runs with ZRK_LASTPAR_MORE,
    // so that zrkopd does not call zrkopf again.
    if (z->state == ZRK_STATE_ALLOCATED && open_file_with_defaults(handle, rc, ZRK_LASTPAR_MORE) != 0) return;
    if (const int32_t refused = enter(z, Call::Opf)) {
        *rc = refused;
        return;
    }
    *rc = open_container(z, level, charset, mode, maxbuffer, headers, maxrecords, fixlen, exk20name,
                         exd20name);
    // A read handle always reports these values, even when open_container failed.
    if (reading(z)) {
        *fixlen = 1;
        *maxbuffer = 64;
        *maxrecords = z->method_code == ZK_METHOD_ADC ? ZK_MAX_ADC_RECORDS : ZK_MAX_MATRIX_RECORDS;
    }
}

extern "C" void zrkopf(ZrkControl **handle, int32_t *rc, int32_t *level, int32_t *charset,
                       int32_t *mode, int32_t *maxbuffer, int32_t *headers, int32_t *maxrecords,
                       void * spare, int32_t *fixlen, const char *exk20name,
                       const char *exd20name)
{
    zark::answer_in(rc, [&] { zrkopf_body(handle, rc, level, charset, mode, maxbuffer, headers, maxrecords, spare, fixlen, exk20name, exd20name); });
}
