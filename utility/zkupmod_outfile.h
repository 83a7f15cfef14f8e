// zark - the files a run writes (C++ only, inside the utility).
//
// Every regular file a run writes, a ZARKFILE or a restored file, is made
// under a temporary name in the directory of its real name and renamed
// into place, after fsync, only when its part of the run succeeded; a
// failure removes the temporary file. An existing file therefore stays as
// it was, and no partial file ever carries the real name. Standard output,
// devices, FIFOs and files of the user I/O module are written directly.
//
// An existing file that the user may write in a directory the user may
// not write is built as a temporary file in the system's temporary
// directory (TMPDIR, else /tmp; the file has no name there) and copied
// over the existing file, which is then synced, only when its part of the
// run succeeded. When no such file can be made the run stops before the
// existing file is opened.
//
// A signal that ends the process (SIGHUP, SIGINT, SIGPIPE, SIGTERM,
// SIGXCPU, SIGXFSZ) removes the temporary files of the run first, while a
// SignalCleanup lives; only SIGKILL can leave one behind.
//
// Names the user gives are opened as an open would: symbolic links are
// followed to the file they name, which is then replaced. Names stored in
// a ZARKFILE never lead outside the output directory: each directory of
// the stored name is opened without following a symbolic link, and the
// file is renamed into place in it, replacing a link of that name, never
// writing through it.
#ifndef ZARK_UTILITY_ZKUPMOD_OUTFILE_H
#define ZARK_UTILITY_ZKUPMOD_OUTFILE_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utility/zkupmod_run.h"

namespace zark::run {

// The place of an output whose name comes from a ZARKFILE: the output
// directory the user gave (outpath, or the working directory), the
// directories of the stored name below it (none of them "", "." or ".."),
// and the stored base name.
struct StoredTarget {
    std::string dir;
    std::vector<std::string> parts;
    std::string base;
};

// One file of the run: nothing, a file written directly (the open uses the
// name), or a temporary file beside the real name.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Prepares the file for a name the user gave. 0 or a system code
    // (zk_rc_system) for a directory that cannot be opened or written.
    int32_t begin_named(std::string_view name);

    // Prepares the file for a stored name. 0, 9 (a directory of the stored
    // name is missing or a symbolic link) or a system code.
    int32_t begin_stored(const StoredTarget &target);

    // The descriptor the next write open takes; -1 writes by name.
    int descriptor() const { return fd_; }

    // The identity the real name holds once the file is in place; false
    // when the file is written directly.
    bool identity(FileId &id) const;

    // True when the file is built elsewhere and copied over the existing
    // file on commit.
    bool copies() const { return !copy_to_.empty(); }

    // True when name is the file being written: the temporary file, or
    // the name it takes (in the same directory), which may not exist yet.
    bool is_file(const char *name) const;

    // The file is complete: flushed to the disk and renamed into place (or
    // copied over the existing file, which is then flushed). 0, or a system
    // code (the temporary file is then removed).
    int32_t commit();

    // The file's part of the run failed: the temporary file is removed and
    // the real name keeps what it held.
    void discard();

private:
    int32_t create(int dir, std::string_view base, bool keep_mode, mode_t mode);
    int32_t begin_copy(const std::string &path, const struct stat &st, const std::string &dir, int32_t why);
    int32_t copy_over();
    void forget_temp();

    int dir_ = -1;
    int fd_ = -1;
    int pending_ = -1;        // the temporary name's entry for signals
    std::string temp_;
    std::string base_;
    std::string copy_to_;     // the existing file the data is copied over
    FileId copy_id_{};
};

// The signals that end the process by default and remove the run's
// temporary files first while a SignalCleanup lives.
inline constexpr std::array<int, 6> kCleanupSignals = {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGXCPU, SIGXFSZ};

// While it lives, each of those signals whose action is the default one
// removes the temporary files of the run and then ends the process with
// that signal's own status. Signals the caller ignores or handles keep
// their action; the actions before are put back at the end.
class SignalCleanup {
public:
    SignalCleanup();
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup &) = delete;
    SignalCleanup &operator=(const SignalCleanup &) = delete;

private:
    std::array<struct sigaction, kCleanupSignals.size()> saved_{};
    std::array<bool, kCleanupSignals.size()> ours_{};
};

// Where a name leads: the file it names (its final symbolic links
// followed when follow is set), or, when there is none, the directory and
// base name it would be made under. Two places are the same when both are
// one existing file (device and inode, so hard links too) or the same
// name in the same directory.
struct FilePlace {
    bool known = false;     // false when not even the directory exists
    bool exists = false;
    bool device = false;    // a character device (a terminal, /dev/null)
    FileId id{};            // the file, or its directory
    std::string base;       // the base name when the file does not exist
    bool operator==(const FilePlace &o) const
    {
        return known && o.known && exists == o.exists && id == o.id && base == o.base;
    }
};
FilePlace place_of(const std::string &name, bool follow = true);
FilePlace place_of_descriptor(int fd);

// The ZARKFILE of a compression and the output file of a decompression.
OutputFile &zarkfile_output();
OutputFile &member_output_file();

// The stored place of the next output open, set by the member output rule
// and taken (cleared) by the open.
void set_stored_target(StoredTarget target);
std::optional<StoredTarget> take_stored_target();

// The directories of a stored target, the output directory as the user
// gave it, the stored ones below it without following symbolic links: a
// descriptor of the last one, or -1 (errno set; stored_part tells whether
// a stored directory failed, and the run's final message then names that
// directory and says whether it is a symbolic link or missing).
int open_stored_directory(const StoredTarget &target, bool &stored_part);

// The end of an output's part of the run, after its close: with status 0
// the file is committed (a failure becomes status, OR cls), otherwise it is
// discarded.
void finish_output(UtilityControl &u, OutputFile &file, uint32_t cls);

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_OUTFILE_H
