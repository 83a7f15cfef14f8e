// The log file and the files of the run: a log that is a file the run
// reads or writes (the parameter file, an input, a ZARKFILE, an output) is
// refused with 85 before it is opened, so the run writes nothing and every
// file stays as it was; the outputs whose names only a member gives are
// tested against the open log when they are about to be opened, and an
// existing file named as the log is replaced only at the end of the run
// (see zkupmod_files_log.h). Names are compared by the files they reach
// (standard input and output by their descriptors); devices (a terminal,
// /dev/null) are never the same file as anything here.
#include "utility/zkupmod_files_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"
#include "zark.h"

namespace zark::run {

namespace {

constexpr uint32_t kLogClass = 0xD0000000u;

// A name of a list that stands for standard input or output.
bool standard_stream(const std::string &name) { return name.empty() || name[0] == ' '; }

int32_t log_code(int32_t rc)
{
    return static_cast<int32_t>(static_cast<uint32_t>(rc) | kLogClass);
}

}  // namespace

int32_t refuse_log(const char *name, bool follow)
{
    const RunState &st = state();
    if (!st.has_log || name == nullptr || standard_stream(name)) return 0;
    const FilePlace p = place_of(name, follow);
    if (!p.exists || !(p.id == st.log || p.id == st.log_written)) return 0;
    word_final(ZK_RC_SAME_FILE, kMsgLogIsRunFile, st.log_name);
    return ZK_RC_SAME_FILE;
}

int32_t log_conflict(const UtilityControl &u, const std::string &log_name)
{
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

    // The lists as the file loops pair them; a list element the loop
    // refuses ends the test (the run stops there, before any open).
    const bool komp = u.direction == 1;
    const bool in_user = (komp ? u.in_user_io : u.zf_user_io) == 1;
    const bool out_user = (komp ? u.zf_user_io : u.out_user_io) == 1;
    ListPairing lists(u);
    OutputSpec o;
    std::vector<std::string> names;
    do {
        if (lists.next(names, o) != 0) return 0;
        for (std::string name : names) {
            if (name.size() <= 1) {
                name.clear();
            } else if (name.ends_with('/')) {
                continue;
            } else if (komp) {
                char real[PATH_MAX];
                if (::realpath(name.c_str(), real) != nullptr) name = real;
            }
            if (!in_user && is_log(name, STDIN_FILENO)) return refuse();
            if (out_user) continue;
            if (o.kind == ZK_OUT_NAME && is_log(o.element, STDOUT_FILENO)) return refuse();
            char subst[ZK_NAME_MAX + 1];
            if (o.kind == ZK_OUT_SUBST && !name.empty() && do_subst(name.c_str(), subst, o.part1, o.part2) == 0 &&
                is_log(subst, -1))
                return refuse();
        }
    } while (lists.more());
    return 0;
}

int32_t LogFile::to(const char *name)
{
    errno = 0;
    // An existing regular file gets the log under a temporary name beside
    // it; anything else is opened as it is.
    struct stat before {};
    const bool replaces = ::stat(name, &before) == 0 && S_ISREG(before.st_mode);
    int fd = -1;
    int32_t rc = replaces ? file_.begin_named(name) : 0;
    if (rc == 0 && file_.descriptor() >= 0) {
        fd = file_.descriptor();
    } else if (rc == 0) {
        fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) rc = zk_rc_system(errno != 0 ? errno : EIO);
    }
    if (rc == 0) {
        std::fflush(stderr);
        if (saved_ < 0) saved_ = ::dup(STDERR_FILENO);
        if (::dup2(fd, STDERR_FILENO) < 0) rc = zk_rc_system(errno != 0 ? errno : EIO);
    }
    if (fd >= 0 && fd != file_.descriptor()) ::close(fd);
    if (rc != 0) {
        file_.discard();
        std::fputs("Can't open log file\n", stderr);
        return log_code(rc);
    }
    // The files of the log, for the files the run opens later: the one its
    // name holds, and the one standard error writes.
    const FilePlace written = place_of_descriptor(STDERR_FILENO);
    RunState &st = state();
    st.has_log = written.exists && !written.device;
    st.log_written = written.id;
    st.log = file_.descriptor() >= 0 ? FileId{before.st_dev, before.st_ino} : written.id;
    st.log_name = name;
    return 0;
}

int32_t LogFile::restore()
{
    if (saved_ < 0) return 0;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    const int32_t rc = file_.commit();
    return rc == 0 ? 0 : log_code(rc);
}

void LogFile::drop()
{
    if (file_.descriptor() < 0) return;
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    file_.discard();
}

}  // namespace zark::run
