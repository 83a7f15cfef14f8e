// zark - reading the utility's data files and parameter files: only a
// regular file is opened for reading (a FIFO or a device in its place
// would make the read wait or never end), and the stored defaults are
// read whole and checked before a run, the listing or the defaults
// command takes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fileio/zark_unix_makros.h"
#include "utility/zkupmod_internal.h"
#include "zarkup.h"

namespace zark::util {

namespace {

int error_or_eio() { return errno != 0 ? errno : EIO; }

// The fields whose value picks one of a fixed set: a value outside it is
// a damaged record (the run, the listing and the displays would each read
// it differently).
struct FieldRange {
    const char *name;
    int32_t DefaultsRecord::*field;
    int32_t lowest;
    int32_t highest;
};

constexpr FieldRange kFieldRanges[] = {
    {"charset", &DefaultsRecord::charset, ZK_CHARSET_EBCDIC, ZK_CHARSET_ASCII},
    {"method", &DefaultsRecord::method, ZK_METHOD_CX8, ZK_METHOD_ADC},
    {"fileinfo", &DefaultsRecord::fileinfo, 0, 1},
    {"show", &DefaultsRecord::show, ZK_SHOW_NONE, ZK_SHOW_ERROR},
    {"direction", &DefaultsRecord::direction, 0, 1},
    {"header", &DefaultsRecord::header, 0, 1},
    {"security", &DefaultsRecord::security, ZK_SECURITY_NONE, ZK_SECURITY_AES},
};

}  // namespace

FilePtr open_regular(const char *path, int &err)
{
    err = 0;
    // O_NONBLOCK: the open of a FIFO does not wait for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = error_or_eio();
        return FilePtr(nullptr, &std::fclose);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = error_or_eio();
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        err = kNotRegularFile;
    }
    if (err != 0) {
        ::close(fd);
        return FilePtr(nullptr, &std::fclose);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        err = error_or_eio();
        ::close(fd);
    }
    return FilePtr(f, &std::fclose);
}

std::string open_error_text(int err)
{
    return err == kNotRegularFile ? "not a regular file" : std::strerror(err);
}

std::string defaults_damage(const DefaultsRecord &r)
{
    for (const FieldRange &f : kFieldRanges) {
        const int32_t v = r.*f.field;
        if (v < f.lowest || v > f.highest) return std::string(f.name) + " holds " + std::to_string(v);
    }
    return {};
}

std::string StoredDefaults::text() const
{
    switch (trouble) {
    case kMissing: return "Can't find defaults file zark_def.dat";
    case kUnusable: return "Can't open defaults file " + path + ": " + open_error_text(error);
    case kShort:
        return "Can't read defaults file " + path + ": " +
               (error != 0 ? std::string(std::strerror(error))
                           : "shorter than " + std::to_string(ZK_DEFAULTS_BYTES) + " bytes");
    case kDamaged: return "Defaults file " + path + " is damaged: " + damage;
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
    case kUnusable: number = error == kNotRegularFile ? ZK_RC_NOT_REGULAR : error; break;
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
            s.trouble = StoredDefaults::kUnusable;
            s.path = trouble.path;
            s.error = trouble.error == zark::fio::DataFileTrouble::kNotRegular ? kNotRegularFile : trouble.error;
        }
        return s;
    }
    s.path = path;
    int err = 0;
    const FilePtr f = open_regular(path, err);
    if (!f) {
        s.trouble = StoredDefaults::kUnusable;
        s.error = err;
        return s;
    }
    errno = 0;
    if (std::fread(&record, 1, sizeof record, f.get()) != sizeof record) {
        s.trouble = StoredDefaults::kShort;
        s.error = std::ferror(f.get()) != 0 ? error_or_eio() : 0;
        return s;
    }
    if (check_fields) {
        s.damage = defaults_damage(record);
        if (!s.damage.empty()) s.trouble = StoredDefaults::kDamaged;
    }
    return s;
}

}  // namespace zark::util
