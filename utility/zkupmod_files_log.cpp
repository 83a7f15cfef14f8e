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
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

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
// The line that tells of a log not written whole: the log and the system's
// error (kMsgCopyKept then says where its whole content is kept).
constexpr int32_t kMsgLogNotWhole = 394;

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

// The place of an existing file.
FilePlace existing_place(const struct stat &st)
{
    FilePlace place;
    place.known = true;
    place.exists = true;
    place.device = S_ISCHR(st.st_mode);
    place.id = FileId{st.st_dev, st.st_ino};
    return place;
}

// The identity of a directory by its name.
bool directory_id(const std::string &dir, FileId &id)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

// The log file for writing, not truncated: made when the name holds
// nothing (made then tells so; a symbolic link to nothing makes the file
// it names), else the file the name opens. -1 with errno.
int open_log(const char *name, bool &made)
{
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    made = false;
    for (int i = 0; i < kOpenTries; ++i) {
        int fd = ::open(name, kFlags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            made = true;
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
            made = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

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

FilePlace place_of(const std::string &name, bool follow)
{
    FilePlace place;
    errno = 0;
    // What an open reaches, as the system resolves the name (a link of
    // /proc/self/fd names a pipe or a deleted file by no path).
    struct stat st {};
    if ((follow ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st)) == 0) return existing_place(st);
    if (errno != ENOENT) return place;
    // Nothing there: where a create would make it.
    const std::string path = follow ? followed_name(name) : name;
    if (path.empty()) return place;
    const auto [dir, base] = split_name(path);
    place.known = !base.empty() && directory_id(dir, place.id);
    place.base.assign(base);
    return place;
}

FilePlace place_of_descriptor(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? existing_place(st) : FilePlace{};
}

int32_t LogFile::to(const char *name, LogWrite when)
{
    errno = 0;
    bool made = false;
    int32_t rc = 0;
    name_ = name;
    error_ = 0;
    // A name of a descriptor of the caller is that descriptor as it was
    // opened (an append stays an append); any other name the file it opens.
    if (const NamedDescriptor d = descriptor_named(name, Access::Write); d.named) {
        through_ = true;
        fd_ = writable_duplicate(d);
    } else {
        fd_ = open_log(name, made);
    }
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) rc = system_code();
    // What standard error writes: the log itself, or the file its lines
    // wait in.
    int out = fd_;
    direct_ = true;
    if (rc == 0 && S_ISREG(st.st_mode) && !made && when == LogWrite::AtTheEnd) {
        direct_ = false;
        rc = lines_.begin_into(fd_, name);
        out = lines_.descriptor();
    } else if (rc == 0) {
        // The run knows it is none of its files: written as it goes,
        // emptied first unless it is written through a descriptor. A copy
        // of its lines is kept until the end, for lines it cannot take.
        if (S_ISREG(st.st_mode) && !made && !through_ && ::ftruncate(fd_, 0) != 0) rc = system_code();
        if (rc == 0) rc = lines_.begin_into(fd_, name);
    }
    if (rc == 0) {
        std::fflush(stderr);
        if (saved_ < 0) saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        // Descriptor 2 holds a file of the run now: no name reaches it.
        if (::dup2(out, STDERR_FILENO) < 0) rc = system_code();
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
        lines_.discard();
        close_log();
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
        return static_cast<ssize_t>(size);
    }
    if (self->direct_) {
        // Into the log, and into the copy kept until the end; after a line
        // the log did not take, none goes into it (it holds what it got).
        const int copy = self->lines_.descriptor();
        if (!self->failed_ && !write_log(STDERR_FILENO, data, size)) {
            self->failed_ = true;
            self->error_ = errno != 0 ? errno : EIO;
        }
        if (copy >= 0) (void)write_all(copy, data, size);
    } else if (!write_all(STDERR_FILENO, data, size)) {
        // The file the lines wait in did not take it: shown on the caller's
        // standard error rather than lost.
        self->failed_ = true;
        if (self->saved_ >= 0) (void)write_all(self->saved_, data, size);
    }
    return static_cast<ssize_t>(size);
}

void LogFile::caller_stream()
{
    if (stream_ == nullptr) return;
    std::fflush(stream_);
    stderr = caller_;
    g_open_log.store(nullptr);
    stream_ = nullptr;
    caller_ = nullptr;
}

void LogFile::close_log()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int32_t LogFile::restore()
{
    caller_stream();
    if (saved_ < 0) {
        close_log();
        return 0;
    }
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    mark_stands_in(STDERR_FILENO, false);
    ::close(saved_);
    saved_ = -1;
    int32_t rc = 0;
    if (direct_) {
        // A line the log did not take: the whole log kept elsewhere.
        if (failed_) {
            lines_.keep_lines();
            rc = ZK_RC_LOG_KEPT;
        }
    } else if (through_) {
        // Lines that waited go through the descriptor as it was opened
        // (appended, when it appends).
        const SignalsHeld held;
        errno = 0;
        if (!lines_.write_to(fd_)) {
            error_ = errno != 0 ? errno : EIO;
            lines_.keep_lines();
            rc = ZK_RC_LOG_KEPT;
        }
    } else {
        rc = lines_.copy_into();
        if (rc != 0) error_ = rc & 0xFFFFFF;
    }
    // Lines that waited and did not all reach the file they waited in were
    // shown on standard error as they came.
    if (rc == 0 && failed_) rc = ZK_RC_LOG_KEPT;
    // Lines that neither the log nor a kept copy holds are shown here.
    if (rc != 0 && lines_.kept().empty() && !(failed_ && !direct_)) (void)lines_.write_to(STDERR_FILENO);
    lines_.discard();
    close_log();
    return rc == 0 ? 0 : log_code(ZK_RC_LOG_KEPT);
}

void LogFile::tell(MsgHandle **slot) const
{
    if (error_ == 0 && lines_.kept().empty()) return;
    std::fputc('\n', stderr);
    if (error_ != 0)
        zark::msg::show(slot, msgbuf, kMsgLogNotWhole, {zark::msg::shown_text(name_).c_str(), std::strerror(error_)});
    if (!lines_.kept().empty()) zark::msg::show(slot, msgbuf, kMsgCopyKept, {lines_.kept().c_str()});
}

void LogFile::drop()
{
    if (direct_ || lines_.descriptor() < 0) return;
    caller_stream();
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        mark_stands_in(STDERR_FILENO, false);
        ::close(saved_);
        saved_ = -1;
    }
    lines_.discard();
    close_log();
}

}  // namespace zark::run
