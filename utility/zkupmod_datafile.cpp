// zark - reading the utility's data files and parameter files: only a
// regular file is opened for reading (a FIFO or a device in its place
// would make the read wait or never end), and the stored defaults are
// read whole and checked before a run, the listing or the defaults
// command takes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "fileio/zark_unix_makros.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_internal.h"
#include "zarktypes.h"
#include "zarkup.h"

namespace zark::util {

namespace {

int error_or_eio() { return errno != 0 ? errno : EIO; }

// The fields whose value picks one of a fixed set, or lies in a range:
// a value outside it is a damaged record (the run, the listing and the
// displays would each read it differently, or the run could not use it).
struct FieldRange {
    const char *name;
    int32_t DefaultsRecord::*field;
    int64_t lowest;
    int64_t highest;
};

constexpr int64_t kLowestInt = INT32_MIN;
constexpr int64_t kHighestInt = INT32_MAX;
// Record sizes as the defaults command and the run take them.
constexpr int64_t kMaxRecordSize = 32760;
constexpr int64_t kMinZarkfileRecsize = 80;

constexpr FieldRange kFieldRanges[] = {
    {"charset", &DefaultsRecord::charset, ZK_CHARSET_EBCDIC, ZK_CHARSET_ASCII},
    {"method", &DefaultsRecord::method, ZK_METHOD_CX8, ZK_METHOD_ADC},
    {"fileinfo", &DefaultsRecord::fileinfo, 0, 1},
    {"show", &DefaultsRecord::show, ZK_SHOW_NONE, ZK_SHOW_ERROR},
    {"direction", &DefaultsRecord::direction, 0, 1},
    {"fixlen", &DefaultsRecord::fixlen, 0, 1},
    {"header", &DefaultsRecord::header, 0, 1},
    {"maxrecords", &DefaultsRecord::maxrecords, 1, ZK_MAX_ADC_RECORDS},
    {"maxbuffer", &DefaultsRecord::maxbuffer, 1, ZK_BUFTAB_LARGEST},  // and a BUFTAB size
    // Block sizes: no keyword sets them, and the run does not take them.
    {"zarkfile_blksize", &DefaultsRecord::zarkfile_blksize, 0, kHighestInt},
    {"zarkfile_recsize", &DefaultsRecord::zarkfile_recsize, kMinZarkfileRecsize, kMaxRecordSize},
    {"zarkfile_flag", &DefaultsRecord::zarkfile_flag, 0, 1},
    {"zarkfile_user_io", &DefaultsRecord::zarkfile_user_io, 0, 1},
    {"in_blksize", &DefaultsRecord::in_blksize, 0, kHighestInt},
    // A negative input or output record size passes, as in the run.
    {"in_recsize", &DefaultsRecord::in_recsize, kLowestInt, kMaxRecordSize},
    {"in_flag", &DefaultsRecord::in_flag, 0, 1},
    {"in_user_io", &DefaultsRecord::in_user_io, 0, 1},
    {"out_blksize", &DefaultsRecord::out_blksize, 0, kHighestInt},
    {"out_recsize", &DefaultsRecord::out_recsize, kLowestInt, kMaxRecordSize},
    {"out_user_io", &DefaultsRecord::out_user_io, 0, 1},
    {"security", &DefaultsRecord::security, ZK_SECURITY_NONE, ZK_SECURITY_AES},
};

// Whether v is a value the keyword table gives for slot: a row's own
// value, or a row of the value table it reads.
bool slot_value(int32_t slot, int32_t v)
{
    for (int i = 1; i <= ZK_KEYWORDS; ++i) {
        const KeywordRow &row = kwtable[i];
        if (row.slot != slot) continue;
        if (row.table == nullptr) {
            if (row.value == v) return true;
            continue;
        }
        for (int k = 1; k <= row.table[0].minimum; ++k)
            if (row.table[k].value == v) return true;
    }
    return false;
}

// The fields that take the values of a keyword (0 too: not given).
struct SlotField {
    const char *name;
    int32_t DefaultsRecord::*field;
    int32_t slot;
    bool unspecified;  // FIO_UNSPECIFIED: not given
};

constexpr SlotField kSlotFields[] = {
    {"option", &DefaultsRecord::option, ZK_SLOT_OPTION, false},
    {"zarkfile_recformat", &DefaultsRecord::zarkfile_recformat, ZK_SLOT_RECFORMAT, false},
    {"in_recformat", &DefaultsRecord::in_recformat, ZK_SLOT_INFORMAT, false},
    {"out_recformat", &DefaultsRecord::out_recformat, ZK_SLOT_OUTFORMAT, true},
};

// A DelimiterCode: 0 (none), one byte or two bytes.
bool delimiter_ok(int32_t d)
{
    const auto u = static_cast<uint32_t>(d);
    return u == 0 || (u >> 8) == 0x010000u || (u >> 16) == 0x0200u;
}

// A name area: its text ends with the zero byte behind it; a name not set
// has length 0 and a blank (or that zero byte) first.
bool name_ok(const ZkName &n)
{
    return n.text[n.len] == 0 || (n.len == 0 && n.text[0] == ' ');
}

}  // namespace

std::string defaults_damage(const DefaultsRecord &r)
{
    const auto holds = [](const char *name, int64_t v) { return std::string(name) + " holds " + std::to_string(v); };
    for (const FieldRange &f : kFieldRanges) {
        const int32_t v = r.*f.field;
        if (v < f.lowest || v > f.highest) return holds(f.name, v);
    }
    if (BUFTAB[zk_buftab_index(static_cast<uint32_t>(r.maxbuffer))] != r.maxbuffer)
        return holds("maxbuffer", r.maxbuffer);
    // method and security together: a mode the mode keywords give.
    if (!slot_value(ZK_SLOT_MODE, r.method | (r.security << ZK_MODE_SECURITY_SHIFT)))
        return holds("security", r.security) + " with method " + std::to_string(r.method);
    for (const SlotField &f : kSlotFields) {
        const int32_t v = r.*f.field;
        if (v != 0 && !(f.unspecified && v == FIO_UNSPECIFIED) && !slot_value(f.slot, v)) return holds(f.name, v);
    }
    const std::pair<const char *, int32_t> delims[] = {
        {"zarkfile_delim", r.zarkfile_delim}, {"in_delim", r.in_delim}, {"out_delim", r.out_delim}};
    for (const auto &[name, v] : delims)
        if (!delimiter_ok(v)) return holds(name, v);
    const std::pair<const char *, const ZkName *> names[] = {
        {"log_name", &r.log_name},           {"parfile_name", &r.parfile_name}, {"translate_name", &r.translate_name},
        {"zarkfile_name", &r.zarkfile_name}, {"zarkin_name", &r.zarkin_name},   {"zarkout_name", &r.zarkout_name}};
    for (const auto &[name, area] : names)
        if (!name_ok(*area)) return std::string(name) + " has no end behind its " + std::to_string(area->len) + " bytes";
    if (r.pad_given > 1) return holds("pad_given", r.pad_given);
    const std::pair<const char *, const uint8_t *> exits[] = {
        {"exk10_name", r.exk10_name}, {"exd10_name", r.exd10_name}, {"exk20_name", r.exk20_name}, {"exd20_name", r.exd20_name}};
    for (const auto &[name, area] : exits)
        if (area[0] > ZK_EXIT_NAME_RECORD - 1) return std::string(name) + " has the length " + std::to_string(area[0]);
    return {};
}

std::string StoredDefaults::text() const
{
    switch (trouble) {
    case kMissing: return "Can't find defaults file zark_def.dat";
    case kUnusable: return "Can't open defaults file " + zark::msg::shown_text(path) + ": " + zark::fio::file_error_text(error);
    case kShort:
        return "Can't read defaults file " + zark::msg::shown_text(path) + ": " +
               (error != 0 ? std::string(std::strerror(error))
                           : "shorter than " + std::to_string(ZK_DEFAULTS_BYTES) + " bytes");
    case kDamaged: return "Defaults file " + zark::msg::shown_text(path) + " is damaged: " + damage;
    case kNoMemory: return "Can't read defaults file " + zark::msg::shown_text(path) + ": " + std::strerror(ENOMEM);
    case kNone: break;
    }
    return {};
}

int32_t StoredDefaults::code() const
{
    int32_t number = 0;
    switch (trouble) {
    case kNone: return 0;
    case kMissing: return FIO_RC_DATA_FILE_MISSING;
    case kNoMemory: return ZK_RC_FAIL;
    case kUnusable: number = error == zark::fio::kNotRegular ? ZK_RC_NOT_REGULAR : error; break;
    case kShort: number = error != 0 ? error : FIO_RC_STRUCTURE; break;
    case kDamaged: number = FIO_RC_STRUCTURE; break;
    }
    return static_cast<int32_t>(ZK_CLASS_DEFAULTS | static_cast<uint32_t>(number));
}

StoredDefaults read_stored_defaults(DefaultsRecord &record, bool check_fields)
{
    StoredDefaults s;
    char path[FIO_RESULT_AREA + 2] = {};
    zark::fio::DataFileTrouble trouble;
    if (zark::fio::find_data_file(FIO_DATA_DEFAULTS, path, &trouble) != 0) {
        if (trouble.path.empty()) {
            s.trouble = StoredDefaults::kMissing;
        } else {
            s.trouble = trouble.error == ENOMEM ? StoredDefaults::kNoMemory : StoredDefaults::kUnusable;
            s.path = trouble.path;
            s.error = trouble.error;
        }
        return s;
    }
    s.path = path;
    int err = 0;
    const zark::fio::FilePtr f = zark::fio::open_regular(path, err);
    if (!f) {
        s.trouble = err == ENOMEM ? StoredDefaults::kNoMemory : StoredDefaults::kUnusable;
        s.error = err;
        return s;
    }
    errno = 0;
    if (std::fread(&record, 1, sizeof record, f.get()) != sizeof record) {
        s.error = std::ferror(f.get()) != 0 ? error_or_eio() : 0;
        s.trouble = s.error == ENOMEM ? StoredDefaults::kNoMemory : StoredDefaults::kShort;
        return s;
    }
    if (check_fields) {
        s.damage = defaults_damage(record);
        if (!s.damage.empty()) s.trouble = StoredDefaults::kDamaged;
    }
    return s;
}

}  // namespace zark::util
