// zark - the stored defaults: the DefaultsRecord layout, the built-in
// defaults, zkadef, the start-up load set_defaults and the translation
// table load_codetable.
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/zk_boundary.h"
#include "fileio/zark_unix_makros.h"
#include "utility/zkupmod_descriptors.h"
#include "utility/zkupmod_internal.h"
#include "zarkup.h"
#include "utility/zkupmod_run.h"
#include "zkupmod.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the defaults record is read and written in memory order (little-endian)");

// The offsets of zark_def.dat.
static_assert(offsetof(DefaultsRecord, charset) == 4);
static_assert(offsetof(DefaultsRecord, method) == 8);
static_assert(offsetof(DefaultsRecord, fileinfo) == 12);
static_assert(offsetof(DefaultsRecord, show) == 16);
static_assert(offsetof(DefaultsRecord, direction) == 20);
static_assert(offsetof(DefaultsRecord, fixlen) == 24);
static_assert(offsetof(DefaultsRecord, header) == 28);
static_assert(offsetof(DefaultsRecord, option) == 32);
static_assert(offsetof(DefaultsRecord, maxrecords) == 40);
static_assert(offsetof(DefaultsRecord, maxbuffer) == 44);
static_assert(offsetof(DefaultsRecord, zarkfile_blksize) == 56);
static_assert(offsetof(DefaultsRecord, zarkfile_recformat) == 60);
static_assert(offsetof(DefaultsRecord, zarkfile_recsize) == 64);
static_assert(offsetof(DefaultsRecord, zarkfile_delim) == 68);
static_assert(offsetof(DefaultsRecord, zarkfile_flag) == 76);
static_assert(offsetof(DefaultsRecord, zarkfile_user_io) == 80);
static_assert(offsetof(DefaultsRecord, in_blksize) == 92);
static_assert(offsetof(DefaultsRecord, in_recformat) == 96);
static_assert(offsetof(DefaultsRecord, in_recsize) == 100);
static_assert(offsetof(DefaultsRecord, in_delim) == 104);
static_assert(offsetof(DefaultsRecord, in_flag) == 112);
static_assert(offsetof(DefaultsRecord, in_user_io) == 116);
static_assert(offsetof(DefaultsRecord, out_blksize) == 128);
static_assert(offsetof(DefaultsRecord, out_recformat) == 132);
static_assert(offsetof(DefaultsRecord, out_recsize) == 136);
static_assert(offsetof(DefaultsRecord, out_delim) == 140);
static_assert(offsetof(DefaultsRecord, out_user_io) == 148);
static_assert(offsetof(DefaultsRecord, log_name) == 152);
static_assert(offsetof(DefaultsRecord, parfile_name) == 410);
static_assert(offsetof(DefaultsRecord, translate_name) == 668);
static_assert(offsetof(DefaultsRecord, zarkfile_name) == 926);
static_assert(offsetof(DefaultsRecord, zarkin_name) == 1184);
static_assert(offsetof(DefaultsRecord, zarkout_name) == 1442);
static_assert(offsetof(DefaultsRecord, pad_char) == 1700);
static_assert(offsetof(DefaultsRecord, pad_given) == 1701);
static_assert(offsetof(DefaultsRecord, exk10_name) == 1702);
static_assert(offsetof(DefaultsRecord, exd10_name) == 1735);
static_assert(offsetof(DefaultsRecord, exk20_name) == 1768);
static_assert(offsetof(DefaultsRecord, exd20_name) == 1801);
static_assert(offsetof(DefaultsRecord, e2a_table) == 1834);
static_assert(offsetof(DefaultsRecord, a2e_table) == 2090);
static_assert(offsetof(DefaultsRecord, extension_word1) == 2348);
static_assert(offsetof(DefaultsRecord, extension_word2) == 2352);
static_assert(offsetof(DefaultsRecord, security) == 2360);
static_assert(sizeof(ZkName) == 258);
static_assert(offsetof(DefaultsHandle, record) == 0);

// Values of the shipped defaults: adc with 4095 records a block compresses
// text and binary files well (a run with cx8, cx7 or vr8 lowers the
// records to 255).
constexpr int32_t kDefaultMaxRecords = ZK_MAX_ADC_RECORDS;
constexpr int32_t kDefaultMaxBuffer = 65536;
constexpr int32_t kDefaultZarkfileRecsize = 32760;

// File-access codes leave zkadef with the defaults class; a system call
// that found no memory (ENOMEM) is no memory, -1.
int32_t mark(int32_t code)
{
    const auto u = static_cast<uint32_t>(code);
    if (zk_rc_is_system(code) && (u & 0x00FFFFFFu) == ENOMEM) return ZK_RC_FAIL;
    if ((code >= 11 && code <= 39) || u > static_cast<uint32_t>(ZK_RC_SYSTEM_MARK))
        return static_cast<int32_t>(u | ZK_CLASS_DEFAULTS);
    return code;
}

// A damaged or unusable defaults file: the code with the defaults class.
int32_t damaged(int32_t code)
{
    return static_cast<int32_t>(ZK_CLASS_DEFAULTS | static_cast<uint32_t>(code));
}

// The final message of a translation table file shorter than 256 bytes.
constexpr int32_t kShortTable = 372;

// errno, or EIO when a failure left it 0 (a short read), so that the
// code never loses its number.
int system_error()
{
    return errno != 0 ? errno : EIO;
}

void clear_exit_name(uint8_t *area)
{
    area[0] = 0;
    area[1] = ' ';
}

void close_handle(DefaultsHandle **slot, int32_t *rc)
{
    DefaultsHandle *h = *slot;
    if (h->fio != nullptr) {
        int32_t code = 0;
        fiocls(&h->fio, &code);
        if (*rc == 0 && code != 0) *rc = mark(code);
    }
    std::free(h);
    *slot = nullptr;
}

bool valid(DefaultsHandle *const *slot)
{
    return *slot != nullptr && (*slot)->self == *slot;
}

// Opens the defaults file for reading (openmode 0) or update (2).
int32_t open_file(DefaultsHandle *h, const char *path, int32_t openmode)
{
    std::string name(path);
    int32_t rc = 0;
    int32_t uio_parm2 = 0;
    PadSpec pad{0, 0};
    int32_t namelen = 0;
    int32_t organisation = 0;
    int32_t recformat = ZK_RECFM_FIX;
    int32_t recsize = ZK_DEFAULTS_BYTES;
    DelimiterCode delim = 0;
    int32_t blksize = 0;
    int32_t access = FIO_ACCESS_FILE;
    int32_t attrlen = 0;
    uint8_t attributes[4] = {};
    uint8_t sysid[2] = {};
    fiopen(&h->fio, &rc, &openmode, nullptr, &uio_parm2, &pad, "=ZARKDEF", &namelen, name.data(),
           &organisation, &recformat, &recsize, &delim, nullptr, &blksize, nullptr, &access,
           &attrlen, attributes, sysid);
    return rc;
}

int32_t read_record(DefaultsHandle *h, void *buffer, int32_t size)
{
    int32_t rc = 0;
    int32_t reclen = 0;
    fioget(&h->fio, &rc, &reclen, buffer, &size);
    if (rc == 0 && reclen != size) rc = FIO_RC_BAD_SIZE;
    return rc;
}

void hand_out(DefaultsHandle *h, int32_t *rc, int32_t select, void *out1, void *out2)
{
    const DefaultsRecord &r = h->record;
    auto *o1 = static_cast<uint8_t *>(out1);
    auto *o2 = static_cast<uint8_t *>(out2);
    switch (select) {
    case ZK_DEF_TABLES:
        if (o1 != nullptr) std::memcpy(o1, r.e2a_table, sizeof r.e2a_table);
        if (o2 != nullptr) std::memcpy(o2, r.a2e_table, sizeof r.a2e_table);
        break;
    case ZK_DEF_EXTENSION:
        if (o1 != nullptr) std::memcpy(o1, &r.extension_word1, sizeof(int32_t));
        if (o2 != nullptr) std::memcpy(o2, &r.extension_word2, sizeof(int32_t));
        break;
    case ZK_DEF_EXTENSION_NEXT:
        if (o1 == nullptr) break;
        std::memcpy(o1, &r.extension_word1, sizeof(int32_t));
        std::memcpy(o1 + 4, &r.extension_word2, sizeof(int32_t));
        if (const int32_t code = read_record(h, o1 + 8, ZK_DEFAULTS_BYTES); code != 0)
            *rc = mark(code);
        break;
    default:
        if (o1 != nullptr) std::memcpy(o1, &r, sizeof r);
        break;
    }
}

// The run's fields from a defaults record.
void load_run(UtilityControl &u, const DefaultsRecord &r)
{
    u.direction = r.direction;
    u.mode = (r.method & 0x0F) | ((r.security & 0x0F) << ZK_MODE_SECURITY_SHIFT);
    u.ndc = 0;
    u.notest = 0;
    u.maxbuffer = r.maxbuffer;
    u.maxrecords = r.maxrecords;
    u.show = r.show;
    u.header = r.header;
    u.fileinfo = r.fileinfo;
    u.charset = r.charset;
    u.fixlen = r.fixlen;
    u.zf_recformat = r.zarkfile_recformat;
    u.zf_recsize = r.zarkfile_recsize;
    u.zf_delim = r.zarkfile_delim;
    u.in_recformat = r.in_recformat;
    u.in_recsize = r.in_recsize;
    u.in_delim = r.in_delim;
    u.out_recformat = r.out_recformat;
    u.out_recsize = r.out_recsize;
    u.out_delim = r.out_delim;
    u.option = r.option;
    clear_exit_name(u.exk10_name);
    clear_exit_name(u.exd10_name);
    clear_exit_name(u.exk20_name);
    clear_exit_name(u.exd20_name);
    u.in_user_io = 0;
    u.out_user_io = 0;
    u.zf_user_io = 0;

    // The length byte and 255 text bytes of each name; the run's area
    // ends with zero bytes whatever the file holds.
    const auto copy_name = [](ZkName &to, const ZkName &from) {
        std::memset(&to, 0, sizeof to);
        std::memcpy(&to, &from, 256);
    };
    copy_name(u.zarkin_name, r.zarkin_name);
    copy_name(u.zarkout_name, r.zarkout_name);
    copy_name(u.zarkfile_name, r.zarkfile_name);
    copy_name(u.translate_name, r.translate_name);
    copy_name(u.log_name, r.log_name);
    copy_name(u.parfile_name, r.parfile_name);

    const std::string_view xlate = zark::util::name_text(u.translate_name);
    if (!zk_name_is_set(&u.translate_name)) {
        u.translation = ZK_XLATE_NONE;
        zk_name_clear(&u.translate_name);
    } else if (xlate == "a/e") {
        u.translation = ZK_XLATE_A2E;
        zk_name_clear(&u.translate_name);
    } else if (xlate == "e/a") {
        u.translation = ZK_XLATE_E2A;
        zk_name_clear(&u.translate_name);
    } else {
        u.translation = ZK_XLATE_A2E;  // a table file
    }
}

// Reads zark_def.dat whole for a run: 0, -1 when there was no memory to
// read it, or (after a line on standard error that names the file and says
// that the built-in defaults are used) 53 when there is none, else the
// defaults class with errno, 192 (not a regular file) or 50 (short or
// damaged).
int32_t read_defaults(DefaultsRecord &record, bool quiet)
{
    const zark::util::StoredDefaults s = zark::util::read_stored_defaults(record, true);
    if (s.trouble == zark::util::StoredDefaults::kNone || s.trouble == zark::util::StoredDefaults::kNoMemory)
        return s.code();
    if (!quiet) std::fprintf(stderr, "%s; the built-in defaults are used\n", s.text().c_str());
    return s.code();
}

}  // namespace

extern "C" {

void zk_builtin_defaults(DefaultsRecord *r)
{
    if (r == nullptr) return;
    std::memset(r, 0, sizeof *r);
    r->charset = ZK_CHARSET_ASCII;
    r->method = ZK_METHOD_ADC;
    r->fileinfo = 1;
    r->show = ZK_SHOW_STATISTICS;
    r->direction = 1;
    r->header = 1;
    r->maxrecords = kDefaultMaxRecords;
    r->maxbuffer = kDefaultMaxBuffer;
    r->zarkfile_recformat = ZK_RECFM_VARIABLE;
    r->zarkfile_recsize = kDefaultZarkfileRecsize;
    r->in_recformat = ZK_RECFM_STREAM;
    // Not given: a decompression writes each member in the format its
    // segment header stored.
    r->out_recformat = FIO_UNSPECIFIED;
    zk_name_clear(&r->log_name);
    zk_name_clear(&r->parfile_name);
    zk_name_clear(&r->translate_name);
    zk_name_clear(&r->zarkfile_name);
    zk_name_clear(&r->zarkin_name);
    zk_name_clear(&r->zarkout_name);
    clear_exit_name(r->exk10_name);
    clear_exit_name(r->exd10_name);
    clear_exit_name(r->exk20_name);
    clear_exit_name(r->exd20_name);
    std::memcpy(r->e2a_table, zk_ebcdic_to_latin1, sizeof r->e2a_table);
    std::memcpy(r->a2e_table, zk_latin1_to_ebcdic, sizeof r->a2e_table);
    r->security = ZK_SECURITY_NONE;
}

static void zkadef_body(DefaultsHandle **slot, int32_t *rc, int32_t *op, int32_t *select, void *out1,
                        void *out2)
{
    if (rc == nullptr) return;
    if (slot == nullptr) {
        *rc = -1;
        return;
    }
    const int32_t o = op != nullptr ? *op : ZK_DEF_READ;
    const int32_t sel = select != nullptr ? *select : ZK_DEF_WHOLE;
    char path[FIO_RESULT_AREA + 2] = {};
    zark::fio::DataFileTrouble trouble;
    if (zark::fio::find_data_file(FIO_DATA_DEFAULTS, path, &trouble) != 0) {
        // A file found that cannot be read (named by the callers' lookup),
        // or that is no regular file (never opened: a FIFO would block).
        if (trouble.path.empty()) *rc = FIO_RC_DATA_FILE_MISSING;
        else if (trouble.error == zark::fio::kNotRegular) *rc = damaged(ZK_RC_NOT_REGULAR);
        else *rc = mark(zk_rc_system(trouble.error));
        return;
    }
    *rc = 0;
    if (o == ZK_DEF_REWRITE) {
        if (!valid(slot)) {
            *rc = -1;
            return;
        }
        // The record read by op 1 is the first (and only) record.
        DefaultsHandle *h = *slot;
        int32_t position = FIO_POS_FIRST;
        int32_t code = 0;
        fiopos(&h->fio, &code, &position);
        if (code == 0) {
            int32_t len = ZK_DEFAULTS_BYTES;
            fioupd(&h->fio, &code, &len, out1 != nullptr ? out1 : &h->record);
        }
        *rc = mark(code);
        close_handle(slot, rc);
        return;
    }
    if (o > ZK_DEF_REWRITE) {
        *rc = -1;
        if (valid(slot)) close_handle(slot, rc);
        return;
    }
    auto *h = static_cast<DefaultsHandle *>(std::calloc(1, sizeof(DefaultsHandle)));
    if (h == nullptr) {
        *rc = -1;
        return;
    }
    h->self = h;
    *slot = h;
    // No memory once the handle is made (a name, the record's check)
    // closes it: the call answers -1 and holds nothing.
    zark::c_boundary(
        [&] {
            if (const int32_t code = open_file(h, path, o == ZK_DEF_UPDATE ? ZK_OPEN_UPDATE : ZK_OPEN_READ);
                code != 0) {
                *rc = mark(code);
                std::free(h);
                *slot = nullptr;
                return;
            }
            if (const int32_t code = read_record(h, &h->record, ZK_DEFAULTS_BYTES); code != 0) {
                // A record shorter than its 2376 bytes is a damaged file.
                *rc = code == FIO_RC_TRUNCATED || code == FIO_RC_BAD_SIZE ? damaged(FIO_RC_STRUCTURE)
                                                                         : mark(code);
            } else if (!zark::util::defaults_damage(h->record).empty()) {
                *rc = damaged(FIO_RC_STRUCTURE);
            } else {
                hand_out(h, rc, sel, out1, out2);
            }
            if (!(o == ZK_DEF_UPDATE && *rc == 0)) close_handle(slot, rc);
        },
        [&](zark::Thrown) {
            *rc = -1;
            if (*slot != nullptr) close_handle(slot, rc);
        });
}

extern "C" void zkadef(DefaultsHandle **slot, int32_t *rc, int32_t *op, int32_t *select, void *out1,
                       void *out2)
{
    zark::answer_in(rc, [&] { zkadef_body(slot, rc, op, select, out1, out2); });
}

static int32_t set_defaults_body(UtilityControl **u)
{
    if (u == nullptr || *u == nullptr) return -1;
    const int32_t rc = zark::util::load_defaults(**u, false);
    // No defaults file, as no memory: -1.
    return rc == FIO_RC_DATA_FILE_MISSING ? ZK_RC_FAIL : rc;
}

extern "C" int32_t set_defaults(UtilityControl **u)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return set_defaults_body(u); });
}

static void load_codetable_body(UtilityControl **u)
{
    if (u == nullptr || *u == nullptr) return;
    UtilityControl &c = **u;
    if (zk_name_is_set(&c.translate_name)) {
        const std::string path(zark::util::name_text(c.translate_name));
        // A FIFO or a device is never read (its read could wait or never
        // end): 192, as for the parameter and the data files.
        // A name of a descriptor is read only when the caller handed it over.
        const int32_t refused = zark::run::descriptor_refused(path, zark::run::Access::Read);
        int err = refused & 0xFFFFFF;
        const zark::fio::FilePtr f = refused == 0 ? zark::fio::open_regular(path.c_str(), err)
                                                  : zark::fio::FilePtr(nullptr, &std::fclose);
        if (!f) {
            if (err == zark::fio::kNotRegular) {
                c.status = static_cast<int32_t>(ZK_CLASS_TRANSLATE | static_cast<uint32_t>(ZK_RC_NOT_REGULAR));
                return;
            }
            errno = err;
            c.status = static_cast<int32_t>(ZK_CLASS_TRANSLATE | ZK_RC_SYSTEM_MARK) + system_error();
            return;
        }
        errno = 0;
        if (std::fread(c.xlate_table, 1, sizeof c.xlate_table, f.get()) != sizeof c.xlate_table) {
            const bool short_file = std::ferror(f.get()) == 0;
            c.status = static_cast<int32_t>(ZK_CLASS_TRANSLATE | ZK_RC_SYSTEM_MARK) + system_error();
            // A table of fewer than 256 bytes is no read error: say what it lacks.
            if (short_file) zark::run::word_final(c.status, kShortTable, path);
        }
        return;
    }
    if (c.translation != ZK_XLATE_A2E && c.translation != ZK_XLATE_E2A) return;
    uint8_t e2a[256];
    uint8_t a2e[256];
    DefaultsHandle *h = nullptr;
    int32_t rc = 0;
    int32_t op = ZK_DEF_READ;
    int32_t select = ZK_DEF_TABLES;
    zkadef(&h, &rc, &op, &select, e2a, a2e);
    const bool unusable = (static_cast<uint32_t>(rc) & ZK_CLASS_MASK) == ZK_CLASS_DEFAULTS;
    if (rc == FIO_RC_DATA_FILE_MISSING || unusable) {
        // No defaults file, or one the run does not use (it cannot be
        // read, is no regular file, is short or damaged): the run took the
        // built-in defaults, so the shipped tables.
        std::memcpy(e2a, zk_ebcdic_to_latin1, sizeof e2a);
        std::memcpy(a2e, zk_latin1_to_ebcdic, sizeof a2e);
    } else if (rc != 0) {
        // -1: no memory (the slot and the operation are the run's own).
        c.status = rc == ZK_RC_FAIL ? zark::run::no_memory()
                                    : static_cast<int32_t>(ZK_CLASS_TRANSLATE |
                                                 (static_cast<uint32_t>(rc) & ZK_RC_SYSTEM_MASK));
        return;
    }
    if (c.translation == ZK_XLATE_A2E) {
        std::memcpy(c.xlate_table, a2e, sizeof a2e);
        zk_name_set(&c.translate_name, "a/e", 3);
    } else {
        std::memcpy(c.xlate_table, e2a, sizeof e2a);
        zk_name_set(&c.translate_name, "e/a", 3);
        c.translation = ZK_XLATE_A2E;
    }
}

extern "C" void load_codetable(UtilityControl **u)
{
    zark::run::run_step(u, [&] { load_codetable_body(u); });
}

}  // extern "C"

namespace zark::util {

int32_t load_defaults(UtilityControl &u, bool quiet)
{
    auto record = std::make_unique<DefaultsRecord>();
    const int32_t rc = read_defaults(*record, quiet);
    if (rc != 0) zk_builtin_defaults(record.get());
    load_run(u, *record);
    return rc;
}

}  // namespace zark::util
