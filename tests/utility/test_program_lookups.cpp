// A lookup of a name of the run that fails is never taken as "not there":
// only ENOENT and ENOTDIR say that. A stat, lstat, fstatat, realpath,
// readlink, getcwd, opendir or directory read that fails otherwise (EIO,
// EACCES, ENOMEM, ...) on any name of the run - an input, a ZARKFILE, an
// output, the log, the parameter file, the translation table, a name of a
// descriptor, a directory at depth 1 or 2, the working directory - ends the
// run before its first write, naming the file and the system's error (no
// memory: 255), and every file keeps its bytes. The fault wrapper
// (tests/utility/shlib_zkfault.c) fails the calls, so that the tests hold
// for root too, whom no permission stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

using Tree = std::map<std::string, Bytes>;

// Every file and directory below dir, with the bytes of each file.
Tree tree_of(const std::string &dir)
{
    Tree t;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(e.path(), dir).string();
        t[name] = e.is_regular_file() ? fiotest::read_file(e.path().string()) : Bytes{};
    }
    return t;
}

std::string text_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

struct Outcome {
    int status = -1;
    std::string err;
};

// The files of every case, in w/ of the test's directory.
class Lookups : public testing::Test {
protected:
    void SetUp() override
    {
        p_.mkdir("w");
        for (const char *d : {"w/tree", "w/tree/ok", "w/tree/private", "w/tree/sub", "w/tree/sub/deep"}) p_.mkdir(d);
        p_.write("w/a.txt", e2e::text_lines(30, 1));
        p_.write("w/b.txt", e2e::text_lines(20, 2));
        p_.write("w/tree/ok/a.txt", e2e::text_lines(5, 3));
        p_.write("w/tree/private/secret.txt", e2e::text_lines(7, 4));
        p_.write("w/tree/sub/deep/c.txt", e2e::text_lines(9, 5));
        p_.write("w/pf", fiotest::bytes("recformat=variable\n"));
        Bytes table(256);
        for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
        p_.write("w/tab", table);
        p_.write("w/out.txt", fiotest::bytes("what out.txt held before\n"));
        for (const char *z : {"a", "b"}) {
            const std::string in = p_.path(std::string("w/") + z + ".txt");
            const e2e::Result r = p_.run({"compress", "zarkin=" + in, "zarkfile=" + p_.path(std::string("w/") + z + ".zrk"),
                                         "show=none"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }

    // Runs zark in w/ ("@" in an argument stands for w) with the fault
    // wrapper's settings env, standard output appended to w/out.txt.
    Outcome run(const std::vector<std::string> &args, std::vector<std::string> env, bool drop = false)
    {
        std::vector<std::string> a;
        for (std::string s : args) {
            for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + w().size()))
                s.replace(at, 1, w());
            a.push_back(s);
        }
        const int out = ::open(p_.path("w/out.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_GE(out, 0);
        e2e::ChildDescriptors fds;
        fds.placed.emplace_back(1, out);
        e2e::Child child(e2e::ChildSpec{a, w(), -1, p_.path("zark.out"), p_.path("zark.err"),
                                        e2e::preloaded("zkfault.so", std::move(env)), {}, drop},
                         fds);
        Outcome o;
        const int status = child.started() ? child.wait() : -1;
        ::close(out);
        if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
        o.err = text_of(p_.read("zark.err"));
        return o;
    }

    std::string w() const { return p_.path("w"); }
    Program p_;
};

// A case: the run, the calls that fail where their path holds the text,
// and what the final message names.
struct Failing {
    const char *what;
    std::vector<std::string> args;
    const char *calls;
    std::string text;  // "@" the directory w
    const char *named;
};

// The final message of a system error as the run words it.
std::string said(int e) { return std::string(">>> ") + std::strerror(e); }

// Whether the final message of err is the system error e naming a name
// that ends in named (a long name is shown by its end).
bool final_names(const std::string &err, int e, const std::string &named)
{
    const std::string head = said(e) + ": ";
    const std::size_t at = err.find(head);
    if (at == std::string::npos) return false;
    const std::size_t from = at + head.size();
    const std::string name = err.substr(from, err.find('\n', from) - from);
    return name.ends_with(named) && (name.size() == named.size() || named.front() == '/' ||
                                     name[name.size() - named.size() - 1] == '/');
}

TEST_F(Lookups, AFailedLookupOfANameOfTheRunEndsItBeforeItsFirstWrite)
{
    const std::vector<Failing> cases = {
        {"an input", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk"}, "stat,lstat,realpath", "/a.txt", "a.txt"},
        {"an input, its real path", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk"}, "realpath", "/a.txt",
         "a.txt"},
        {"an input's directory read at depth 1", {"compress", "zarkin=@/tree", "zarkfile=@/x.zrk"}, "opendir,readdir",
         "/tree/private", "tree/private"},
        {"... at depth 2", {"compress", "zarkin=@/tree", "zarkfile=@/x.zrk"}, "opendir,readdir", "/tree/sub/deep",
         "tree/sub/deep"},
        {"... a directory a pattern goes through",
         {"compress", "zarkin=@/tree/*/*.txt", "zarkfile=@/x.zrk"},
         "opendir",
         "/tree/private",
         "tree/private"},
        {"... a name a pattern marks", {"compress", "zarkin=@/tree/*", "zarkfile=@/x.zrk"}, "stat", "/tree/ok",
         "tree/ok"},
        {"a ZARKFILE that an output would replace",
         {"decompress", "zarkfile=(@/a.zrk,@/b.zrk)", "zarkout=(@/b.zrk,@/o2.txt)"},
         "stat,lstat",
         "/b.zrk",
         "b.zrk"},
        {"an input that the ZARKFILE would replace",
         {"compress", "zarkin=(@/a.txt,@/b.txt)", "zarkfile=(@/b.txt,@/y.zrk)"},
         "stat,lstat",
         "/b.txt",
         "b.txt"},
        {"the output", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk"}, "stat,lstat,fstatat", "/x.zrk", "x.zrk"},
        {"the log", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk", "log=@/run.log"}, "stat,lstat", "/run.log",
         "run.log"},
        {"the log that is an input", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk", "log=@/a.txt"}, "stat",
         "/a.txt", "a.txt"},
        {"the parameter file", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk", "parfile=@/pf"}, "stat,lstat",
         "/pf", "pf"},
        {"the translation table", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk", "translate=@/tab"},
         "stat,lstat", "/tab", "tab"},
        {"a name of a descriptor (standard output appended to)",
         {"compress", "zarkin=@/b.txt", "zarkfile=/dev/stdout"},
         "lstat,readlink",
         "/dev/stdout",
         "/dev/stdout"},
        {"the list of the caller's descriptors", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk"}, "opendir",
         "/proc/self/fd", "/proc/self/fd"},
        {"... read part-way", {"compress", "zarkin=@/a.txt", "zarkfile=@/x.zrk"}, "readdir", "/fd",
         "/proc/self/fd"},
        {"the working directory of a relative name", {"compress", "zarkin=a.txt", "zarkfile=x.zrk"}, "getcwd", "@",
         "."},
        {"the working directory of a member rule",
         {"decompress", "zarkfile=@/a.zrk", "zarkout=[]"},
         "getcwd",
         "@",
         "."},
    };
    const Tree before = tree_of(w());
    for (const Failing &c : cases) {
        for (const int e : {EIO, EACCES, ENOMEM}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::strerror(e));
            std::string text = c.text;
            if (text == "@") text = w();
            const Outcome o = run(c.args, {"ZK_FAULT_LOOKUP=" + std::string(c.calls), "ZK_FAULT_LOOKUP_PATH=" + text,
                                           "ZK_FAULT_ERRNO=" + std::to_string(e)});
            if (e == ENOMEM) {
                EXPECT_EQ(o.status, 255) << o.err;
                EXPECT_NE(o.err.find(">>> Out of memory (-1)"), std::string::npos) << o.err;
            } else {
                EXPECT_EQ(o.status, e) << o.err;
                // ">>> <the system's words>: <the name, or its end>".
                EXPECT_TRUE(final_names(o.err, e, c.named)) << o.err;
            }
            // Nothing written: every file as it was, no new one (no log, no
            // output, no temporary file).
            EXPECT_TRUE(tree_of(w()) == before);
        }
    }
}

// Each lookup a run makes of its names, failed alone in turn (the n-th of
// every kind together): the run never ends as if the name were not there.
// It ends with the system's error, every file it did not write as it was,
// and nothing left of what it was writing.
TEST_F(Lookups, EveryLookupOfARunFailedInTurnEndsIt)
{
    const std::vector<std::vector<std::string>> runs = {
        {"compress", "zarkin=(@/a.txt,@/tree)", "zarkfile=@/x.zrk", "log=@/run.log"},
        {"decompress", "zarkfile=(@/a.zrk,@/b.z*)", "zarkout=[]", "outpath=@/tree/ok"},
        {"compress", "zarkin=(a.txt,b.txt)", "zarkfile=[.txt=.n.zrk]"},
    };
    const std::string all = "stat,lstat,fstatat,realpath,getcwd,readlink,opendir,readdir";
    const std::string saved = p_.path("saved");
    std::filesystem::copy(w(), saved, std::filesystem::copy_options::recursive);
    const Tree before = tree_of(w());
    const auto lay = [&] {
        std::filesystem::remove_all(w());
        std::filesystem::copy(saved, w(), std::filesystem::copy_options::recursive);
    };
    for (const auto &args : runs) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        lay();
        const Outcome counted = run(args, {"ZK_FAULT_LOOKUP=" + all, "ZK_FAULT_LOOKUP_PATH=" + w(),
                                           "ZK_FAULT_LOOKUP_AT=1000000", "ZK_FAULT_LOOKUP_COUNT=" + p_.path("count")});
        ASSERT_EQ(counted.status, 0) << counted.err;
        const long count = std::strtol(text_of(p_.read("count")).c_str(), nullptr, 10);
        ASSERT_GT(count, 5);
        const Tree done = tree_of(w());
        for (long n = 1; n <= count; ++n) {
            SCOPED_TRACE("lookup " + std::to_string(n) + " of " + std::to_string(count));
            lay();
            const Outcome o = run(args, {"ZK_FAULT_LOOKUP=" + all, "ZK_FAULT_LOOKUP_PATH=" + w(),
                                         "ZK_FAULT_LOOKUP_AT=" + std::to_string(n)});
            EXPECT_EQ(o.status, EIO) << o.err;
            // Said on standard error, or in the log once it is open.
            const std::string log = std::filesystem::exists(p_.path("w/run.log")) ? text_of(p_.read("w/run.log")) : "";
            EXPECT_NE((o.err + log).find(said(EIO)), std::string::npos) << o.err << log;
            // Every file as it was, or as the run without a fault left it
            // (an output its part of the run completed); nothing else.
            const Tree after = tree_of(w());
            for (const auto &[name, bytes] : before)
                EXPECT_TRUE(after.count(name) != 0 &&
                            (after.at(name) == bytes || (done.count(name) != 0 && after.at(name) == done.at(name))))
                    << name << " changed";
            for (const auto &[name, bytes] : after) {
                if (before.count(name) != 0 || name == "run.log") continue;
                // A ZARKFILE's adc envelopes differ from run to run.
                EXPECT_TRUE(done.count(name) != 0 && (done.at(name) == bytes || name.ends_with(".zrk")))
                    << name << " left behind";
            }
        }
    }
}

// As a user who may not read one directory of a tree: the run ends before
// it writes anything, naming the directory and "Permission denied".
TEST_F(Lookups, ADirectoryTheUserMayNotReadEndsTheRun)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    p_.open_to_others();
    ASSERT_EQ(::chmod(w().c_str(), 0777), 0);
    for (const char *d : {"w/tree", "w/tree/ok", "w/tree/sub", "w/tree/sub/deep"}) ::chmod(p_.path(d).c_str(), 0755);
    ASSERT_EQ(::chmod(p_.path("w/tree/private").c_str(), 0700), 0);
    const Tree before = tree_of(w());
    const Outcome o = run({"compress", "zarkin=tree", "zarkfile=t.zrk", "show=all"}, {}, true);
    EXPECT_EQ(o.status, EACCES) << o.err;
    EXPECT_TRUE(final_names(o.err, EACCES, "tree/private")) << o.err;
    EXPECT_TRUE(tree_of(w()) == before);
}

// The defaults command replaces zark_def.dat only where it could look at
// the file its name reaches: a lookup of it that fails (where the data
// file is looked for, or where the name's links are followed, which would
// otherwise replace a link by a file) changes nothing.
TEST_F(Lookups, TheDefaultsCommandChangesNothingItCouldNotLookAt)
{
    const std::string def = p_.installation().dir() + "/lib/zark_def.dat";
    const Bytes was = fiotest::read_file(def);
    for (const char *calls : {"stat", "realpath"}) {
        SCOPED_TRACE(calls);
        const Outcome o =
            run({"-def=mode=cx8"}, {"ZK_FAULT_LOOKUP=" + std::string(calls), "ZK_FAULT_LOOKUP_PATH=zark_def.dat"});
        EXPECT_EQ(o.status, EIO) << o.err;
        EXPECT_NE(o.err.find(std::string("zark_def.dat: ") + std::strerror(EIO)), std::string::npos) << o.err;
        EXPECT_TRUE(fiotest::read_file(def) == was);
    }
}

}  // namespace
