// Test helpers for the record file access: scratch files, an fiopen
// argument block with defaults, get/put wrappers, and a child-process
// runner for standard input and output.
#ifndef ZARK_TESTS_FIO_TEST_UTIL_H
#define ZARK_TESTS_FIO_TEST_UTIL_H

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fiomod.h"

// Declared here because run_child copies the parent's environment into the child's envp, and POSIX
// leaves the declaration to the program.
extern char **environ;

namespace fiotest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A fresh directory under ZARK_TEST_TMP (or /tmp), removed with its files.
class TempDir {
public:
    // The base is ZARK_TEST_TMP when it is set and not empty, otherwise /tmp. The base mkdir's
    // result is ignored, so an existing base is fine. If mkdtemp fails, path_ stays empty and the
    // destructor removes nothing.
    TempDir()
    {
        const char *base = std::getenv("ZARK_TEST_TMP");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fioXXXXXX";
        // mkdtemp overwrites the XXXXXX in place, so it needs a writable, zero-terminated copy
        // rather than the string's own buffer.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ::mkdir(base && *base ? base : "/tmp", 0700);
        if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so that exactly one object owns the directory and removes it.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A fresh path in this test program's scratch directory (removed at the
// program's end): the name with a running number.
inline std::string scratch(const char *name)
{
    // This is a function-local static, created on the first call and destroyed at program exit,
    // which removes every scratch file in it. The counter keeps names distinct: scratch("in")
    // gives <dir>/in1, then <dir>/in2.
    static TempDir dir;
    static int counter = 0;
    return dir.file(std::string(name) + std::to_string(++counter));
}

inline void write_file(const std::string &path, const Bytes &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads raw bytes without skipping whitespace. A file that cannot be
    // opened yields an empty result.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The twenty fiopen arguments, with the values a plain read open uses.
struct OpenArgs {
    int32_t openmode = 0;
    int32_t uio_parm2 = 0;
    PadSpec pad{0, 0};
    int32_t namelen = 0;
    std::string filename;
    int32_t organisation = 0;
    int32_t recformat = 0;
    int32_t recsize = 0;
    DelimiterCode delim = 0;
    int32_t blksize = 0;
    int32_t accessmode = 0;
    int32_t attrlen = 0;
    uint8_t attributes[16] = {};
    uint8_t sysid[2] = {};
    const char *linkname = "=LINK";
    // Kept as a member so it outlives the fiopen call and the test can inspect the name
    // afterwards.
    std::vector<char> name;   // the buffer fiopen saw

    // filename is copied into name with a terminating zero. rc is preset to 12345 so that a call
    // which never sets rc shows up. namelen is passed as set, 0 by default.
    int32_t open(FioControl **h)
    {
        name.assign(filename.begin(), filename.end());
        name.push_back('\0');
        int32_t rc = 12345;
        fiopen(h, &rc, &openmode, nullptr, &uio_parm2, &pad, linkname, &namelen, name.data(),
               &organisation, &recformat, &recsize, &delim, nullptr, &blksize, nullptr,
               &accessmode, &attrlen, attributes, sysid);
        return rc;
    }
};

inline OpenArgs reader(const std::string &path, int32_t format, int32_t recsize = 0,
                       DelimiterCode delim = 0)
{
    OpenArgs a;
    a.filename = path;
    a.recformat = format;
    a.recsize = recsize;
    a.delim = delim;
    return a;
}

inline OpenArgs writer(const std::string &path, int32_t format, int32_t recsize = 0,
                       DelimiterCode delim = 0)
{
    OpenArgs a = reader(path, format, recsize, delim);
    // Same arguments as reader; only openmode changes, to 1.
    a.openmode = 1;
    return a;
}

struct Got {
    int32_t rc = 0;
    Bytes data;
};

// A bufsize of 0 or less passes a null buffer. Data is kept only for rc 0, 1, 98 or 105 with a
// non-negative reclen, and it is cut to bufsize: reclen 100 with bufsize 40 keeps 40 bytes.
inline Got get(FioControl **h, int32_t bufsize = 70000)
{
    // Exactly bufsize bytes, so that AddressSanitizer sees any write past it.
    std::vector<uint8_t> buf(static_cast<std::size_t>(bufsize > 0 ? bufsize : 0));
    int32_t reclen = -7;
    int32_t size = bufsize;
    Got g;
    fioget(h, &g.rc, &reclen, buf.empty() ? nullptr : buf.data(), &size);
    if ((g.rc == 0 || g.rc == 1 || g.rc == 98 || g.rc == 105) && reclen >= 0) {
        g.data.assign(buf.begin(), buf.begin() + std::min<int32_t>(reclen, bufsize));
    }
    return g;
}

inline int32_t put(FioControl **h, const Bytes &rec)
{
    // fioput takes a non-const pointer, so it gets a copy and the caller's record cannot change.
    Bytes copy = rec;
    int32_t len = static_cast<int32_t>(copy.size());
    int32_t rc = 12345;
    fioput(h, &rc, &len, copy.empty() ? nullptr : copy.data());
    return rc;
}

inline int32_t close(FioControl **h)
{
    int32_t rc = 12345;
    fiocls(h, &rc);
    return rc;
}

// Reads every record with one bufsize until rc 2 or an error (at most
// limit calls).
inline std::vector<Got> get_all(FioControl **h, int32_t bufsize = 70000, int limit = 100000)
{
    std::vector<Got> out;
    for (int i = 0; i < limit; ++i) {
        Got g = get(h, bufsize);
        // Any rc other than 0, 1 or 98 (end of file 2, or an error) ends the loop, and that final
        // result is still appended as the last element.
        const bool stop = g.rc != 0 && g.rc != 1 && g.rc != 98;
        out.push_back(std::move(g));
        if (stop) break;
    }
    return out;
}

// Of a read log (its gets, each with an rc and a rec): every rc, and the
// records of the gets that answered 0.
template <class Log>
std::vector<int> rcs_of(const Log &r)
{
    // Log must have a gets range whose elements carry rc; records_of additionally reads rec.
    std::vector<int> v;
    for (const auto &g : r.gets) v.push_back(g.rc);
    return v;
}

template <class Log>
std::vector<Bytes> records_of(const Log &r)
{
    std::vector<Bytes> v;
    for (const auto &g : r.gets)
        if (g.rc == 0) v.push_back(g.rec);
    return v;
}

// Runs this test program again as a child with the extra environment
// entries, feeding stdin_data to its standard input and collecting its
// standard output. Returns the exit status (or -1).
inline int run_child(const std::vector<std::string> &env_extra, const Bytes &stdin_data,
                     Bytes &stdout_data)
{
    // in_pipe carries stdin_data to the child's standard input; out_pipe carries the child's
    // standard output back.
    int in_pipe[2], out_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child, the pipe ends become descriptors 0 and 1, and the parent's ends are closed
    // there so that EOF can reach both sides.
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
    posix_spawn_file_actions_addclose(&fa, out_pipe[0]);

    std::vector<std::string> env_strings;
    // The parent's environment is copied first and the extra entries are appended after it.
    for (char **e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    for (const auto &e : env_extra) env_strings.push_back(e);
    std::vector<char *> envp;
    for (auto &s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // /proc/self/exe re-runs this same binary, with no arguments beyond its name.
    char self[] = "/proc/self/exe";
    char *argv[] = {self, nullptr};

    pid_t pid = 0;
    const int err = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (err != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        return -1;
    }
    std::size_t sent = 0;
    int wfd = in_pipe[1];
    // Empty input closes the write end at once so the child sees EOF immediately. Otherwise the
    // write end is made non-blocking, so a full stdin pipe cannot block the parent while the child
    // waits for its stdout to be drained.
    if (stdin_data.empty()) {
        ::close(wfd);
        wfd = -1;
    } else {
        ::fcntl(wfd, F_SETFL, O_NONBLOCK);
    }
    stdout_data.clear();
    bool reading = true;
    // The loop runs until the child's output reaches EOF and all input is sent. A poll error, or
    // 10 seconds with no event, also ends it.
    while (reading || wfd >= 0) {
        pollfd fds[2];
        int n = 0;
        int ri = -1, wi = -1;
        if (reading) {
            fds[n] = {out_pipe[0], POLLIN, 0};
            ri = n++;
        }
        if (wfd >= 0) {
            fds[n] = {wfd, POLLOUT, 0};
            wi = n++;
        }
        if (::poll(fds, static_cast<nfds_t>(n), 10000) <= 0) break;
        if (ri >= 0 && (fds[ri].revents & (POLLIN | POLLHUP)) != 0) {
            uint8_t tmp[4096];
            const ssize_t got = ::read(out_pipe[0], tmp, sizeof tmp);
            // A read of 0 means the child closed its standard output.
            if (got <= 0) {
                reading = false;
            } else {
                stdout_data.insert(stdout_data.end(), tmp, tmp + got);
            }
        }
        if (wi >= 0 && (fds[wi].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t w = ::write(wfd, stdin_data.data() + sent, stdin_data.size() - sent);
            if (w > 0) sent += static_cast<std::size_t>(w);
            // A write error other than EAGAIN (such as the child having exited) abandons the rest
            // of the input by marking it all sent.
            if (w < 0 && errno != EAGAIN) sent = stdin_data.size();
            if (sent == stdin_data.size()) {
                ::close(wfd);
                wfd = -1;
            }
        }
    }
    if (wfd >= 0) ::close(wfd);
    ::close(out_pipe[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // The exit code is returned only for a normal exit; death by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fiotest

#endif
