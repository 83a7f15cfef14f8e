// The log file and the places of files: a log that is another file of the
// run is refused with 85 before it is opened (the run's files,
// zkupmod_runfiles.h), so the run writes nothing and every file stays as
// it was; the outputs whose names only a member gives are tested against
// the open log when they are about to be opened, and an existing file
// named as the log is written only once the run knows it is none of those
// (see zkupmod_files_log.h). Names are compared by the files they reach
// (standard input and output by their descriptors); devices (a terminal,
// /dev/null) are never the same file as anything here.
#include "utility/zkupmod_files_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "common/zk_lookup.h"
#include "fileio/fiomod_waiting.h"
#include "fileio/zark_unix_makros.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_descriptors.h"
#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_signals.h"
#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"
#include "zark.h"

namespace zark::run {

namespace {

constexpr uint32_t kLogClass = 0xD0000000u;
// The line that tells of a log not written whole: the log, the system's
// error, and where its lines are: kept whole under a name, all shown on
// the caller's standard error, those the log lacks shown there, or lost.
constexpr int32_t kMsgLogKept = 277;
constexpr int32_t kMsgLogShown = 278;
constexpr int32_t kMsgLogLacking = 279;
constexpr int32_t kMsgLogLost = 280;
// The part of the log's base name its kept copy's name keeps.
constexpr std::size_t kKeptBase = 200;
constexpr int kKeepTries = 100;

// The log that standard error's stream writes into while a run has one.
std::atomic<LogFile *> g_open_log{nullptr};
// An open that races with whoever removes or makes the name meanwhile is
// tried again this often.
constexpr int kOpenTries = 8;

int32_t log_code(int32_t rc)
{
    return static_cast<int32_t>(static_cast<uint32_t>(rc) | kLogClass);
}

int32_t system_code()
{
    return zk_rc_system(errno != 0 ? errno : EIO);
}

// The identity of a directory by its name: Yes, No (not there, or no
// directory), or Failed (errno).
zark::Found directory_id(const std::string &dir, FileId &id)
{
    struct stat st {};
    const zark::Found f = zark::stat_of(dir.c_str(), st);
    if (f != zark::Found::Yes) return f;
    if (!S_ISDIR(st.st_mode)) return zark::Found::No;
    id = FileId{st.st_dev, st.st_ino};
    return f;
}

// The log file for writing, not truncated: made when the name holds
// nothing (made then names the file made; a symbolic link to nothing makes
// the file it names), else the file the name opens. -1 with errno.
int open_log(const char *name, std::string &made)
{
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    made.clear();
    for (int i = 0; i < kOpenTries; ++i) {
        int fd = ::open(name, kFlags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            made = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = ::open(name, kFlags);
        if (fd >= 0 || errno != ENOENT) return fd;
        const std::string path = followed_name(name);
        if (path.empty()) return -1;
        if (path == name) continue;  // removed meanwhile
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            made = path;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// A log the open made, removed again when the run cannot use it: the run
// leaves no file it made. Only while the name still holds that file (fd).
void remove_made(const std::string &made, int fd)
{
    struct stat mine {};
    struct stat now {};
    if (made.empty() || fd < 0 || ::fstat(fd, &mine) != 0 || ::lstat(made.c_str(), &now) != 0) return;
    if (mine.st_dev == now.st_dev && mine.st_ino == now.st_ino) (void)::unlink(made.c_str());
}

// The line that says the temporary directory cannot hold the log's lines
// (no file in memory either): the directory and the system's error.
constexpr int32_t kMsgNoPlaceForLines = 243;

// A descriptor the caller handed the run, as it was opened, for writing:
// a duplicate, or -1 with errno (EBADF when it is none of the caller's or
// is open for reading only).
int writable_duplicate(const NamedDescriptor &d)
{
    if (d.fd < 0) {
        errno = EBADF;
        return -1;
    }
    return ::fcntl(d.fd, F_DUPFD_CLOEXEC, 0);
}

// All of data into fd (a descriptor that would block is waited for);
// false with errno when a write fails or writes nothing.
bool write_all(int fd, const char *data, std::size_t size)
{
    return zark::fio::write_whole(fd, data, size) == size;
}

// All of data into the log: a log that is a pipe or FIFO whose reader has
// gone fails with EPIPE as any other log write that fails, instead of
// ending the process with SIGPIPE. The signal is blocked in this thread
// for the write, and the one the write raised is taken back (one that was
// pending before stays pending).
bool write_log(int fd, const char *data, std::size_t size)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t old;
    if (::pthread_sigmask(SIG_BLOCK, &pipe, &old) != 0) return write_all(fd, data, size);
    sigset_t pending;
    sigemptyset(&pending);
    const bool was_pending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    const bool written = write_all(fd, data, size);
    const int e = errno;
    if (!written && e == EPIPE && !was_pending) {
        const struct timespec none {};
        while (::sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    (void)::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return written;
}

}  // namespace

StandardHeld::StandardHeld()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int n = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (n < 0) continue;
        if (n != fd) {
            // Every lower descriptor is open by now, so the open took fd,
            // unless another thread of the caller opened one meanwhile.
            (void)::dup2(n, fd);
            ::close(n);
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0) null_ = FileId{st.st_dev, st.st_ino};
        held_ |= 1u << fd;
        mark_held(fd, true);
    }
}

StandardHeld::~StandardHeld()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat st {};
        if ((held_ & (1u << fd)) == 0) continue;
        mark_held(fd, false);
        // Only what is still the /dev/null put there.
        if (::fstat(fd, &st) == 0 && FileId{st.st_dev, st.st_ino} == null_) ::close(fd);
    }
}

FilePlace existing_place(const struct stat &st)
{
    FilePlace place;
    place.known = true;
    place.exists = true;
    place.device = S_ISCHR(st.st_mode);
    place.socket = S_ISSOCK(st.st_mode);
    place.id = FileId{st.st_dev, st.st_ino};
    return place;
}

FilePlace place_of(const std::string &name, bool follow)
{
    FilePlace place;
    // What an open reaches, as the system resolves the name (a link of
    // /proc/self/fd names a pipe or a deleted file by no path).
    struct stat st {};
    switch (zark::stat_of(name.c_str(), st, follow)) {
    case zark::Found::Yes:
        return existing_place(st);
    case zark::Found::Failed:
        place.error = errno;
        return place;
    case zark::Found::No:
        break;
    }
    // Nothing there: where a create would make it.
    const std::string path = follow ? followed_name(name) : name;
    if (path.empty()) {
        place.error = errno != 0 ? errno : EIO;
        return place;
    }
    const auto [dir, base] = split_name(path);
    switch (directory_id(dir, place.id)) {
    case zark::Found::Yes:
        place.known = !base.empty();
        break;
    case zark::Found::Failed:
        place.error = errno;
        return place;
    case zark::Found::No:
        break;
    }
    place.base.assign(base);
    return place;
}

FilePlace place_of_descriptor(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0) return existing_place(st);
    FilePlace place;
    // A descriptor that is not open reaches nothing; any other failure
    // says nothing of what it reaches.
    if (errno != EBADF) place.error = errno != 0 ? errno : EIO;
    return place;
}

namespace {

// The place every line of a run is held in: a file in memory, else a
// file without a name in the temporary directory. -1 with errno.
int make_held()
{
    int fd = ::memfd_create("zark-log", MFD_CLOEXEC);
    if (fd >= 0) return fd;
    const char *dir = temporary_directory();
    fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    char name[PATH_MAX];
    char letters[9];
    for (int i = 0; i < kKeepTries; ++i) {
        random_letters(letters);
        if (std::snprintf(name, sizeof name, "%s/.zark-log-%s", dir, letters) >= static_cast<int>(sizeof name)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // Made and removed at once: nothing is left whatever ends the run.
        const SignalsHeld held;
        fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)::unlink(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// The bytes held in from, from its start, each piece handed to put (which
// answers false with errno when it cannot take it, and gets the offset
// the piece starts at). 0, or the error number of the read or put that
// failed. No memory is taken.
template <class Put>
int copy_held(int from, Put put)
{
    char buffer[8192];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno != 0 ? errno : EIO;
        if (got == 0) return 0;
        if (!put(buffer, static_cast<std::size_t>(got), at)) return errno != 0 ? errno : EIO;
        at += got;
    }
}

// size bytes at offset at of fd, whatever else its offset is.
bool write_at(int fd, const char *data, std::size_t size, off_t at)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int32_t LogFile::to(const char *name, LogWrite when, MsgHandle **slot)
{
    errno = 0;
    std::string made;
    int32_t rc = 0;
    name_ = name;
    failed_ = name;
    error_ = 0;
    // Every line is held from here to the end of the run: the place for
    // them first, so that a run that has none makes no log file. It is the
    // temporary directory that fails then (there is no file in memory), not
    // the log: the line and the final message name the directory.
    if ((held_ = make_held()) < 0) {
        rc = system_code();
        failed_ = temporary_directory();
        ended_ = true;
        const int e = rc & 0xFFFFFF;
        if (slot != nullptr) zark::msg::show(slot, msgbuf, kMsgNoPlaceForLines, {failed_.c_str(), std::strerror(e)});
        return log_code(rc);
    }
    // A name of a descriptor of the caller is that descriptor as it was
    // opened (an append stays an append); any other name the file it opens.
    if (const NamedDescriptor d = descriptor_named(name, Access::Write); d.error != 0) {
        errno = d.error;
    } else if (d.named) {
        through_ = true;
        fd_ = writable_duplicate(d);
    } else {
        fd_ = open_log(name, made);
    }
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) rc = system_code();
    // An existing file that may be one of the run's outputs gets its lines
    // at the end; standard error writes where they are held meanwhile. Any
    // other log is written as the run goes, emptied first unless it is
    // written through a descriptor.
    direct_ = !(S_ISREG(st.st_mode) && made.empty() && when == LogWrite::AtTheEnd);
    if (rc == 0 && direct_ && S_ISREG(st.st_mode) && made.empty() && !through_ && ::ftruncate(fd_, 0) != 0)
        rc = system_code();
    if (rc == 0) {
        std::fflush(stderr);
        if (saved_ < 0) saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        // Descriptor 2 holds a file of the run now: no name reaches it.
        if (saved_ < 0 || ::dup2(direct_ ? fd_ : held_, STDERR_FILENO) < 0) rc = system_code();
        else mark_stands_in(STDERR_FILENO, true);
    }
    if (rc == 0) {
        // Standard error's stream writes each line whole, or knows it did
        // not. One stream for the process, never closed: a thread of the
        // caller that still holds it afterwards writes to standard error.
        static FILE *const kStream = [] {
            static const cookie_io_functions_t kIo{nullptr, &LogFile::put, nullptr, nullptr};
            FILE *f = ::fopencookie(nullptr, "w", kIo);
            if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
            return f;
        }();
        stream_ = kStream;
        if (stream_ == nullptr) {
            rc = system_code();
        } else {
            g_open_log.store(this);
            caller_ = stderr;
            stderr = stream_;
        }
    }
    if (rc != 0) {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            mark_stands_in(STDERR_FILENO, false);
            ::close(saved_);
            saved_ = -1;
        }
        release_held();
        remove_made(made, fd_);
        close_log();
        ended_ = true;
        const int e = rc & 0xFFFFFF;
        std::fprintf(stderr, "Can't open log file %s: %s\n", zark::msg::shown_text(name).c_str(), std::strerror(e));
        return log_code(rc);
    }
    // The files of the log, for the files the run opens later: the one its
    // name opens, and the one standard error writes.
    const FilePlace written = place_of_descriptor(STDERR_FILENO);
    RunState &state_now = state();
    state_now.has_log = written.exists && !S_ISCHR(st.st_mode);
    state_now.log_written = written.id;
    state_now.log = FileId{st.st_dev, st.st_ino};
    state_now.log_name = name;
    return 0;
}

ssize_t LogFile::put(void *, const char *data, std::size_t size)
{
    LogFile *self = g_open_log.load();
    if (self == nullptr) {
        (void)write_all(STDERR_FILENO, data, size);
    } else if (self->ended_) {
        // The lines after the run's (what tells of the log): the caller's
        // standard error, which may be a pipe whose reader has gone.
        if (!write_log(STDERR_FILENO, data, size)) self->show_failed_ = true;
    } else {
        self->hold(data, size);
    }
    return static_cast<ssize_t>(size);
}

// One line: held, and written into a log written as the run goes. A line
// that neither the log nor the lines held whole take is shown on the
// caller's standard error, and so is every line after it; where the held
// lines were whole until this one, they are shown first.
void LogFile::hold(const char *data, std::size_t size)
{
    if (shown()) {
        (void)show(data, size);
        return;
    }
    const bool was_whole = held_whole_;
    bool in_held = false;
    int held_error = 0;
    if (was_whole) {
        struct stat st {};
        const off_t before = ::fstat(held_, &st) == 0 ? st.st_size : -1;
        in_held = before >= 0 && write_all(held_, data, size);
        if (!in_held) {
            held_error = errno != 0 ? errno : EIO;
            held_whole_ = false;
            // The held lines end with the last one taken whole.
            if (before >= 0 && ::ftruncate(held_, before) == 0) (void)::lseek(held_, before, SEEK_SET);
        }
    }
    bool in_log = false;
    if (direct_ && error_ == 0) {
        // After a line the log did not take, none goes into it (it holds
        // what it got).
        in_log = write_log(fd_, data, size);
        if (!in_log) error_ = errno != 0 ? errno : EIO;
    }
    if (in_held || in_log) return;
    if (error_ == 0) error_ = held_error;
    show_from_here(data, size, was_whole);
}

void LogFile::show_from_here(const char *data, std::size_t size, bool held_too)
{
    where_ = held_too ? Where::Shown : Where::Lacking;
    if (held_too) {
        const int e = copy_held(held_, [this](const char *piece, std::size_t n, off_t) { return show(piece, n); });
        if (e != 0) show_failed_ = true;
    }
    (void)show(data, size);
}

bool LogFile::show(const char *data, std::size_t size)
{
    if (saved_ >= 0 && write_log(saved_, data, size)) return true;
    show_failed_ = true;
    return false;
}

// The lines held into the log, at the end of the run, the signals held:
// through a descriptor at its offset (appended, when it appends); into a
// file the run opened, its room taken first (so that a full disk leaves
// the file as it was), written from its start, cut to their length and
// synced. 0 or the system's error.
int LogFile::write_into_log()
{
    struct stat st {};
    if (::fstat(held_, &st) != 0) return errno != 0 ? errno : EIO;
    const SignalsHeld held;
    if (through_)
        return copy_held(held_, [this](const char *piece, std::size_t n, off_t) { return write_log(fd_, piece, n); });
    if (const int e = reserve_room(fd_, st.st_size); e != 0) return e;
    const auto put = [this](const char *piece, std::size_t n, off_t at) { return write_at(fd_, piece, n, at); };
    int e = copy_held(held_, put);
    if (e == 0 && ::ftruncate(fd_, st.st_size) != 0) e = errno != 0 ? errno : EIO;
    if (e == 0 && ::fsync(fd_) != 0) e = errno != 0 ? errno : EIO;
    return e;
}

// The lines held, whole, under "<log's base name>.zark-<8 letters>" in the
// temporary directory (made and written with the signals held, removed
// again when it cannot be written whole). kept_ names it. No memory is
// taken.
bool LogFile::keep()
{
    const char *tmp = temporary_directory();
    char dir[PATH_MAX];
    if (::realpath(tmp, dir) == nullptr) {
        if (std::strlen(tmp) >= sizeof dir) return false;
        std::strcpy(dir, tmp);
    }
    const std::size_t slash = name_.rfind('/');
    const char *base = name_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const int d = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return false;
    char name[kKeptBase + 16];
    char letters[9];
    bool kept = false;
    const SignalsHeld held;
    for (int i = 0; i < kKeepTries; ++i) {
        random_letters(letters);
        std::snprintf(name, sizeof name, "%.*s.zark-%s", static_cast<int>(kKeptBase), base, letters);
        const int out = ::openat(d, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno == EEXIST) continue;
        if (out < 0) break;
        const auto put = [out](const char *piece, std::size_t n, off_t at) { return write_at(out, piece, n, at); };
        kept = copy_held(held_, put) == 0 && ::fsync(out) == 0;
        ::close(out);
        if (!kept) (void)::unlinkat(d, name, 0);
        break;
    }
    ::close(d);
    if (!kept) return false;
    const bool root = std::strcmp(dir, "/") == 0;
    std::snprintf(kept_, sizeof kept_, "%s%s%s", dir, root ? "" : "/", name);
    return true;
}

bool LogFile::end(bool telling)
{
    if (ended_) return where_ == Where::InLog;
    ended_ = true;
    if (stream_ == nullptr) {
        release_held();
        close_log();
        return true;
    }
    std::fflush(stream_);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        mark_stands_in(STDERR_FILENO, false);
    }
    if (where_ == Where::InLog && !direct_) error_ = write_into_log();
    if (where_ == Where::InLog && error_ != 0) {
        // The lines are held whole: kept where a line will name the copy,
        // else shown.
        where_ = Where::Lost;
        if (telling && keep()) {
            where_ = Where::Kept;
        } else if (telling) {
            show_failed_ = false;
            if (copy_held(held_, [this](const char *piece, std::size_t n, off_t) { return show(piece, n); }) == 0 &&
                !show_failed_)
                where_ = Where::Shown;
        }
    }
    if (shown() && show_failed_) where_ = Where::Lost;
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
    release_held();
    close_log();
    return where_ == Where::InLog;
}

void LogFile::tell(MsgHandle **slot)
{
    if (where_ == Where::InLog) return;
    show_failed_ = false;
    bool told = false;
    zark::c_boundary(
        [&] {
            const std::string log = zark::msg::shown_text(name_);
            const char *error = std::strerror(error_ != 0 ? error_ : EIO);
            int32_t rc = 0;
            const int32_t number = where_ == Where::Kept    ? kMsgLogKept
                                   : where_ == Where::Shown ? kMsgLogShown
                                   : where_ == Where::Lacking ? kMsgLogLacking
                                                              : kMsgLogLost;
            msgload(slot, &rc, msgbuf, number);
            if (rc < 0) return;
            std::array<char, 1024> line{};
            const zark::msg::Arg args[] = {log.c_str(), error, kept_};
            zark::msg::format(line, msgbuf, std::span(args, where_ == Where::Kept ? 3 : 2));
            std::fputc('\n', stderr);
            std::fputs(line.data(), stderr);
            told = true;
        },
        [](zark::Thrown) {});
    // A copy that no line names is no copy kept.
    if ((!told || show_failed_) && where_ == Where::Kept) {
        (void)::unlink(kept_);
        kept_[0] = '\0';
        where_ = Where::Lost;
    }
}

void LogFile::drop()
{
    if (direct_ || ended_) return;
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        mark_stands_in(STDERR_FILENO, false);
        ::close(saved_);
        saved_ = -1;
    }
    // The final message goes to the caller's standard error as the lines
    // after the run's do.
    ended_ = true;
    release_held();
    close_log();
}

void LogFile::close()
{
    (void)end(false);
    if (stream_ == nullptr) return;
    std::fflush(stream_);
    stderr = caller_;
    g_open_log.store(nullptr);
    stream_ = nullptr;
    caller_ = nullptr;
}

void LogFile::release_held()
{
    if (held_ >= 0) ::close(held_);
    held_ = -1;
}

void LogFile::close_log()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace zark::run
