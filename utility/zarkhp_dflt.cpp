// zark - the defaults command: changes fields of zark_def.dat from keyword
// text. Every given slot is applied in slot order to a copy of the record;
// only when all are accepted is the file replaced, by writing a new file
// beside it and renaming it over the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "common/zk_lookup.h"
#include "fileio/fiomod_waiting.h"
#include "utility/msgmod_print.h"
#include "utility/zarkhp_args.h"
#include "utility/zkupmod_internal.h"
#include "zarkhp.h"
#include "zk_cr_pw.h"
#include "zkupmod.h"

namespace {

constexpr int32_t kMaxRecordSize = 32760;
constexpr int32_t kMinZarkfileRecsize = 80;

int system_error() { return errno != 0 ? errno : EIO; }

// The command's code of a system error: the defaults class with errno;
// no memory (ENOMEM) is -1, as everywhere.
int32_t file_code(int err)
{
    if (err == ENOMEM) return ZK_RC_FAIL;
    return static_cast<int32_t>(ZK_CLASS_DEFAULTS | static_cast<uint32_t>(err));
}

// Wipes the parameter block when the command ends (it may hold a password).
struct WipedBlock {
    ParamBlock block;
    WipedBlock() { zk_param_clear(&block); }
    ~WipedBlock() { zk_param_wipe(&block); }
};

// A value or keyword the command refuses: the item as typed, and why.
void refusal(std::string_view item, const char *why)
{
    std::fprintf(stderr, "Error setting default %s: %s\n",
                 zark::msg::shown_text(zark::util::shown_item(item)).c_str(), why);
}

// Why the parser refused an item.
const char *parse_refusal(int rc)
{
    switch (rc) {
    case ZK_RC_KEYWORD: return "unknown keyword";
    case ZK_RC_TWICE: return "given twice or conflicting";
    default: return "value not valid";
    }
}

class Command {
public:
    Command(DefaultsRecord &record, const ParamBlock &block, std::string_view whole)
        : r_(record), b_(block), whole_(zark::msg::shown_text(zark::util::mask_secrets(whole)))
    {
    }

    // Applies every given slot in slot order; the first failure ends. A
    // value refused says why, naming the keyword and the value as typed.
    int apply()
    {
        for (int32_t slot = 1; slot < ZK_PARAM_SLOTS; ++slot) {
            if (!zk_param_given(&b_, slot)) continue;
            why_ = nullptr;
            if (const int rc = rule(slot); rc != 0) {
                if (why_ != nullptr) refusal(zark::util::typed_item(slot), why_);
                return rc;
            }
        }
        return 0;
    }

private:
    int32_t value(int32_t slot) const { return b_.slot[slot].value; }

    // A refusal that the caller words: why.
    int refused(int rc, const char *why)
    {
        why_ = why;
        return rc;
    }

    std::string_view text(int32_t slot) const
    {
        int32_t len = 0;
        const char *t = zk_param_text(&b_, slot, &len);
        return t != nullptr ? std::string_view(t, static_cast<std::size_t>(len)) : std::string_view();
    }

    // The number of a text value; false when it is out of range.
    bool number(int32_t slot, int64_t &v) const
    {
        const std::string t(text(slot));
        return zk_read_number(t.c_str(), &v) == 0;
    }

    int name(int32_t slot, ZkName &area)
    {
        const std::string_view t = text(slot);
        if (t.find_first_of(",*?") != std::string_view::npos) {
            std::fprintf(stderr, "Lists or wildcards not allowed   %s\n", whole_.c_str());
            return ZK_RC_VALUE;
        }
        if (zark::util::names_none(t)) {
            zk_name_clear(&area);
            return 0;
        }
        if (zk_name_set(&area, t.data(), static_cast<int32_t>(t.size())) != 0) {
            std::fprintf(stderr, "Error setting default %s\n", whole_.c_str());
            return ZK_RC_NAME;
        }
        return 0;
    }

    // translate=: only the whole word none (in either case) clears it; any
    // other value is kept as written (a/e, e/a, or the name of a table
    // file, which may begin with "none").
    int translation(int32_t slot)
    {
        const std::string_view t = text(slot);
        if (zark::util::translation_word(t) == ZK_XLATE_NONE) {
            zk_name_clear(&r_.translate_name);
            return 0;
        }
        if (!zark::util::names_none(t)) return name(slot, r_.translate_name);
        if (t.find_first_of(",*?") != std::string_view::npos) return name(slot, r_.translate_name);
        if (zk_name_set(&r_.translate_name, t.data(), static_cast<int32_t>(t.size())) != 0) {
            std::fprintf(stderr, "Error setting default %s\n", whole_.c_str());
            return ZK_RC_NAME;
        }
        return 0;
    }

    int delimiter(int32_t slot, int32_t &field)
    {
        const std::string_view t = text(slot);
        const int rc = zk_read_delimiter(t.data(), static_cast<int32_t>(t.size()), &field);
        return rc == 0 ? 0 : refused(rc, "2 or 4 hex digits");
    }

    int record_size(int32_t slot, int32_t &field, int64_t lowest)
    {
        int64_t v = 0;
        if (!number(slot, v) || v > kMaxRecordSize || v < lowest)
            return refused(ZK_RC_RECSIZE, lowest > 0 ? "a number, 80 to 32760" : "a number, at most 32760");
        field = static_cast<int32_t>(v);
        return 0;
    }

    // "XX:YY": table[XX] = YY.
    int table_entry(int32_t slot, uint8_t (&table)[256])
    {
        const std::string_view t = text(slot);
        constexpr const char *kForm = "XX:YY, two hex digits each";
        if (t.size() != 5 || t[2] != ':') return refused(ZK_RC_VALUE, kForm);
        const auto *u = reinterpret_cast<const unsigned char *>(t.data());
        const int at = zark::util::hex_pair(u[0], u[1]);
        const int to = zark::util::hex_pair(u[3], u[4]);
        if (at < 0 || to < 0) return refused(ZK_RC_VALUE, kForm);
        table[at] = static_cast<uint8_t>(to);
        return 0;
    }

    int rule(int32_t slot)
    {
        int64_t v = 0;
        switch (slot) {
        case ZK_SLOT_DIRECTION: r_.direction = value(slot); return 0;
        case ZK_SLOT_ATTRIBUTES:
            if (value(slot) == 11) r_.header = 1, r_.fileinfo = 1;
            else if (value(slot) == 1) r_.header = 1, r_.fileinfo = 0;
            else if (value(slot) == 0) r_.header = 0, r_.fileinfo = 0;
            return 0;
        case ZK_SLOT_FILEINFO:
            r_.fileinfo = value(slot);
            if (value(slot) == 1) r_.header = 1;
            return 0;
        case ZK_SLOT_ZARKFILE: return name(slot, r_.zarkfile_name);
        case ZK_SLOT_ZARKIN: return name(slot, r_.zarkin_name);
        case ZK_SLOT_ZARKOUT: return name(slot, r_.zarkout_name);
        case ZK_SLOT_LOG: return name(slot, r_.log_name);
        case ZK_SLOT_PARFILE: return name(slot, r_.parfile_name);
        case ZK_SLOT_TRANSLATE: return translation(slot);
        case ZK_SLOT_CHARSET: r_.charset = value(slot); return 0;
        case ZK_SLOT_HEADER:
            r_.header = value(slot);
            if (value(slot) == 0) r_.fileinfo = 0;
            return 0;
        case ZK_SLOT_INDELIM: return delimiter(slot, r_.in_delim);
        case ZK_SLOT_OUTDELIM: return delimiter(slot, r_.out_delim);
        case ZK_SLOT_RECDELIM: return delimiter(slot, r_.zarkfile_delim);
        case ZK_SLOT_INFORMAT: r_.in_recformat = value(slot); return 0;
        case ZK_SLOT_OUTFORMAT: r_.out_recformat = value(slot); return 0;
        case ZK_SLOT_INSIZE: return record_size(slot, r_.in_recsize, INT64_MIN);
        case ZK_SLOT_OUTSIZE: return record_size(slot, r_.out_recsize, INT64_MIN);
        case ZK_SLOT_RECSIZE: return record_size(slot, r_.zarkfile_recsize, kMinZarkfileRecsize);
        case ZK_SLOT_MAXBUFFER:
            if (!number(slot, v)) return refused(ZK_RC_VALUE, "a number");
            r_.maxbuffer = zk_maxbuffer_bytes(v);
            return 0;
        case ZK_SLOT_MAXRECORDS:
            // 0 or a negative count would leave every later run without
            // a usable block; the run refuses the same range.
            if (!number(slot, v) || v < 1 || v > ZK_MAX_ADC_RECORDS)
                return refused(ZK_RC_VALUE, "1 to 4095 records a block");
            r_.maxrecords = static_cast<int32_t>(v);
            return 0;
        case ZK_SLOT_MODE:
            r_.method = value(slot) & 0x0F;
            r_.security = value(slot) >> ZK_MODE_SECURITY_SHIFT;
            return 0;
        case ZK_SLOT_OPTION: r_.option = value(slot); return 0;
        case ZK_SLOT_PAD_CHAR: {
            const std::string_view t = text(slot);
            const auto *u = reinterpret_cast<const unsigned char *>(t.data());
            const int b = t.size() == 2 ? zark::util::hex_pair(u[0], u[1]) : -1;
            if (b < 0) return refused(ZK_RC_VALUE, "two hex digits");
            r_.pad_char = static_cast<uint8_t>(b);
            r_.pad_given = 1;
            return 0;
        }
        case ZK_SLOT_RECFORMAT: r_.zarkfile_recformat = value(slot); return 0;
        case ZK_SLOT_SHOW: r_.show = value(slot); return 0;
        case ZK_SLOT_ASCII_EBCDIC: return table_entry(slot, r_.a2e_table);
        case ZK_SLOT_EBCDIC_ASCII: return table_entry(slot, r_.e2a_table);
        default:
            std::fprintf(stderr, "Can't be set as default: %s\n", whole_.c_str());
            return ZK_RC_VALUE;
        }
    }

    DefaultsRecord &r_;
    const ParamBlock &b_;
    std::string whole_;
    const char *why_ = nullptr;
};

// Reads the whole record; 0 or the command's code (its text printed). A
// file that is no regular file is never read (a FIFO would block). The
// fields are not checked: the command is how a damaged value is mended.
int32_t read_record(DefaultsRecord &record, std::string &path)
{
    const zark::util::StoredDefaults s = zark::util::read_stored_defaults(record, false);
    path = s.path;
    if (s.trouble == zark::util::StoredDefaults::kNone) return 0;
    if (s.trouble == zark::util::StoredDefaults::kNoMemory) {
        std::fputs(zark::front::kOutOfMemory, stderr);
        return s.code();
    }
    std::fprintf(stderr, "%s\n", s.text().c_str());
    return s.trouble == zark::util::StoredDefaults::kMissing ? -1 : s.code();
}

bool write_all(int fd, const void *data, std::size_t size)
{
    return zark::fio::write_whole(fd, data, size) == size;
}

// Replaces the file at path by the record: a new file beside it (with the
// old file's permissions), flushed to disk, then renamed over it.
int32_t replace_file(const char *path, const DefaultsRecord &record)
{
    // The file the name reaches (a symbolic link stays a link): a lookup
    // that fails says nothing of it, and nothing is replaced.
    std::string target;
    struct stat st {};
    zark::Found f = zark::real_path(path, target);
    if (f == zark::Found::Yes) f = zark::stat_of(target.c_str(), st);
    if (f != zark::Found::Yes) {
        const int err = system_error();
        std::fprintf(stderr, "Can't open defaults file %s: %s\n", zark::msg::shown_text(path).c_str(),
                     std::strerror(err));
        return file_code(err);
    }
    std::string temp = target + ".XXXXXX";
    errno = 0;
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        // The new file beside it cannot be made (the directory may not be
        // written): the file and the system's words.
        const int err = system_error();
        std::fprintf(stderr, "Can't open defaults file %s: %s\n", zark::msg::shown_text(target).c_str(),
                     std::strerror(err));
        return file_code(err);
    }
    (void)::fchmod(fd, st.st_mode & 07777);
    errno = 0;
    bool ok = write_all(fd, &record, sizeof record) && ::fsync(fd) == 0;
    int err = ok ? 0 : system_error();
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = system_error();
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = system_error();
    }
    if (!ok) {
        ::unlink(temp.c_str());
        std::fprintf(stderr, "Can't write defaults file %s: %s\n", zark::msg::shown_text(target).c_str(),
                     std::strerror(err));
        return file_code(err);
    }
    return 0;
}

}  // namespace

static int zark_dflt_body(const char *text)
{
    std::unique_ptr<DefaultsRecord> record(new (std::nothrow) DefaultsRecord{});
    if (!record) {
        std::fputs(zark::front::kOutOfMemory, stderr);
        return -1;
    }
    std::string path;
    if (const int32_t rc = read_record(*record, path); rc != 0) return rc;

    const std::string_view whole = text != nullptr ? text : "";
    const auto length = static_cast<int32_t>(std::min<std::size_t>(whole.size(), INT32_MAX));
    WipedBlock parsed;
    char *token = nullptr;
    if (const int rc = parse_cmd(whole.data(), &length, &parsed.block, &token, 'C'); rc != 0) {
        refusal(zark::util::failed_item(), parse_refusal(rc));
        return rc;
    }
    if (const int rc = Command(*record, parsed.block, whole).apply(); rc != 0) return rc;
    return replace_file(path.c_str(), *record);
}

extern "C" int zark_dflt(const char *text)
{
    return zark::front::command_call([&] { return zark_dflt_body(text); });
}
