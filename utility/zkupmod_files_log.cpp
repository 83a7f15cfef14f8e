// The log file and the files of the run: a log that is a file the run
// reads or writes (the parameter file, an input, a ZARKFILE, an output) is
// refused with 85 before it is opened, so the run writes nothing and every
// file stays as it was; the outputs whose names only a member gives are
// tested against the open log when they are about to be opened, and an
// existing file named as the log is written only once the run knows it is
// none of those (see zkupmod_files_log.h). Names are compared by the files
// they reach (standard input and output by their descriptors); devices (a
// terminal, /dev/null) are never the same file as anything here.
#include "utility/zkupmod_files_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"
#include "zark.h"

namespace zark::run {

namespace {

constexpr uint32_t kLogClass = 0xD0000000u;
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

}  // namespace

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

int32_t refuse_log(const char *name, bool follow)
{
    const RunState &st = state();
    if (!st.has_log || name == nullptr || standard_stream(name)) return 0;
    const FilePlace p = place_of(name, follow);
    if (!p.exists || !(p.id == st.log || p.id == st.log_written)) return 0;
    word_final(ZK_RC_SAME_FILE, kMsgLogIsRunFile, st.log_name);
    return ZK_RC_SAME_FILE;
}

int32_t log_conflict(const UtilityControl &u, const std::string &log_name, bool &later)
{
    later = false;
    const FilePlace log = place_of(log_name);
    if (!log.known || log.device) return 0;
    const auto is_log = [&](const std::string &name, int stream) {
        return (standard_stream(name) ? place_of_descriptor(stream) : place_of(name)) == log;
    };
    const auto refuse = [&] {
        word_final(ZK_RC_SAME_FILE, kMsgLogIsRunFile, log_name);
        return ZK_RC_SAME_FILE;
    };
    if (zk_name_is_set(&u.parfile_name) && is_log(std::string(zark::util::name_text(u.parfile_name)), -1))
        return refuse();

    // The lists as the file loops pair them, each name as the loop takes
    // it; where the loop stops (an element it refuses, a name that does
    // not resolve), so does the test: the run stops there, before any open.
    const bool komp = u.direction == 1;
    const bool in_user = (komp ? u.in_user_io : u.zf_user_io) == 1;
    const bool out_user = (komp ? u.zf_user_io : u.out_user_io) == 1;
    ListPairing lists(u);
    OutputSpec o;
    std::vector<std::string> names;
    do {
        if (lists.next(names, o) != 0) return 0;
        if (!out_user && ListPairing::by_member(o)) later = true;
        for (const std::string &name : names) {
            std::string in;
            const ListPairing::Take taken = lists.take(name, in);
            if (taken == ListPairing::Take::Skip) continue;
            if (taken == ListPairing::Take::Fails) return 0;
            if (!in_user && is_log(in, STDIN_FILENO)) return refuse();
            if (out_user) continue;
            if (o.kind == ZK_OUT_NAME && is_log(o.element, STDOUT_FILENO)) return refuse();
            if (o.kind == ZK_OUT_SUBST) {
                std::string out;
                if (ListPairing::substituted(o, in, out) != 0) return 0;
                if (is_log(out, -1)) return refuse();
            }
        }
    } while (lists.more());
    return 0;
}

int32_t LogFile::to(const char *name, bool later)
{
    errno = 0;
    bool made = false;
    int32_t rc = 0;
    fd_ = open_log(name, made);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) rc = system_code();
    // What standard error writes: the log itself, or the file its lines
    // wait in.
    int out = fd_;
    if (rc == 0 && S_ISREG(st.st_mode) && !made) {
        if (later) {
            rc = lines_.begin_into(fd_, name);
            out = lines_.descriptor();
        } else if (::ftruncate(fd_, 0) != 0) {
            // The run knows it is none of its files: written as it goes.
            rc = system_code();
        }
    }
    if (rc == 0) {
        std::fflush(stderr);
        if (saved_ < 0) saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (::dup2(out, STDERR_FILENO) < 0) rc = system_code();
    }
    if (rc != 0) {
        lines_.discard();
        close_log();
        std::fputs("Can't open log file\n", stderr);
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

void LogFile::close_log()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int32_t LogFile::restore()
{
    if (saved_ < 0) {
        close_log();
        return 0;
    }
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    const int32_t rc = lines_.copy_into();
    // Lines that neither the log nor a kept copy holds are shown here.
    if (rc != 0 && lines_.kept().empty()) (void)lines_.write_to(STDERR_FILENO);
    lines_.discard();
    close_log();
    return rc == 0 ? 0 : log_code(ZK_RC_LOG_KEPT);
}

void LogFile::drop()
{
    if (lines_.descriptor() < 0) return;
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    lines_.discard();
    close_log();
}

}  // namespace zark::run
