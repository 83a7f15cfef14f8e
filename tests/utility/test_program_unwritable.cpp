// Files of a run in a directory the user may not write, end to end: an
// existing file there that the user may write is built in the temporary
// directory and copied over only when the run succeeded, so a failed run
// (a damaged ZARKFILE, a text line with a zero byte) leaves it as it was;
// without a usable temporary directory the run stops before the file is
// opened and names the directory. Runs as root drop to an unprivileged
// user (the test is skipped where that cannot be done).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"

namespace {

using e2e::Program;
using fiotest::Bytes;

struct Outcome {
    int status = -1;
    std::string err;
};

struct FileState {
    Bytes bytes;
    ino_t ino = 0;
    mode_t mode = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileState &) const = default;
};

FileState state_of(const std::string &path)
{
    FileState s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.bytes = fiotest::read_file(path);
    s.ino = st.st_ino;
    s.mode = st.st_mode & 07777;
    s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A work directory with ro/ (not writable by the user of the runs) holding
// out.txt and z.zrk (writable by that user), tmp/ for TMPDIR, and the
// inputs. As root the runs drop to nobody; as another user ro/ loses its
// write permission.
class Unwritable : public testing::Test {
protected:
    void SetUp() override
    {
        drop_ = e2e::can_drop();
        if (::geteuid() == 0 && !drop_) {
            GTEST_SKIP() << "no way to run without root rights";
        }
        // The unprivileged user reaches the installation and the work
        // directory (and the scratch directory that holds them).
        if (const char *scratch = std::getenv("ZARK_TEST_TMP"); scratch != nullptr && *scratch != '\0')
            ::chmod(scratch, 0711);
        for (const std::string &dir : {p_.installation().dir(), p_.installation().dir() + "/lib", p_.dir()})
            ::chmod(dir.c_str(), 0755);
        text_ = e2e::text_lines(40000, 31);
        p_.write("in.txt", text_);
        ASSERT_EQ(p_.run({"compress", "zarkin=" + p_.path("in.txt"), "zarkfile=" + p_.path("good.zrk"), "show=none"})
                      .status,
                  0);
        Bytes bad = p_.read("good.zrk");
        bad[bad.size() / 2] ^= 0x55;
        p_.write("bad.zrk", bad);
        p_.write("zero.txt", fiotest::bytes(std::string("one\nbad\0line\ntwo\n", 17)));
        p_.mkdir("ro");
        p_.mkdir("tmp");
        ASSERT_EQ(::chmod(p_.path("tmp").c_str(), 01777), 0);
        for (const char *name : {"ro/out.txt", "ro/z.zrk"}) {
            p_.write(name, fiotest::bytes(std::string("existing ") + name + ", not to be lost\n"));
            ASSERT_EQ(::chmod(p_.path(name).c_str(), 0666), 0);
        }
        if (!drop_) {
            ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0555), 0);
        }
    }
    void TearDown() override { ::chmod(p_.path("ro").c_str(), 0755); }

    Outcome run(const std::vector<std::string> &args, const std::string &tmpdir)
    {
        std::vector<std::string> all = args;
        all.push_back("show=error");
        e2e::ChildSpec spec{all, p_.dir(), -1, p_.path("zark.out"), p_.path("zark.err"), {"TMPDIR=" + tmpdir}, {},
                            drop_};
        e2e::Child child(spec);
        Outcome o;
        if (!child.started()) return o;
        const int status = child.wait();
        if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
        const Bytes err = fiotest::read_file(p_.path("zark.err"));
        o.err.assign(err.begin(), err.end());
        return o;
    }

    Program p_;
    bool drop_ = false;
    Bytes text_;
};

TEST_F(Unwritable, AFailedRunLeavesTheExistingFileAsItWas)
{
    const FileState out = state_of(p_.path("ro/out.txt"));
    const FileState zrk = state_of(p_.path("ro/z.zrk"));
    const std::string tmp = p_.path("tmp");
    const Outcome damaged = run({"decompress", "zarkfile=bad.zrk", "zarkout=ro/out.txt"}, tmp);
    EXPECT_NE(damaged.status, 0);
    EXPECT_NE(damaged.status, 1);
    EXPECT_TRUE(state_of(p_.path("ro/out.txt")) == out);
    const Outcome zero = run({"compress", "zarkin=zero.txt", "zarkfile=ro/z.zrk"}, tmp);
    EXPECT_EQ(zero.status, 98) << zero.err;
    EXPECT_TRUE(state_of(p_.path("ro/z.zrk")) == zrk);
    EXPECT_EQ(names_in(p_.path("ro")), (std::vector<std::string>{"out.txt", "z.zrk"}));
    EXPECT_TRUE(names_in(tmp).empty());

    // No temporary directory to build the file in: the run stops before
    // the file is opened and names the directory.
    for (const std::string &unusable : {p_.path("ro"), p_.path("missing")}) {
        SCOPED_TRACE(unusable);
        const Outcome none = run({"decompress", "zarkfile=good.zrk", "zarkout=ro/out.txt"}, unusable);
        EXPECT_NE(none.status, 0);
        EXPECT_NE(none.err.find("TMPDIR not usable: "), std::string::npos) << none.err;
        EXPECT_NE(none.err.find("/ro\n"), std::string::npos) << none.err;
        EXPECT_TRUE(state_of(p_.path("ro/out.txt")) == out);
    }
}

TEST_F(Unwritable, ASuccessfulRunReplacesTheContent)
{
    const FileState out = state_of(p_.path("ro/out.txt"));
    const std::string tmp = p_.path("tmp");
    const Outcome restored = run({"decompress", "zarkfile=good.zrk", "zarkout=ro/out.txt"}, tmp);
    EXPECT_EQ(restored.status, 0) << restored.err;
    const FileState now = state_of(p_.path("ro/out.txt"));
    EXPECT_TRUE(now.bytes == text_);
    // The same file: its permissions stay.
    EXPECT_EQ(now.ino, out.ino);
    EXPECT_EQ(now.mode, out.mode);

    const Outcome compressed = run({"compress", "zarkin=in.txt", "zarkfile=ro/z.zrk"}, tmp);
    EXPECT_EQ(compressed.status, 0) << compressed.err;
    ASSERT_EQ(p_.run({"decompress", "zarkfile=" + p_.path("ro/z.zrk"), "zarkout=" + p_.path("back.txt"), "show=none"})
                  .status,
              0);
    EXPECT_TRUE(p_.read("back.txt") == text_);
    EXPECT_EQ(names_in(p_.path("ro")), (std::vector<std::string>{"out.txt", "z.zrk"}));
    EXPECT_TRUE(names_in(tmp).empty());
}

}  // namespace
