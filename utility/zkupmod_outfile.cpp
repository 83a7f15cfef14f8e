// The files a run writes: a temporary file beside the real name, renamed
// into place when the file's part of the run succeeded, or built in the
// temporary directory and copied over a file whose directory the user may
// not write (see the header).
#include "utility/zkupmod_outfile.h"
#include "common/zk_boundary.h"
#include "common/zk_lookup.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fileio/fiomod_user.h"
#include "fiomod.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_descriptors.h"
#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_runfiles.h"
#include "utility/zkupmod_signals.h"
#include "zark.h"

namespace zark::run {

namespace {

// Symbolic links followed for a name the user gave, as the system does.
constexpr int kMostLinks = 40;
// The part of the base name kept in the temporary name.
constexpr std::size_t kTempBaseKept = 200;
constexpr int kTempTries = 100;
// The bytes of one read and write of a copy.
constexpr std::size_t kCopyChunk = 65536;
// The line that tells of a copy over an existing file that failed half
// way: the file now incomplete (kMsgCopyKept then says where its whole new
// content is kept).
constexpr int32_t kMsgCopyIncomplete = 367;

// The line that names a member's output that is not written under its
// name, nothing having confirmed its member, and the one that says where
// what was read of the member is kept (as far as the reader took it, which
// may lack the member's last blocks: never called whole).
constexpr int32_t kMsgNotConfirmed = 265;
constexpr int32_t kMsgReadKept = 242;
// The display line of an output (held outputs name themselves with it).
constexpr int32_t kMsgOutputLine = 131;

OutputFile g_zarkfile;
std::unique_ptr<OutputFile> g_member;
std::optional<StoredTarget> g_target;

// The member outputs waiting for what follows their members: a file
// built apart from its name, or the open handle of an output of the user
// I/O module, whose close (KEEP or DISCARD) waits.
struct HeldOutput {
    std::unique_ptr<OutputFile> file;
    FioControl *module = nullptr;
    std::string name;  // the output's name, as the display calls it
};
std::vector<HeldOutput> g_held;
bool g_hold = false;

int32_t system_code()
{
    return zk_rc_system(errno != 0 ? errno : EIO);
}

void close_fd(int &fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A directory for creating, renaming and removing names in it: opened
// for reading (so it can be synced), or only as a path when it may not
// be read.
int open_directory(int at, const char *name, int flags)
{
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
    return fd;
}

// Letters of a temporary name.
std::string letters()
{
    char out[9];
    random_letters(out);
    return out;
}

// ".<base>.zark-<letters>", built piece by piece.
std::string temporary_name(std::string_view base)
{
    std::string name;
    name.reserve(kTempBaseKept + 16);
    name.push_back('.');
    name.append(base.substr(0, kTempBaseKept));
    name.append(".zark-");
    name.append(letters());
    return name;
}

bool same_file(const struct stat &a, const FileId &b)
{
    return a.st_dev == b.dev && a.st_ino == b.ino;
}

// A file (examined as st) in the directory dir that a new file cannot
// replace: the directory has the sticky bit, and neither the file nor the
// directory is the user's (root may replace it all the same).
bool owned_elsewhere(int dir, const struct stat &st)
{
    struct stat d {};
    const uid_t me = ::geteuid();
    return me != 0 && ::fstat(dir, &d) == 0 && (d.st_mode & S_ISVTX) != 0 && st.st_uid != me && d.st_uid != me;
}

// A name in a directory, one '/' between them.
std::string joined_name(const std::string &dir, std::string_view base)
{
    std::string out = dir;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(base);
    return out;
}

// Whether path still holds the file id: a regular file of that device and
// inode, the path's final symbolic link not followed, or followed as an
// open follows it (for a name of a descriptor). Failed (errno) where the
// lookup failed: nothing is known of what the name holds.
zark::Found holds(const std::string &path, const FileId &id, bool follow)
{
    struct stat now {};
    const zark::Found f = zark::stat_of(path.c_str(), now, follow);
    if (f != zark::Found::Yes) return f;
    return S_ISREG(now.st_mode) && same_file(now, id) ? zark::Found::Yes : zark::Found::No;
}

// The copy over path stops before it writes: the name no longer holds the
// file examined when the run began (the final message names it).
int32_t changed(const std::string &path)
{
    const int32_t rc = zk_rc_system(ESTALE);
    word_final(rc, kMsgChangedDuringRun, path);
    return rc;
}

// How a copy of bytes from one file into another ended: the error number
// of the read or write that failed (0: none), whether it was a read of the
// file copied from, and whether any byte reached the file copied into.
struct CopyEnd {
    int error = 0;
    bool reading = false;
    bool written = false;
};

// size bytes of from, from its start, written at the start of to.
CopyEnd copy_bytes(int from, int to, off_t size)
{
    std::vector<char> buffer(kCopyChunk);
    CopyEnd end;
    for (off_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(buffer.size())));
        const ssize_t got = ::pread(from, buffer.data(), want, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            end.error = got < 0 && errno != 0 ? errno : EIO;
            end.reading = true;
            return end;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                end.error = put < 0 && errno != 0 ? errno : EIO;
                return end;
            }
            end.written = true;
            done += put;
        }
        at += got;
    }
    return end;
}

}  // namespace

// (fallocate with FALLOC_FL_KEEP_SIZE; none where the call is not there)
int reserve_room(int fd, off_t size)
{
    if (size <= 0) return 0;
    int rc = 0;
    do {
        rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    const int e = errno;
    return e == EOPNOTSUPP || e == ENOSYS || e == EINVAL ? 0 : e;
}

const char *temporary_directory()
{
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void random_letters(char (&out)[9])
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t fallback = 0;
    uint8_t bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No random bytes: the process and a counter still make names
        // that an exclusive create tries one after another.
        fallback = fallback * 6364136223846793005u + static_cast<uint64_t>(::getpid()) * 2 + 1;
        std::memcpy(bytes, &fallback, sizeof bytes);
    }
    for (std::size_t i = 0; i < sizeof bytes; ++i) out[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
    out[8] = '\0';
}

int32_t OutputFile::create(int dir, std::string_view base, bool keep_mode, mode_t mode)
{
    dir_ = dir;
    base_.assign(base);
    for (int i = 0; i < kTempTries; ++i) {
        temp_ = temporary_name(base);
        // As a new file gets it (the umask applies); a file that replaces
        // another takes that one's permissions. Created and entered for
        // the signals as one step.
        int e = 0;
        {
            const SignalsHeld held;
            fd_ = ::openat(dir_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            e = errno;
            if (fd_ >= 0) pending_ = temporary_enter(dir_, temp_);
        }
        if (fd_ >= 0) {
            if (keep_mode) (void)::fchmod(fd_, mode);
            return 0;
        }
        errno = e;
        if (e != EEXIST) break;
    }
    // The directory stays the caller's.
    const int32_t rc = system_code();
    temp_.clear();
    base_.clear();
    dir_ = -1;
    return rc;
}

// The file is built in the directory at (when given, else or failing that
// in the temporary directory), without a name there (it has none, or loses
// it as soon as it is made, so nothing is left whatever ends the process).
// 0 or the system code.
int32_t OutputFile::make_elsewhere(std::string_view base, int at)
{
    errno = 0;
    const std::string tmp = temporary_directory();
    int e = 0;
    // The directory given first, then the temporary directory.
    for (int place = at >= 0 ? 0 : 1; place < 2 && fd_ < 0; ++place) {
        const int d = place == 0 ? at : open_directory(AT_FDCWD, tmp.c_str(), 0);
        if (d < 0) {
            e = errno;
            continue;
        }
        // A file without a name can be given one later, to keep a result.
        fd_ = ::openat(d, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        linkable_ = fd_ >= 0;
        for (int i = 0; i < kTempTries && fd_ < 0; ++i) {
            const std::string name = temporary_name(base);
            const SignalsHeld held;
            fd_ = ::openat(d, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ >= 0) (void)::unlinkat(d, name.c_str(), 0);
            else if (errno != EEXIST) break;
        }
        e = errno;
        if (place == 1) ::close(d);
    }
    if (fd_ < 0) return zk_rc_system(e != 0 ? e : EIO);
    // A result that must be kept is kept in the temporary directory.
    copy_dir_ = tmp;
    return 0;
}

zark::Found OutputFile::name_holds_file() const
{
    if (check_ == NameCheck::None) return zark::Found::Yes;
    if (copy_at_ < 0) return holds(copy_to_, copy_id_, check_ == NameCheck::Follow);
    struct stat now {};
    const zark::Found f = zark::stat_at(copy_at_, copy_base_.c_str(), now, AT_SYMLINK_NOFOLLOW);
    if (f != zark::Found::Yes) return f;
    return S_ISREG(now.st_mode) && same_file(now, copy_id_) ? zark::Found::Yes : zark::Found::No;
}

// The file is built elsewhere and copied over path on commit. The file at
// path, examined as st, is opened now, without waiting (a FIFO put under
// the name meanwhile would wait for a reader) and, for a path, without
// following a symbolic link, and kept open: it is the one the copy writes;
// a name that no longer holds it is refused, naming it. With a directory
// at (taken over, a stored name's), the file is base in it, opened and
// checked there; path only names it. why is the code of the directory dir
// that may not be written; it is the answer, with the final message naming
// dir, when no file can be made elsewhere (0: the system's code is). The
// data is built in the directory build_in when one is given (see
// make_elsewhere).
int32_t OutputFile::begin_copy(const std::string &path, const struct stat &st, NameCheck check, int32_t why,
                               const std::string &dir, int at, std::string_view base, int build_in)
{
    errno = 0;
    const FileId id{st.st_dev, st.st_ino};
    const bool follow = check == NameCheck::Follow;
    copy_at_ = at;
    copy_base_.assign(base);
    check_ = check;
    copy_id_ = id;
    copy_to_ = path;
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    copy_fd_ = at >= 0 ? ::openat(at, copy_base_.c_str(), flags) : ::open(path.c_str(), flags);
    if (copy_fd_ < 0) {
        // The file is still there but could not be opened: the system says
        // why. Anything else under the name is not written.
        const int32_t rc = system_code();
        const zark::Found there = name_holds_file();
        discard();
        return there == zark::Found::No ? changed(path) : rc;
    }
    struct stat opened {};
    if (::fstat(copy_fd_, &opened) != 0 || !S_ISREG(opened.st_mode) || !same_file(opened, id)) {
        discard();
        return changed(path);
    }
    // Writes wait as they always do.
    const int now = ::fcntl(copy_fd_, F_GETFL);
    if (now < 0 || ::fcntl(copy_fd_, F_SETFL, now & ~O_NONBLOCK) != 0) {
        const int32_t rc = system_code();
        discard();
        return rc;
    }
    if (const int32_t rc = make_elsewhere(split_name(path).second, build_in); rc != 0) {
        discard();
        if (why == 0) return rc;
        char real[PATH_MAX];
        word_final(why, kMsgNoTempElsewhere, ::realpath(dir.c_str(), real) != nullptr ? real : dir.c_str());
        return why;
    }
    return 0;
}

int32_t OutputFile::begin_named(std::string_view name) { return noted(start_named(name)); }

int32_t OutputFile::begin_stored(const StoredTarget &target) { return noted(start_stored(target)); }

int32_t OutputFile::noted(int32_t rc) const
{
    // The file made takes the name: the run's set knows it as an output
    // (a later name that holds it is refused).
    if (FileId id{}; rc == 0 && identity(id)) run_files().output_made(id);
    return rc;
}

int32_t OutputFile::start_named(std::string_view name)
{
    discard();
    incomplete_.clear();
    kept_.clear();
    failed_.clear();
    // Standard output, unless it was closed when the run began. Every
    // output that is a file the run reads (or its log) is refused before
    // anything is written to it (85), by the file it is, and so is one an
    // earlier output of the run opened (86).
    if (standard_stream(name)) {
        const int32_t rc = descriptor_refused(name, Access::Write);
        return rc != 0 ? rc : run_files().refuse_output(place_of_descriptor(STDOUT_FILENO), "(stdout)");
    }
    errno = 0;
    const std::string given(name);
    // A name of one of the caller's descriptors (/dev/stdout, /dev/fd/N):
    // written through that descriptor as it was opened, so an append
    // stays an append and nothing is truncated or replaced. A name of any
    // other descriptor (one the run opened itself) reaches nothing.
    const NamedDescriptor named = descriptor_named(given, Access::Write);
    if (named.error != 0) return zk_rc_system(named.error);
    if (named.named) {
        if (named.fd < 0) return zk_rc_system(EBADF);
        const int32_t rc = run_files().refuse_output(place_of_descriptor(named.fd), given);
        return rc != 0 ? rc : begin_through(named.fd);
    }
    if (const int32_t rc = run_files().refuse_output(place_of(given), given); rc != 0) return rc;
    // What an open of the name reaches decides, not its text: a device, a
    // FIFO, a pipe are written as they are; the open of a directory fails
    // as it always did.
    struct stat st {};
    const zark::Found found = zark::stat_of(given.c_str(), st);
    if (found == zark::Found::Failed) return system_code();
    const bool exists = found == zark::Found::Yes;
    if (exists && S_ISCHR(st.st_mode)) {
        // A device is opened here, once, so that what it is (a terminal)
        // is known by what the open reached.
        fd_ = ::open(given.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return system_code();
        through_ = true;
        return 0;
    }
    if (exists && !S_ISREG(st.st_mode)) return 0;
    const std::string path = followed_name(given);
    if (path.empty()) return system_code();
    // A regular file that no path holds (removed from its directory, and
    // reached through a descriptor of another process, /proc/<pid>/fd/N):
    // there is no place beside it, so it is copied over.
    if (exists) {
        const zark::Found held = holds(path, FileId{st.st_dev, st.st_ino}, false);
        if (held == zark::Found::Failed) return system_code();
        if (held == zark::Found::No) return begin_copy(given, st, NameCheck::Follow, 0, {});
    }
    const auto [dir, base] = split_name(path);
    if (base.empty()) return 0;
    const int d = open_directory(AT_FDCWD, dir.c_str(), 0);
    if (d < 0) return system_code();
    return take_name(d, path, base, exists ? &st : nullptr, dir, Lookup::ByPath);
}

// The one rule of every output: a temporary file in the directory d (taken
// over) that takes the name base on commit; where a new file cannot take
// that name - the directory may not be written (EACCES, EPERM, EROFS), or
// it has the sticky bit and the file there (examined as *st) is another
// user's, in a directory of another user, which only they may replace -
// the existing regular file, when the user may write it, is copied over
// instead (built in that directory when it can be, else in the temporary
// directory). path names the file and dir its directory in messages;
// Lookup::InDirectory: the name is checked and opened in d, never by its
// path.
int32_t OutputFile::take_name(int d, const std::string &path, std::string_view base, const struct stat *st,
                              const std::string &dir, Lookup lookup)
{
    dir_name_ = dir;
    const bool stored = lookup == Lookup::InDirectory;
    const bool regular = st != nullptr && S_ISREG(st->st_mode);
    const auto writable = [&] {
        return stored ? ::faccessat(d, std::string(base).c_str(), W_OK, 0) == 0 : ::access(path.c_str(), W_OK) == 0;
    };
    // The copy is built in d (build_in), or where d is not writable
    // elsewhere (-1).
    const auto copy_over = [&](int32_t why, int build_in) {
        if (stored) return begin_copy(path, *st, NameCheck::Link, why, dir, d, base, build_in);
        const int32_t rc = begin_copy(path, *st, NameCheck::Link, why, dir, -1, {}, build_in);
        ::close(d);
        return rc;
    };
    if (st != nullptr && owned_elsewhere(d, *st)) {
        if (regular && writable()) return copy_over(0, d);
        ::close(d);
        return zk_rc_system(EPERM);
    }
    const int32_t rc = create(d, base, regular, regular ? st->st_mode & 0777 : 0);
    if (rc == 0) return 0;
    // A directory the user may not write while the file itself may be
    // written: the file is built elsewhere and copied over it.
    const int e = rc & 0xFFFFFF;
    if (regular && (e == EACCES || e == EPERM || e == EROFS) && writable()) return copy_over(rc, -1);
    ::close(d);
    return rc;
}

int32_t OutputFile::begin_through(int fd)
{
    errno = 0;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return system_code();
    // A descriptor opened for reading only is not written (as a write
    // through it would fail).
    if ((flags & O_ACCMODE) == O_RDONLY) return zk_rc_system(EBADF);
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return system_code();
    through_ = true;
    return 0;
}

bool OutputFile::terminal() const { return through_ && fd_ >= 0 && ::isatty(fd_) == 1; }

int open_stored_directory(const StoredTarget &target, bool &stored_part)
{
    stored_part = false;
    int d = open_directory(AT_FDCWD, target.dir.c_str(), 0);
    std::string stored;
    for (const std::string &part : target.parts) {
        if (d < 0) break;
        stored_part = true;
        if (!stored.empty()) stored.push_back('/');
        stored.append(part);
        const int next = open_directory(d, part.c_str(), O_NOFOLLOW);
        const int e = errno;
        if (next < 0) {
            // What the directory of the stored name is: the final message
            // says it.
            struct stat st {};
            const zark::Found there = zark::stat_at(d, part.c_str(), st, AT_SYMLINK_NOFOLLOW);
            const int32_t message = there == zark::Found::No                         ? kMsgStoredMissing
                                    : there == zark::Found::Yes && S_ISLNK(st.st_mode) ? kMsgStoredLink
                                                                                      : kMsgStoredUnusable;
            word_final(ZRK_RC_NO_HEADER, message, stored);
        }
        ::close(d);
        errno = e;
        d = next;
    }
    return d;
}

int32_t OutputFile::start_stored(const StoredTarget &target)
{
    discard();
    incomplete_.clear();
    kept_.clear();
    failed_.clear();
    errno = 0;
    bool stored_part = false;
    const int d = open_stored_directory(target, stored_part);
    if (d < 0) return stored_part ? ZRK_RC_NO_HEADER : system_code();
    std::string dir = target.dir;
    for (const std::string &part : target.parts) dir = joined_name(dir, part);
    // A stored name that is a file the run reads (a ZARKFILE not read yet,
    // the parameter file, ...), its log or an output of the run is refused
    // before it is made.
    if (const int32_t rc = run_files().refuse_output(place_in(d, target.base), joined_name(dir, target.base));
        rc != 0) {
        ::close(d);
        return rc;
    }
    struct stat st {};
    const zark::Found found = zark::stat_at(d, target.base.c_str(), st, AT_SYMLINK_NOFOLLOW);
    if (found == zark::Found::Failed) {
        const int32_t rc = system_code();
        ::close(d);
        return rc;
    }
    const bool exists = found == zark::Found::Yes;
    if (exists && S_ISDIR(st.st_mode)) {
        ::close(d);
        return zk_rc_system(EISDIR);
    }
    // Whatever else holds the name (a symbolic link, a FIFO) is replaced;
    // a regular file, where the new file cannot take its name, is copied
    // over.
    return take_name(d, joined_name(dir, target.base), target.base, exists ? &st : nullptr, dir,
                     Lookup::InDirectory);
}

bool OutputFile::identity(FileId &id) const
{
    if (copies()) {
        id = copy_id_;
        return true;
    }
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

// The bytes of the temporary file over the existing file, when the name
// still holds the file examined when the run began: its room taken first
// where the file system can, then written from the start, cut to the new
// length and synced. From the first write on, the file counts as
// incomplete until it is whole; a failure then keeps the whole new content
// under a name in the temporary directory. A name that holds another file
// once the copy is done (the directory's owner put it there meanwhile)
// does not hold the result: it is kept likewise.
int32_t OutputFile::copy_over()
{
    errno = 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return system_code();
    switch (name_holds_file()) {
    case zark::Found::Yes:
        break;
    case zark::Found::No:
        return changed(copy_to_);
    case zark::Found::Failed:
        return system_code();
    }
    const off_t size = st.st_size;
    if (const int e = reserve_room(copy_fd_, size); e != 0) return zk_rc_system(e);
    // The file is incomplete from its first write on; a read of the copy
    // that fails before any write leaves it as it was, and the error is
    // the copy's (named by where its content is kept, else by the
    // directory it was built in), not the file's.
    incomplete_ = copy_to_;
    const CopyEnd end = copy_bytes(fd_, copy_fd_, size);
    int e = end.error;
    if (e == 0 && ::ftruncate(copy_fd_, size) != 0) e = errno != 0 ? errno : EIO;
    if (e == 0 && ::fsync(copy_fd_) != 0) e = errno != 0 ? errno : EIO;
    if (e != 0) {
        if (end.error != 0 && !end.written) incomplete_.clear();
        keep_result(size);
        if (end.reading) failed_ = kept_.empty() ? copy_dir_ : kept_;
        return zk_rc_system(e);
    }
    incomplete_.clear();
    const zark::Found held = name_holds_file();
    if (held == zark::Found::Yes) return 0;
    // The name may hold another file now, or its lookup failed: the result
    // is kept all the same; only a name seen to hold another file is said
    // to be replaced.
    const int32_t rc = held == zark::Found::Failed ? system_code() : zk_rc_system(ESTALE);
    keep_result(size);
    if (held == zark::Found::No) word_final(rc, kMsgReplacedDuringCopy, copy_to_);
    return rc;
}

// The whole new content under "<base>.zark-<letters>" in the temporary
// directory: the file without a name is given one, else its bytes are
// copied into a new file there. kept_ names it; it stays empty when
// neither can be done.
void OutputFile::keep_result(off_t size)
{
    (void)::fsync(fd_);
    const int d = open_directory(AT_FDCWD, copy_dir_.c_str(), 0);
    if (d < 0) return;
    const std::string base(split_name(copy_to_).second.substr(0, kTempBaseKept));
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int i = 0; i < kTempTries; ++i) {
        const std::string name = base + ".zark-" + letters();
        bool made = false;
        if (linkable_) {
            made = ::linkat(AT_FDCWD, self.c_str(), d, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!made && errno == EEXIST) continue;
            linkable_ = made;
        }
        if (!made) {
            const int out = ::openat(d, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out < 0 && errno == EEXIST) continue;
            if (out < 0) break;
            made = copy_bytes(fd_, out, size).error == 0 && ::fsync(out) == 0;
            ::close(out);
            if (!made) {
                (void)::unlinkat(d, name.c_str(), 0);
                break;
            }
        }
        char real[PATH_MAX];
        const char *where = ::realpath(copy_dir_.c_str(), real) != nullptr ? real : copy_dir_.c_str();
        kept_ = std::string(where) + (std::string_view(where).ends_with('/') ? "" : "/") + name;
        break;
    }
    ::close(d);
}

int32_t OutputFile::commit()
{
    if (fd_ < 0 || through_) {
        discard();
        return 0;
    }
    if (copies()) {
        // A signal that comes while the existing file is written over takes
        // effect once it is whole, or once its new content is kept.
        int32_t rc = 0;
        {
            const SignalsHeld held;
            rc = copy_over();
        }
        discard();
        return rc;
    }
    errno = 0;
    if (::fsync(fd_) != 0 || ::renameat(dir_, temp_.c_str(), dir_, base_.c_str()) != 0) {
        const int32_t rc = system_code();
        discard();
        return rc;
    }
    forget_temp();
    // The new name on the disk too; a directory opened only as a path
    // cannot be synced.
    (void)::fsync(dir_);
    close_fd(fd_);
    close_fd(dir_);
    return 0;
}

void OutputFile::forget_temp()
{
    temporary_leave(pending_);
    temp_.clear();
}

void OutputFile::discard()
{
    if (fd_ >= 0 && !temp_.empty()) (void)::unlinkat(dir_, temp_.c_str(), 0);
    forget_temp();
    base_.clear();
    copy_to_.clear();
    copy_dir_.clear();
    copy_base_.clear();
    dir_name_.clear();
    check_ = NameCheck::None;
    linkable_ = false;
    close_fd(copy_at_);
    through_ = false;
    close_fd(copy_fd_);
    close_fd(fd_);
    close_fd(dir_);
}

void OutputFile::keep_aside()
{
    incomplete_.clear();
    kept_.clear();
    failed_.clear();
    if (fd_ >= 0 && copies()) {
        // Built in the temporary directory: given a name there.
        struct stat st {};
        if (::fstat(fd_, &st) == 0) keep_result(st.st_size);
    } else if (fd_ >= 0 && !temp_.empty()) {
        // The temporary file beside the name takes a name of its own there,
        // one that is not hidden and that nothing else holds.
        (void)::fsync(fd_);
        for (int i = 0; i < kTempTries; ++i) {
            const std::string name = base_.substr(0, kTempBaseKept) + ".zark-" + letters();
            int rc = ::renameat2(dir_, temp_.c_str(), dir_, name.c_str(), RENAME_NOREPLACE);
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // No such rename here: a second link, and the first removed.
                rc = ::linkat(dir_, temp_.c_str(), dir_, name.c_str(), 0);
                if (rc == 0) (void)::unlinkat(dir_, temp_.c_str(), 0);
            }
            if (rc != 0 && errno == EEXIST) continue;
            if (rc == 0) {
                forget_temp();
                kept_ = joined_name(dir_name_, name);
            }
            break;
        }
    }
    discard();
}

OutputFile &zarkfile_output() { return g_zarkfile; }

OutputFile &member_output_file()
{
    if (!g_member) g_member = std::make_unique<OutputFile>();
    return *g_member;
}

void discard_member_output()
{
    if (g_member) g_member->discard();
}

void set_stored_target(StoredTarget target) { g_target = std::move(target); }

std::optional<StoredTarget> take_stored_target()
{
    std::optional<StoredTarget> t = std::move(g_target);
    g_target.reset();
    return t;
}

void finish_output(UtilityControl &u, OutputFile &file, uint32_t cls)
{
    if (u.status != 0) {
        file.discard();
        return;
    }
    const int32_t rc = file.commit();
    if (rc == 0) return;
    u.status = static_cast<int32_t>(static_cast<uint32_t>(rc) | cls);
    // A read of the copy that failed is the copy's error, not the file's.
    if (!file.failed().empty()) state().token = file.failed();
    if (u.show != ZK_SHOW_NONE) tell_incomplete(&u.msg_slot, file);
}

void hold_next_member() { g_hold = true; }

namespace {

// The output of the member just read, held: its name as the display calls
// it, then the file or the module's handle (taken from its cell only once
// nothing can fail, so that a failure leaves it to the caller).
template <typename Take> void hold(const UtilityControl &u, Take take)
{
    std::string name(zark::util::name_text(u.zarkout_name));
    g_held.reserve(g_held.size() + 1);
    HeldOutput h{nullptr, nullptr, std::move(name)};
    take(h);
    g_held.push_back(std::move(h));
}

}  // namespace

bool hold_member_handle(UtilityControl &u)
{
    if (!g_hold || u.status != 0 || u.fio_slot == nullptr || u.fio_slot->access_mode != FIO_ACCESS_USER)
        return false;
    hold(u, [&](HeldOutput &h) { h.module = std::exchange(u.fio_slot, nullptr); });
    g_hold = false;
    return true;
}

void finish_member_output(UtilityControl &u, uint32_t cls)
{
    OutputFile &file = member_output_file();
    const bool held = std::exchange(g_hold, false);
    if (u.status != 0 || !held || !file.apart()) {
        finish_output(u, file, cls);
        return;
    }
    hold(u, [](HeldOutput &h) { h.file = std::move(g_member); });
}

int32_t confirm_held(UtilityControl &u, uint32_t cls)
{
    std::size_t done = 0;
    int32_t rc = 0;
    for (; done < g_held.size() && rc == 0; ++done) {
        HeldOutput &h = g_held[done];
        if (h.module != nullptr) {
            // The module is told to keep the file, and answers.
            fiocls(&h.module, &rc);
            from_layer(rc);
        } else {
            rc = h.file->commit();
        }
        if (rc == 0) continue;
        rc = static_cast<int32_t>(static_cast<uint32_t>(rc) | cls);
        const bool failed = h.file != nullptr && !h.file->failed().empty();
        state().token = failed ? h.file->failed() : h.name;
        if (u.show == ZK_SHOW_NONE) continue;
        if (h.file != nullptr) tell_incomplete(&u.msg_slot, *h.file);
        // A final message that names no file (a module's -1, or another of
        // its answers that is no system error) leaves it to the output's
        // display line: the output being written by now is another one.
        constexpr auto kSystem = static_cast<uint32_t>(ZK_RC_SYSTEM_MARK);
        if (rc == ZK_RC_FAIL || (static_cast<uint32_t>(rc) & kSystem) != kSystem) {
            std::fputc('\n', stderr);
            zark::msg::show(&u.msg_slot, msgbuf, kMsgOutputLine, {h.name.c_str()});
        }
    }
    g_held.erase(g_held.begin(), g_held.begin() + static_cast<std::ptrdiff_t>(done));
    return rc;
}

void drop_held(UtilityControl &u)
{
    for (HeldOutput &h : g_held) {
        // An output there is no memory to keep aside is dropped (its name
        // keeps what it held), and the others are still kept. The module
        // keeps nothing of its file.
        if (h.module != nullptr) {
            int32_t rc = 0;
            zark::fio::discard_close(&h.module, &rc);
        }
        zark::c_boundary(
            [&] {
                if (h.file != nullptr) h.file->keep_aside();
                if (u.show == ZK_SHOW_NONE) return;
                std::fputc('\n', stderr);
                zark::msg::show(&u.msg_slot, msgbuf, kMsgNotConfirmed, {h.name.c_str()});
                if (h.file != nullptr && !h.file->kept().empty())
                    zark::msg::show(&u.msg_slot, msgbuf, kMsgReadKept, {h.file->kept().c_str()});
            },
            [&](zark::Thrown) {
                if (h.file != nullptr) h.file->discard();
            });
    }
    g_held.clear();
    g_hold = false;
}

void tell_incomplete(MsgHandle **slot, const OutputFile &file)
{
    if (file.incomplete().empty() && file.kept().empty()) return;
    std::fputc('\n', stderr);
    if (!file.incomplete().empty())
        zark::msg::show(slot, msgbuf, kMsgCopyIncomplete, {file.incomplete().c_str()});
    if (!file.kept().empty()) zark::msg::show(slot, msgbuf, kMsgCopyKept, {file.kept().c_str()});
}

bool standard_stream(std::string_view name) { return name.empty() || name.front() == ' '; }

std::string followed_name(std::string path)
{
    for (int i = 0; i < kMostLinks; ++i) {
        std::string next;
        switch (zark::next_link(path, next)) {
        case zark::Found::Yes:
            path = std::move(next);
            break;
        case zark::Found::No:
            return path;
        case zark::Found::Failed:
            return {};
        }
    }
    errno = ELOOP;
    return {};
}

std::pair<std::string, std::string_view> split_name(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return {".", name};
    return {slash == 0 ? "/" : std::string(name.substr(0, slash)), name.substr(slash + 1)};
}

}  // namespace zark::run
