// The fault wrapper's failing lookups of names (zkfault.so, ZK_FAULT_LOOKUP
// and its companions): this program runs itself again with the wrapper
// preloaded and ZK_LOOKUP_PROBE set, and the child makes the calls the
// probe lists, one a line ("<call> <path>"), and writes for each a line
// of its own: 0 when the call succeeded, else its errno.

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fio_test_util.h"
#include "zark_child.h"

namespace {

// The calls a probe makes, by the symbols the wrapper answers.
const char *const kCalls[] = {"stat",     "stat64",   "lstat",      "lstat64", "fstatat",   "fstatat64", "realpath",
                              "getcwd",   "readlink", "readlinkat", "opendir", "fdopendir", "readdir",   "readdir64"};

// The status of a child whose calls would not reach the wrapper.
constexpr int kUnseen = 77;

// Runs fn on a directory descriptor of path's directory and its last name
// (the working directory and path itself where path holds no '/'); its
// errno, 0 when it succeeded.
template <class Fn>
int at_directory(const std::string &path, Fn fn)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return fn(AT_FDCWD, path.c_str()) < 0 ? errno : 0;
    const int dir = ::open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const int e = fn(dir, path.c_str() + slash + 1) < 0 ? errno : 0;
    ::close(dir);
    return e;
}

// Reads the first entry of the directory path (opened by opendir).
template <class Entry>
int read_directory(const std::string &path, Entry *(*read)(DIR *))
{
    DIR *d = ::opendir(path.c_str());
    if (d == nullptr) return -1;
    errno = 0;
    const int e = read(d) == nullptr ? errno : 0;
    ::closedir(d);
    return e;
}

// Makes one call of the probe: its errno, 0 when it succeeded. getcwd
// first changes to the directory path.
int make(const std::string &call, const std::string &path)
{
    const char *p = path.c_str();
    struct stat st {};
    struct stat64 st64 {};
    char buf[PATH_MAX];
    errno = 0;
    if (call == "stat") return ::stat(p, &st) == 0 ? 0 : errno;
    if (call == "stat64") return ::stat64(p, &st64) == 0 ? 0 : errno;
    if (call == "lstat") return ::lstat(p, &st) == 0 ? 0 : errno;
    if (call == "lstat64") return ::lstat64(p, &st64) == 0 ? 0 : errno;
    if (call == "fstatat")
        return at_directory(path, [&](int dir, const char *name) { return ::fstatat(dir, name, &st, 0); });
    if (call == "fstatat64")
        return at_directory(path, [&](int dir, const char *name) { return ::fstatat64(dir, name, &st64, 0); });
    if (call == "readlinkat")
        return at_directory(path, [&](int dir, const char *name) {
            return static_cast<int>(::readlinkat(dir, name, buf, sizeof buf));
        });
    if (call == "realpath") return ::realpath(p, buf) != nullptr ? 0 : errno;
    if (call == "getcwd") {
        if (::chdir(p) != 0) return -1;
        return ::getcwd(buf, sizeof buf) != nullptr ? 0 : errno;
    }
    if (call == "readlink") return ::readlink(p, buf, sizeof buf) >= 0 ? 0 : errno;
    if (call == "opendir") {
        DIR *d = ::opendir(p);
        if (d == nullptr) return errno;
        ::closedir(d);
        return 0;
    }
    if (call == "fdopendir") {
        const int fd = ::open(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        DIR *d = ::fdopendir(fd);
        const int e = d == nullptr ? errno : 0;
        if (d != nullptr)
            ::closedir(d);
        else
            ::close(fd);
        return e;
    }
    if (call == "readdir") return read_directory(path, &::readdir);
    if (call == "readdir64") return read_directory(path, &::readdir64);
    return -1;
}

// The child: kUnseen when this program defines a call of the probe
// itself (a preloaded library comes after it), else its calls.
struct ProbeHook {
    ProbeHook()
    {
        const char *probe = std::getenv("ZK_LOOKUP_PROBE");
        if (probe == nullptr) return;
        Dl_info self{};
        if (::dladdr(reinterpret_cast<void *>(&make), &self) == 0) std::exit(2);
        for (const char *name : kCalls) {
            Dl_info info{};
            void *at = ::dlsym(RTLD_DEFAULT, name);
            if (at != nullptr && ::dladdr(at, &info) != 0 && info.dli_fbase == self.dli_fbase) std::exit(kUnseen);
        }
        std::istringstream lines(probe);
        std::string out;
        for (std::string line; std::getline(lines, line);) {
            const std::size_t space = line.find(' ');
            out += std::to_string(make(line.substr(0, space), line.substr(space + 1))) + "\n";
        }
        const std::size_t n = out.size();
        std::exit(::write(1, out.data(), n) == static_cast<ssize_t>(n) ? 0 : 3);
    }
} probe_hook;

struct Call {
    const char *call;
    std::string path;
    bool fails;
};

class FaultLookup : public testing::Test {
protected:
    // zk-hit/ and miss/, each with a file f and a link l to it; miss/tohit
    // links to zk-hit/f. kText is in no other path of the test.
    void SetUp() override
    {
        for (const char *d : {"zk-hit", "miss"}) {
            ASSERT_EQ(::mkdir(t_.file(d).c_str(), 0755), 0);
            fiotest::write_file(t_.file(d) + "/f", {'x'});
            ASSERT_EQ(::symlink("f", (t_.file(d) + "/l").c_str()), 0);
        }
        ASSERT_EQ(::symlink("../zk-hit/f", t_.file("miss/tohit").c_str()), 0);
    }

    std::string hit(const std::string &name = "") const { return t_.file("zk-hit") + (name.empty() ? "" : "/" + name); }
    std::string miss(const std::string &name = "") const { return t_.file("miss") + (name.empty() ? "" : "/" + name); }

    // Runs the calls in a child with the wrapper and its settings; false
    // where the wrapper cannot see them. lines: the child's, one a call.
    bool probe(const std::vector<Call> &calls, const std::vector<std::string> &settings, std::string &lines)
    {
        std::string list;
        for (const Call &c : calls) list += std::string(c.call) + " " + c.path + "\n";
        std::vector<std::string> given = e2e::preloaded("zkfault.so", settings);
        given.push_back("ZK_LOOKUP_PROBE=" + list);
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const std::string_view name = entry.substr(0, entry.find('='));
            bool replaced = name.starts_with("ZK_");
            for (const std::string &g : given)
                replaced = replaced || std::string_view(g).substr(0, g.find('=')) == name;
            if (!replaced) env.emplace_back(entry);
        }
        env.insert(env.end(), given.begin(), given.end());
        std::vector<char *> envp;
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = t_.file("probe.out");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            char self[] = "/proc/self/exe";
            char *argv[] = {self, nullptr};
            if (::dup2(fd, 1) < 0 || ::chdir(t_.path().c_str()) != 0) ::_exit(126);
            ::execve(self, argv, envp.data());
            ::_exit(127);
        }
        ::close(fd);
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == kUnseen) return false;
        EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const fiotest::Bytes b = fiotest::read_file(out);
        lines.assign(b.begin(), b.end());
        return true;
    }

    // The lines a probe of calls gives when those marked fail with error.
    static std::string expected(const std::vector<Call> &calls, int error)
    {
        std::string lines;
        for (const Call &c : calls) lines += (c.fails ? std::to_string(error) : "0") + "\n";
        return lines;
    }

    // The number the count file holds ("" when none).
    std::string count() const
    {
        const fiotest::Bytes b = fiotest::read_file(t_.file("count"));
        return std::string(b.begin(), b.end());
    }

    static constexpr const char *kText = "zk-hit";
    static constexpr const char *kUnseenWhy =
        "this program answers the lookups itself (its sanitizer runtime is linked into it, as clang links "
        "AddressSanitizer's): the preloaded wrapper comes after it and sees none of them";
    fiotest::TempDir t_;
};

// Each call fails (with ZK_FAULT_ERRNO, EIO by default) where the path it
// looks up holds the text, and not elsewhere, nor a call of a kind not
// listed: fstatat and readlinkat by the descriptor's path and a name that
// does not hold it, fdopendir and readdir by their descriptor's, getcwd by
// the directory it gives, realpath by the path it resolves to as well.
TEST_F(FaultLookup, EachCallFailsWhereItsPathHoldsTheText)
{
    struct Case {
        const char *lookup;
        int error;  // ZK_FAULT_ERRNO, 0: none (EIO)
        std::vector<Call> calls;
    };
    const std::vector<Case> cases = {
        {"stat", 0, {{"stat", miss("f"), false}, {"stat", hit("f"), true}, {"lstat", hit("f"), false}}},
        {"stat", ENOMEM, {{"stat64", miss("f"), false}, {"stat64", hit("f"), true}, {"lstat64", hit("f"), false}}},
        {"lstat", EACCES, {{"lstat", miss("l"), false}, {"lstat", hit("l"), true}, {"stat", hit("l"), false}}},
        {"lstat", 0, {{"lstat64", miss("l"), false}, {"lstat64", hit("l"), true}, {"stat64", hit("l"), false}}},
        {"fstatat", ENOMEM, {{"fstatat", miss("f"), false}, {"fstatat", hit("f"), true}, {"stat", hit("f"), false}}},
        {"fstatat", 0, {{"fstatat64", miss("f"), false}, {"fstatat64", hit("f"), true}, {"lstat", hit("f"), false}}},
        {"fstatat", EACCES, {{"getcwd", miss(), false}, {"fstatat", "f", false}, {"getcwd", hit(), false},
                             {"fstatat", "f", true}}},
        {"realpath", ENOENT, {{"realpath", miss("f"), false}, {"realpath", hit("f"), true},
                              {"realpath", miss("tohit"), true}, {"readlink", miss("tohit"), false}}},
        {"getcwd", 0, {{"getcwd", miss(), false}, {"getcwd", hit(), true}, {"stat", hit(), false}}},
        {"readlink", ENOMEM, {{"readlink", miss("l"), false}, {"readlink", hit("l"), true},
                              {"readlink", miss("tohit"), false}, {"lstat", hit("l"), false}}},
        {"readlink", 0, {{"readlinkat", miss("l"), false}, {"readlinkat", hit("l"), true}, {"stat", hit("l"), false}}},
        {"opendir", EACCES, {{"opendir", miss(), false}, {"opendir", hit(), true}, {"stat", hit(), false}}},
        {"opendir", 0, {{"fdopendir", miss(), false}, {"fdopendir", hit(), true}, {"stat", hit(), false}}},
        {"readdir", ENOMEM, {{"readdir", miss(), false}, {"readdir", hit(), true}, {"opendir", hit(), false}}},
        {"readdir", 0, {{"readdir64", miss(), false}, {"readdir64", hit(), true}, {"fdopendir", hit(), false}}},
        {"opendir,stat", ENOMEM, {{"lstat", hit("f"), false}, {"stat", hit("f"), true}, {"opendir", hit(), true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lookup) + ": " + c.calls[1].call);
        std::vector<std::string> settings = {std::string("ZK_FAULT_LOOKUP=") + c.lookup,
                                             std::string("ZK_FAULT_LOOKUP_PATH=") + kText};
        if (c.error != 0) settings.push_back("ZK_FAULT_ERRNO=" + std::to_string(c.error));
        std::string lines;
        if (!probe(c.calls, settings, lines)) GTEST_SKIP() << kUnseenWhy;
        EXPECT_EQ(lines, expected(c.calls, c.error != 0 ? c.error : EIO));
    }
}

// ZK_FAULT_LOOKUP_AT n fails the n-th concerned call only, counted over
// the kinds listed together in the order made (a call of a kind not
// listed, or whose path does not hold the text, is not counted; nor are
// the wrapper's own looks at a descriptor's path); the count file holds
// the number of concerned calls, failed or not. Without a text, every call
// of the kinds listed is concerned.
TEST_F(FaultLookup, TheNthConcernedCallFailsAndTheCountFileCountsThem)
{
    const std::vector<Call> calls = {
        {"stat", miss("f"), false},   {"readlinkat", hit("l"), false}, {"lstat", hit("f"), false},
        {"getcwd", hit(), false},     {"fstatat", "f", false},         {"readdir", miss(), false},
        {"readlink", miss("l"), false}, {"opendir", miss(), false},
    };
    // The concerned calls by their place in calls: all but lstat and
    // opendir (not listed) and, with the text /miss, readlinkat, getcwd
    // and fstatat (in zk-hit/). The text "/" is in every path, those the
    // wrapper reads to know the path of a descriptor included.
    struct Text {
        const char *path;
        std::vector<std::size_t> concerned;
    };
    const Text texts[] = {{nullptr, {0, 1, 3, 4, 5, 6}}, {"/", {0, 1, 3, 4, 5, 6}}, {"/miss", {0, 5, 6}}};
    for (const Text &t : texts) {
        SCOPED_TRACE(t.path != nullptr ? t.path : "(no text)");
        const std::size_t n = t.concerned.size();
        for (std::size_t at = 0; at <= n + 1; ++at) {
            SCOPED_TRACE("ZK_FAULT_LOOKUP_AT=" + std::to_string(at));
            std::vector<std::string> settings = {"ZK_FAULT_LOOKUP=readlink,stat,getcwd,fstatat,readdir",
                                                 "ZK_FAULT_LOOKUP_AT=" + std::to_string(at), "ZK_FAULT_ERRNO=28",
                                                 "ZK_FAULT_LOOKUP_COUNT=" + t_.file("count")};
            if (t.path != nullptr) settings.push_back(std::string("ZK_FAULT_LOOKUP_PATH=") + t.path);
            std::vector<Call> want = calls;
            for (std::size_t k = 0; k < n; ++k) want[t.concerned[k]].fails = at == 0 || at == k + 1;
            std::filesystem::remove(t_.file("count"));
            std::string lines;
            if (!probe(calls, settings, lines)) GTEST_SKIP() << kUnseenWhy;
            EXPECT_EQ(lines, expected(want, ENOSPC));
            EXPECT_EQ(count(), std::to_string(n) + "\n");
        }
    }
}

}  // namespace
