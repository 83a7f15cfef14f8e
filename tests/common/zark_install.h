// Test helpers for the utility: a scratch installation (bin/zark and lib/
// with the data files) that the data-file lookup finds, captured standard
// output and error, and the program run as a child process.
#ifndef ZARK_TESTS_ZARK_INSTALL_H
#define ZARK_TESTS_ZARK_INSTALL_H

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fio_test_util.h"
#include "msgmod.h"
#include "zarkup.h"
#include "zkupmod.h"

namespace ztest {

using fiotest::Bytes;

// The build tree, itself an installation (bin/zark, lib/).
inline std::string build_install()
{
    const char *dir = std::getenv("ZARK_TEST_INSTALL");
    return dir != nullptr ? dir : "";
}

inline Bytes shipped(const char *name) { return fiotest::read_file(build_install() + "/lib/" + name); }

// The exit status zark ends with for a return code: its low 8 bits.
constexpr int exit_status(int32_t code) { return static_cast<int>(static_cast<uint32_t>(code) & 0xFFu); }

// The value of an environment variable, "=" in front ("" when unset), and
// the variable set back from it.
inline std::string saved_env(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr ? std::string("=") + v : "";
}

inline void restore_env(const char *name, const std::string &saved)
{
    if (saved.empty()) ::unsetenv(name);
    else ::setenv(name, saved.c_str() + 1, 1);
}

// A scratch installation: <dir>/bin/zark (an executable stub) and <dir>/lib/
// holding copies of the shipped data files (or none). ZARK_PATH and PWD
// point at it while it lives, so nothing outside it is found.
class Installation {
public:
    explicit Installation(bool messages = true, bool defaults = true)
    {
        ::mkdir((dir_.path() + "/bin").c_str(), 0755);
        ::mkdir((dir_.path() + "/lib").c_str(), 0755);
        fiotest::write_file(dir_.path() + "/bin/zark", fiotest::bytes("#!/bin/sh\nexit 0\n"));
        ::chmod((dir_.path() + "/bin/zark").c_str(), 0755);
        if (messages) put("zark_msg.dat", shipped("zark_msg.dat"));
        if (defaults) put("zark_def.dat", shipped("zark_def.dat"));
        saved_zark_ = saved_env("ZARK_PATH");
        saved_pwd_ = saved_env("PWD");
        ::setenv("ZARK_PATH", dir_.path().c_str(), 1);
        ::setenv("PWD", dir_.path().c_str(), 1);
    }
    ~Installation()
    {
        restore_env("ZARK_PATH", saved_zark_);
        restore_env("PWD", saved_pwd_);
    }
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;

    const std::string &dir() const { return dir_.path(); }
    std::string lib(const std::string &name) const { return dir_.path() + "/lib/" + name; }
    void put(const std::string &name, const Bytes &data) const { fiotest::write_file(lib(name), data); }
    Bytes get(const std::string &name) const { return fiotest::read_file(lib(name)); }

    DefaultsRecord defaults() const
    {
        DefaultsRecord r{};
        const Bytes b = get("zark_def.dat");
        if (b.size() == sizeof r) std::memcpy(&r, b.data(), sizeof r);
        return r;
    }
    void put_defaults(const DefaultsRecord &r) const
    {
        const auto *p = reinterpret_cast<const uint8_t *>(&r);
        put("zark_def.dat", Bytes(p, p + sizeof r));
    }

    // The names in lib/ (to see that no scratch file is left behind).
    std::vector<std::string> lib_files() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir_.path() + "/lib"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fiotest::TempDir dir_;
    std::string saved_zark_;
    std::string saved_pwd_;
};

// A message file of 401 records from (number, text) pairs; other records
// "Code <n>\n", record 0 the language.
inline Bytes message_file(const std::string &language,
                          const std::vector<std::pair<int, std::string>> &texts)
{
    Bytes out(401 * 80, 0);
    auto put = [&](int n, const std::string &t) {
        std::memset(out.data() + n * 80, 0, 80);
        std::memcpy(out.data() + n * 80, t.data(), std::min<std::size_t>(t.size(), 80));
    };
    for (int n = 1; n <= 400; ++n) put(n, "Code " + std::to_string(n) + "\n");
    put(0, language);
    for (const auto &[n, t] : texts) put(n, t);
    return out;
}

// Standard error (and output) of a piece of code.
template <class F>
std::string stderr_of(F &&f)
{
    testing::internal::CaptureStderr();
    f();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

// What a zarkup call made in this process answered, and what it wrote on
// standard error.
struct Outcome {
    int32_t rc = -99;
    std::string err;
};

// Runs zarkup with a parameter string; the call leaves no handle behind.
inline Outcome zarkup_run(const std::string &params)
{
    Outcome r;
    r.err = stderr_of([&] {
        UtilityControl *work = nullptr;
        const auto len = static_cast<int32_t>(params.size());
        zarkup(&work, &r.rc, params.data(), &len);
        EXPECT_EQ(work, nullptr);
    });
    return r;
}

// A scratch installation and directory for runs of zarkup in this
// process: the input "in" compressed to "z", "z" decompressed to "out",
// with extra parameters.
class ZarkupFiles : public ::testing::Test {
protected:
    std::string path(const std::string &n) const { return dir_.path() + "/" + n; }

    Outcome compress(const std::string &more = "")
    {
        return zarkup_run("compress,zarkin=" + path("in") + ",zarkfile=" + path("z") + ",show=none" + more);
    }
    Outcome decompress(const std::string &more = "")
    {
        return zarkup_run("decompress,zarkfile=" + path("z") + ",zarkout=" + path("out") + ",show=none" + more);
    }

    // No output format in the stored defaults: each output takes the
    // attributes stored with its member.
    void outputs_take_member_attributes()
    {
        DefaultsRecord d = inst_.defaults();
        d.out_recformat = FIO_UNSPECIFIED;
        inst_.put_defaults(d);
    }

    Installation inst_;
    fiotest::TempDir dir_;
};

template <class F>
std::string stdout_of(F &&f)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts build/bin/zark with the arguments (the environment as it is now):
// standard input from in (or /dev/null), standard output opened on out with
// the extra open flags, standard error to err. False when it cannot start.
inline bool spawn_zark(const std::vector<std::string> &args, const std::string &in, const std::string &out,
                       int out_flags, const std::string &err, pid_t &pid)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | out_flags, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = build_install() + "/bin/zark";
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int e = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return e == 0;
}

// Runs build/bin/zark with the arguments (the environment as it is now);
// standard input from in (or /dev/null), standard output to out (or
// scratch/zark.out), standard error to scratch/zark.err.
inline Run run_zark(const std::vector<std::string> &args, const std::string &scratch, const std::string &in = "",
                    const std::string &out = "")
{
    Run r;
    const std::string out_path = out.empty() ? scratch + "/zark.out" : out;
    const std::string err_path = scratch + "/zark.err";
    pid_t pid = 0;
    if (!spawn_zark(args, in, out_path, O_CREAT | O_TRUNC, err_path, pid)) return r;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    const Bytes o = fiotest::read_file(out_path);
    const Bytes e = fiotest::read_file(err_path);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

// An open message file for displays (closed at the end).
class Messages {
public:
    Messages()
    {
        int32_t rc = 0;
        int32_t mode = ZK_MSG_MODE_RUN;
        int32_t highest = ZK_MSG_HIGHEST;
        int32_t lowest = ZK_MSG_LOWEST;
        msgopn(&slot, &rc, &mode, nullptr, nullptr, &highest, &lowest);
        EXPECT_EQ(rc, 0);
    }
    ~Messages()
    {
        int32_t rc = 0;
        if (slot != nullptr) msgcls(&slot, &rc);
    }
    Messages(const Messages &) = delete;
    Messages &operator=(const Messages &) = delete;

    MsgHandle *slot = nullptr;
};

}  // namespace ztest

#endif  // ZARK_TESTS_ZARK_INSTALL_H
