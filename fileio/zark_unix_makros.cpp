// zark - data-file lookup: finds zark_msg.dat, zark_def.dat and
// zark_hlp.dat in the lib directory beside the installation's program
// directory, under ZARK_PATH, then /usr/bin, then the working directory.
//
// Paths are built textually in a 512-byte area; a path that does not fit
// it, or a found path that does not fit the 256-byte result area with its
// terminating zero, counts as not found. An empty variable counts as unset.
// A data file is used only when it can be read and is a regular file (a
// FIFO or a device in its place would make its reader wait or read
// forever): otherwise that place fails, and the lookup tells the caller
// which file it met and why. A test that fails otherwise than ENOENT,
// ENOTDIR or EACCES (no memory, an I/O error) ends the lookup there, as
// not found, naming that file and the error: a later place must not stand
// in for a file that is perhaps there.

#include "fileio/zark_unix_makros.h"

#include "common/zk_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "fiomod.h"

namespace {

using zark::fio::DataFileTrouble;
using zark::fio::kNotRegular;

int error_or_eio() { return errno != 0 ? errno : EIO; }

// The first data file met that cannot be used.
void note(DataFileTrouble *trouble, const char *path, int error)
{
    if (trouble == nullptr || !trouble->path.empty()) return;
    trouble->path = path;
    trouble->error = error;
}

const char *data_file_name(char kind)
{
    switch (kind) {
    case FIO_DATA_MESSAGES: return "zark_msg.dat";
    case FIO_DATA_DEFAULTS: return "zark_def.dat";
    case FIO_DATA_HELP: return "zark_hlp.dat";
    default: return nullptr;
    }
}

// What a place gave: the data file, nothing, or a test that failed (no
// memory, an I/O error: nothing is known of the place).
enum Looked { kNotThere = 0, kFound = 1, kFailed = 2 };

// Whether a test that failed with err says nothing of what is there: only
// ENOENT and ENOTDIR say that nothing is, and EACCES that it may not be
// used; any other error ends the lookup (a later place must not stand in
// for one that could not be looked at).
bool test_failed(int err) { return err != EACCES && zark::found_of_error(err) == zark::Found::Failed; }

// A test of path that failed with err: noted when the file cannot be used;
// a test that failed ends the lookup, trouble naming it.
Looked failed(DataFileTrouble *trouble, const char *path, int err)
{
    if (test_failed(err)) {
        if (trouble != nullptr) *trouble = DataFileTrouble{};
        note(trouble, path, err);
        return kFailed;
    }
    if (err != ENOENT) note(trouble, path, err);
    return kNotThere;
}

// Looks for an executable base + candidate (first that passes decides),
// then for the data file in <its directory>/../lib.
Looked look_in(const char *base, std::span<const char *const> candidates, char *result, char kind,
               DataFileTrouble *trouble)
{
    const char *name = data_file_name(kind);
    if (base == nullptr || *base == '\0' || name == nullptr) return kNotThere;
    char area[FIO_PATH_AREA];
    for (const char *candidate : candidates) {
        const int n = std::snprintf(area, sizeof area, "%s%s", base, candidate);
        if (n < 0 || n >= static_cast<int>(sizeof area)) return kNotThere;
        errno = 0;
        if (access(area, X_OK) != 0) {
            const int err = error_or_eio();
            if (test_failed(err)) return failed(trouble, area, err);
            continue;
        }
        // Replace the last slash and the executable name by "/..".
        const std::size_t dir = static_cast<std::size_t>(std::strrchr(area, '/') - area);
        const int m = std::snprintf(area + dir, sizeof area - dir, "/../lib/%s", name);
        if (m < 0 || static_cast<std::size_t>(m) >= sizeof area - dir) return kNotThere;
        errno = 0;
        if (access(area, R_OK) != 0) return failed(trouble, area, error_or_eio());
        struct stat st {};
        if (zark::stat_of(area, st) != zark::Found::Yes) return failed(trouble, area, errno);
        if (!S_ISREG(st.st_mode)) {
            note(trouble, area, kNotRegular);
            return kNotThere;
        }
        const std::size_t len = std::strlen(area);
        if (len >= FIO_RESULT_AREA) return kNotThere;
        std::memset(result, 0, FIO_RESULT_AREA);
        std::memcpy(result, area, len);
        return kFound;
    }
    return kNotThere;
}

constexpr const char *kInstallCandidates[] = {"/zark", "/ZARK", "/bin/zark", "/bin/ZARK"};
constexpr const char *kSystemCandidates[] = {"/zark", "/ZARK"};

}  // namespace

namespace zark::fio {

int find_data_file(char kind, char *path, DataFileTrouble *trouble)
{
    if (path == nullptr) return FIO_RC_DATA_FILE_MISSING;
    Looked looked = look_in(std::getenv("ZARK_PATH"), kInstallCandidates, path, kind, trouble);
    if (looked == kNotThere) looked = look_in("/usr/bin", kSystemCandidates, path, kind, trouble);
    if (looked == kNotThere) looked = look_in(std::getenv("PWD"), kInstallCandidates, path, kind, trouble);
    if (looked != kFound) return FIO_RC_DATA_FILE_MISSING;
    if (trouble != nullptr) *trouble = DataFileTrouble{};
    return 0;
}

std::string file_error_text(int err)
{
    return err == kNotRegular ? "not a regular file" : std::strerror(err);
}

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
        err = kNotRegular;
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

std::string missing_text(char kind)
{
    const char *name = data_file_name(kind);
    const std::string file = name != nullptr ? name : "data file";
    const char *base = std::getenv("ZARK_PATH");
    if (base == nullptr || *base == '\0') return file + " not found - define $ZARK_PATH";
    for (const char *candidate : kInstallCandidates) {
        const std::string program = std::string(base) + candidate;
        if (access(program.c_str(), X_OK) != 0) continue;
        return file + " not found in " + program.substr(0, program.rfind('/')) + "/../lib ($ZARK_PATH)";
    }
    return file + " not found - $ZARK_PATH (" + base + ") holds no zark or bin/zark";
}

}  // namespace zark::fio

extern "C" int get_from_zark_path(char *path, char kind)
{
    return look_in(std::getenv("ZARK_PATH"), kInstallCandidates, path, kind, nullptr) == kFound ? 1 : 0;
}

extern "C" int get_from_usr_path(char *path, char kind)
{
    return look_in("/usr/bin", kSystemCandidates, path, kind, nullptr) == kFound ? 1 : 0;
}

extern "C" int get_from_work_dir(char *path, char kind)
{
    return look_in(std::getenv("PWD"), kInstallCandidates, path, kind, nullptr) == kFound ? 1 : 0;
}

extern "C" int get_filename(void * /*spare*/, char *path, char kind)
{
    return zark::fio::find_data_file(kind, path, nullptr);
}
