// Files of a run in a directory the user may not write, end to end: an
// existing file there that the user may write is built in the temporary
// directory and copied over only when the run succeeded, so a failed run
// (a damaged ZARKFILE, a text line with a zero byte) leaves it as it was;
// without a usable temporary directory the run stops before the file is
// opened and names the directory. The copy itself, stopped at a chosen
// write by a preloaded wrapper (tests/utility/shlib_zkfault.c): a signal
// takes effect once the file is whole, a write error keeps the whole new
// content in the temporary directory and says so, a file system without
// fallocate is written all the same, and a name swapped for a link during
// the run is not written through, nor a file put under the name instead;
// a name replaced while the copy writes leaves the result kept and named;
// a name swapped for a FIFO right before the open is refused without
// waiting. The same rule for names stored in the ZARKFILE, and for a file
// of another user in a directory with the sticky bit. Runs as root drop to
// an unprivileged user (the test is skipped where that cannot be done).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    int status = -1;  // the exit status, or -1
    int signal = 0;   // the signal that ended the run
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
        p_.open_to_others();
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

    // big.zrk from big.txt: a restore of many writes.
    void compress_big(const Bytes &big)
    {
        p_.write("big.txt", big);
        ASSERT_EQ(p_.run({"compress", "zarkin=" + p_.path("big.txt"), "zarkfile=" + p_.path("big.zrk"), "show=none"})
                      .status,
                  0);
    }

    e2e::ChildSpec spec(const std::vector<std::string> &args, const std::string &tmpdir,
                        const std::vector<std::string> &env = {}, int in = -1) const
    {
        std::vector<std::string> all = args;
        all.push_back("show=error");
        std::vector<std::string> vars{"TMPDIR=" + tmpdir};
        vars.insert(vars.end(), env.begin(), env.end());
        return e2e::ChildSpec{all, p_.dir(), in, p_.path("zark.out"), p_.path("zark.err"), vars, {}, drop_};
    }

    Outcome outcome(e2e::Child &child) const
    {
        Outcome o;
        if (!child.started()) return o;
        const int status = child.wait();
        if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
        const Bytes err = fiotest::read_file(p_.path("zark.err"));
        o.err.assign(err.begin(), err.end());
        return o;
    }

    Outcome run(const std::vector<std::string> &args, const std::string &tmpdir,
                const std::vector<std::string> &env = {})
    {
        e2e::Child child(spec(args, tmpdir, env));
        return outcome(child);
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

// An existing file longer than the result keeps exactly the result.
TEST_F(Unwritable, ACopyOverALongerFileLeavesExactlyTheResult)
{
    Bytes longer = text_;
    longer.insert(longer.end(), text_.begin(), text_.end());
    p_.write("ro/out.txt", longer);
    const Outcome restored = run({"decompress", "zarkfile=good.zrk", "zarkout=ro/out.txt"}, p_.path("tmp"));
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(p_.read("ro/out.txt") == text_);
}

// Outputs named from the ZARKFILE follow the rule of a name given: an
// existing file the user may write, in a directory the user may not, is
// copied over only when the run succeeded (it used to stop with 13).
TEST_F(Unwritable, AStoredNameIsCopiedOverAsAGivenNameIs)
{
    ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0755), 0);
    const Bytes old = fiotest::bytes("existing ro/in.txt, not to be lost\n");
    p_.write("ro/in.txt", old);
    ASSERT_EQ(::chmod(p_.path("ro/in.txt").c_str(), 0666), 0);
    if (!drop_) {
        ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0555), 0);
    }
    const FileState before = state_of(p_.path("ro/in.txt"));
    const std::string tmp = p_.path("tmp");
    const Outcome damaged = run({"decompress", "zarkfile=bad.zrk", "zarkout=[]", "outpath=ro"}, tmp);
    EXPECT_NE(damaged.status, 0);
    EXPECT_NE(damaged.status, 1);
    EXPECT_TRUE(state_of(p_.path("ro/in.txt")) == before);
    // The member, read up to a record that fails where one of its blocks
    // begins (without sections that record could hold a header behind it),
    // is kept in the temporary directory as far as it was read, named.
    const std::vector<std::string> aside = names_in(tmp);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("in.txt.zark-")) << aside[0];
    EXPECT_NE(damaged.err.find("What was read of that member is kept as "), std::string::npos) << damaged.err;
    EXPECT_NE(damaged.err.find("/" + aside[0] + "\n"), std::string::npos) << damaged.err;
    const Bytes part = p_.read("tmp/" + aside[0]);
    EXPECT_TRUE(part.size() < text_.size() && std::equal(part.begin(), part.end(), text_.begin()));
    std::filesystem::remove(p_.path("tmp/" + aside[0]));
    for (const std::string rule : {"[]", "[in.txt]", "[i*.txt]"}) {
        SCOPED_TRACE(rule);
        const Outcome o = run({"decompress", "zarkfile=good.zrk", "zarkout=" + rule, "outpath=ro"}, tmp);
        EXPECT_EQ(o.status, 0) << o.err;
        const FileState now = state_of(p_.path("ro/in.txt"));
        EXPECT_TRUE(now.bytes == text_);
        EXPECT_EQ(now.ino, before.ino);
        EXPECT_EQ(now.mode, before.mode);
    }
    EXPECT_EQ(names_in(p_.path("ro")), (std::vector<std::string>{"in.txt", "out.txt", "z.zrk"}));
    EXPECT_TRUE(names_in(tmp).empty());

    // A member that what follows it does not confirm (its last block
    // dropped) is not copied over the file: its content is kept in the
    // temporary directory and named.
    p_.mkdir("two");
    const Bytes first = e2e::text_lines(450, 33);
    p_.write("two/in.txt", first);
    p_.write("two/zz.txt", fiotest::bytes("the member behind it\n"));
    ASSERT_EQ(p_.run({"compress", "zarkin=" + p_.path("two"), "zarkfile=" + p_.path("two.zrk"), "maxrecords=100",
                      "show=none"})
                  .status,
              0);
    const std::vector<Bytes> records = e2e::zarkfile_records(p_.read("two.zrk"));
    const auto behind = std::find_if(records.begin(), records.end(), [](const Bytes &r) {
        const std::string name = "/zz.txt";
        return std::search(r.begin(), r.end(), name.begin(), name.end()) != r.end();
    });
    ASSERT_TRUE(behind != records.end() && behind != records.begin());
    Bytes cut;
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it != behind - 1) cut.insert(cut.end(), it->begin(), it->end());
    p_.write("two-bad.zrk", cut);
    ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0755), 0);
    p_.write("ro/in.txt", old);
    p_.write("ro/zz.txt", old);
    ASSERT_EQ(::chmod(p_.path("ro/zz.txt").c_str(), 0666), 0);
    if (!drop_) {
        ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0555), 0);
    }
    const FileState was = state_of(p_.path("ro/in.txt"));
    const FileState zz = state_of(p_.path("ro/zz.txt"));
    const Outcome o = run({"decompress", "zarkfile=two-bad.zrk", "zarkout=[]", "outpath=ro"}, tmp);
    EXPECT_EQ(o.status, 63) << o.err;
    EXPECT_TRUE(state_of(p_.path("ro/in.txt")) == was);
    EXPECT_TRUE(state_of(p_.path("ro/zz.txt")) == zz);
    const std::vector<std::string> kept = names_in(tmp);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("in.txt.zark-", 0), 0u);
    EXPECT_NE(o.err.find("What was read of that member is kept as "), std::string::npos) << o.err;
    const Bytes back = p_.read("tmp/" + kept[0]);
    EXPECT_TRUE(back.size() < first.size() && std::equal(back.begin(), back.end(), first.begin()));
}

// In a directory with the sticky bit (1777), a file of another user can be
// replaced only by its owner: one the user may write is copied over, for
// every output (a name given, a stored name, a ZARKFILE), and keeps its
// inode and owner; one the user may not write is refused before anything
// is done. The run used to do all its work and stop with 1 at the rename.
TEST_F(Unwritable, AFileOfAnotherUserInAStickyDirectoryIsCopiedOver)
{
    if (!drop_) GTEST_SKIP() << "a file of another user needs a run without root rights";
    p_.mkdir("sticky");
    ASSERT_EQ(::chmod(p_.path("sticky").c_str(), 01777), 0);
    const Bytes old = fiotest::bytes("a file of root\n");
    for (const char *name : {"sticky/out.txt", "sticky/in.txt", "sticky/z.zrk", "sticky/mine.txt"}) {
        p_.write(name, old);
        ASSERT_EQ(::chmod(p_.path(name).c_str(), std::string(name) == "sticky/mine.txt" ? 0644 : 0666), 0);
    }
    const std::string tmp = p_.path("tmp");
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    const std::vector<Case> cases = {
        {{"decompress", "zarkfile=good.zrk", "zarkout=sticky/out.txt"}, "sticky/out.txt"},
        {{"decompress", "zarkfile=good.zrk", "zarkout=[]", "outpath=sticky"}, "sticky/in.txt"},
        {{"compress", "zarkin=in.txt", "zarkfile=sticky/z.zrk"}, "sticky/z.zrk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const FileState before = state_of(p_.path(c.file));
        // A failed run first: the file stays as it was (a member's output
        // read up to the damage is kept in the temporary directory).
        std::vector<std::string> failing = c.args;
        failing[1] = c.args[0] == "compress" ? "zarkin=zero.txt" : "zarkfile=bad.zrk";
        EXPECT_NE(run(failing, tmp).status, 0);
        EXPECT_TRUE(state_of(p_.path(c.file)) == before);
        for (const std::string &kept : names_in(tmp)) {
            EXPECT_TRUE(c.args[2] == "zarkout=[]" && kept.starts_with("in.txt.zark-")) << kept;
            std::filesystem::remove(p_.path("tmp/" + kept));
        }
        const Outcome o = run(c.args, tmp);
        EXPECT_EQ(o.status, 0) << o.err;
        struct stat st {};
        ASSERT_EQ(::stat(p_.path(c.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, before.ino);
        EXPECT_EQ(st.st_uid, 0u);
    }
    EXPECT_TRUE(p_.read("sticky/out.txt") == text_);
    EXPECT_TRUE(p_.read("sticky/in.txt") == text_);
    ASSERT_EQ(p_.run({"decompress", "zarkfile=" + p_.path("sticky/z.zrk"), "zarkout=" + p_.path("back.txt"),
                      "show=none"})
                  .status,
              0);
    EXPECT_TRUE(p_.read("back.txt") == text_);

    // Not the user's to write: refused before the run begins its work.
    const Outcome refused = run({"decompress", "zarkfile=good.zrk", "zarkout=sticky/mine.txt"}, tmp);
    EXPECT_EQ(refused.status, EPERM) << refused.err;
    EXPECT_NE(refused.err.find("Operation not permitted"), std::string::npos) << refused.err;
    EXPECT_TRUE(p_.read("sticky/mine.txt") == old);
    EXPECT_EQ(names_in(p_.path("sticky")), (std::vector<std::string>{"in.txt", "mine.txt", "out.txt", "z.zrk"}));
    EXPECT_TRUE(names_in(tmp).empty());
}

struct Fault {
    const char *what;
    std::vector<std::string> env;
    int signal;     // the run ends with it
    bool broken;    // a write fails: the file is incomplete, a copy is kept
};

// A fault at a known write of the copy over the existing file: the file
// ends as it was or whole; after a failed write the whole new content is
// kept in the temporary directory and named.
TEST_F(Unwritable, AFaultDuringTheCopyLeavesTheFileAsItWasOrWhole)
{
    // A result of many writes.
    const Bytes big = e2e::text_lines(100000, 32);
    ASSERT_NO_FATAL_FAILURE(compress_big(big));
    const Bytes old = p_.read("ro/out.txt");
    const std::string tmp = p_.path("tmp");
    const std::vector<Fault> cases = {
        {"SIGTERM at the second write", {"ZK_FAULT_AT=2", "ZK_FAULT_SIGNAL=15"}, SIGTERM, false},
        {"SIGINT at the 20th write", {"ZK_FAULT_AT=20", "ZK_FAULT_SIGNAL=2"}, SIGINT, false},
        {"SIGHUP at the first write", {"ZK_FAULT_AT=1", "ZK_FAULT_SIGNAL=1"}, SIGHUP, false},
        {"an I/O error at the third write", {"ZK_FAULT_AT=3", "ZK_FAULT_EIO=1"}, 0, true},
        {"no fallocate", {"ZK_FAULT_NO_FALLOCATE=1"}, 0, false},
    };
    for (const Fault &f : cases) {
        SCOPED_TRACE(f.what);
        p_.write("ro/out.txt", old);
        const Outcome o = run({"decompress", "zarkfile=big.zrk", "zarkout=ro/out.txt"}, tmp,
                              e2e::file_faults(p_.path("ro/out.txt"), f.env));
        const Bytes now = p_.read("ro/out.txt");
        EXPECT_EQ(names_in(p_.path("ro")), (std::vector<std::string>{"out.txt", "z.zrk"}));
        if (f.signal != 0) {
            EXPECT_EQ(o.signal, f.signal) << o.status << " " << o.err;
            EXPECT_TRUE(now == old || now == big) << now.size();
            EXPECT_TRUE(names_in(tmp).empty());
        } else if (!f.broken) {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_TRUE(now == big) << now.size();
            EXPECT_TRUE(names_in(tmp).empty());
        } else {
            EXPECT_NE(o.status, 0);
            EXPECT_EQ(o.signal, 0);
            EXPECT_NE(o.err.find("Writing over ro/out.txt failed: that file is now incomplete"), std::string::npos)
                << o.err;
            const std::string said = "Its whole new content is kept as ";
            const std::size_t at = o.err.find(said);
            EXPECT_NE(at, std::string::npos) << o.err;
            if (at == std::string::npos) continue;
            const std::size_t from = at + said.size();
            const std::string kept = o.err.substr(from, o.err.find('\n', from) - from);
            EXPECT_EQ(kept.rfind(tmp + "/out.txt.zark-", 0), 0u) << kept;
            EXPECT_TRUE(fiotest::read_file(kept) == big);
            EXPECT_EQ(names_in(tmp).size(), 1u);
            std::filesystem::remove(kept);
        }
    }
}

// A read of the copy built in the temporary directory that fails is that
// copy's error: the final message names the copy as kept (never the file
// written over), and the file is told incomplete only when some of it was
// written over before the read failed.
TEST_F(Unwritable, AReadOfTheCopyThatFailsIsTheCopysError)
{
    const Bytes big = e2e::text_lines(100000, 32);
    ASSERT_NO_FATAL_FAILURE(compress_big(big));
    const Bytes old = p_.read("ro/out.txt");
    const std::string tmp = p_.path("tmp");
    for (const int at : {1, 3}) {
        SCOPED_TRACE("read " + std::to_string(at));
        p_.write("ro/out.txt", old);
        // The copy has no name: its path ends in " (deleted)".
        const Outcome o = run({"decompress", "zarkfile=big.zrk", "zarkout=ro/out.txt"}, tmp,
                              e2e::file_faults(p_.path("ro/out.txt"), {"ZK_FAULT_READ= (deleted)",
                                                                       "ZK_FAULT_READ_AT=" + std::to_string(at)}));
        EXPECT_EQ(o.status, EIO) << o.err;
        const bool written = at > 1;
        EXPECT_EQ(o.err.find("Writing over ro/out.txt failed: that file is now incomplete") != std::string::npos,
                  written)
            << o.err;
        if (!written) {
            EXPECT_TRUE(p_.read("ro/out.txt") == old);
        }
        const std::size_t final_at = o.err.rfind(">>> ");
        ASSERT_NE(final_at, std::string::npos) << o.err;
        const std::string final_line = o.err.substr(final_at + 4, o.err.find('\n', final_at) - final_at - 4);
        EXPECT_EQ(final_line.rfind("Input/output error: ", 0), 0u) << final_line;
        EXPECT_NE(final_line.find("/out.txt.zark-"), std::string::npos) << final_line;
        const std::string said = "Its whole new content is kept as ";
        const std::size_t kept_at = o.err.find(said);
        ASSERT_NE(kept_at, std::string::npos) << o.err;
        const std::size_t from = kept_at + said.size();
        const std::string kept = o.err.substr(from, o.err.find('\n', from) - from);
        EXPECT_EQ(kept.rfind(tmp + "/out.txt.zark-", 0), 0u) << kept;
        EXPECT_NE(final_line.find(kept.substr(kept.size() - 20)), std::string::npos) << final_line;
        EXPECT_TRUE(fiotest::read_file(kept) == big);
        std::filesystem::remove(kept);
    }
}

// Whether the process has a descriptor of a file in dir.
bool holds_file_in(pid_t pid, const std::string &dir)
{
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string to = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && to.rfind(dir + "/", 0) == 0) return true;
    }
    return false;
}

// Whoever owns the directory renames the file away and puts a link to
// another file of the user, or another file, under its name while the run
// is busy: neither is written, nor the file the name held; the run stops
// and names the file.
TEST_F(Unwritable, ANameSwappedDuringTheRunIsNotWrittenOver)
{
    const Bytes victim = fiotest::bytes("another file of the user\n");
    const Bytes other = fiotest::bytes("another file under the name\n");
    const Bytes zarkfile = p_.read("good.zrk");
    const std::string tmp = p_.path("tmp");
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "another file");
        p_.write("victim.txt", victim);
        ASSERT_EQ(::chmod(p_.path("victim.txt").c_str(), 0666), 0);
        ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0755), 0);
        std::filesystem::remove(p_.path("ro/out.txt"));
        std::filesystem::remove(p_.path("ro/was.txt"));
        p_.write("ro/out.txt", fiotest::bytes("existing ro/out.txt, not to be lost\n"));
        ASSERT_EQ(::chmod(p_.path("ro/out.txt").c_str(), 0666), 0);
        if (!drop_) {
            ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0555), 0);
        }
        const Bytes old = p_.read("ro/out.txt");
        e2e::InputPipe in;
        e2e::Child child(spec({"decompress", "zarkout=ro/out.txt"}, tmp, {}, in.read_end()));
        ASSERT_TRUE(child.started());
        in.close_read();
        ASSERT_TRUE(in.put(zarkfile.data(), zarkfile.size() / 2));
        // The run has begun its file (it writes the new content in tmp).
        ASSERT_TRUE(e2e::eventually([&] { return holds_file_in(child.pid(), tmp); }));
        ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0755), 0);
        ASSERT_EQ(::rename(p_.path("ro/out.txt").c_str(), p_.path("ro/was.txt").c_str()), 0);
        if (link) {
            ASSERT_EQ(::symlink(p_.path("victim.txt").c_str(), p_.path("ro/out.txt").c_str()), 0);
        } else {
            p_.write("ro/out.txt", other);
            ASSERT_EQ(::chmod(p_.path("ro/out.txt").c_str(), 0666), 0);
        }
        if (!drop_) {
            ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0555), 0);
        }
        ASSERT_TRUE(in.put(zarkfile.data() + zarkfile.size() / 2, zarkfile.size() - zarkfile.size() / 2));
        in.close_write();
        const Outcome o = outcome(child);
        EXPECT_NE(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("File replaced during the run, not written over: ro/out.txt"), std::string::npos)
            << o.err;
        EXPECT_TRUE(p_.read("victim.txt") == victim);
        EXPECT_TRUE(p_.read("ro/was.txt") == old);
        if (!link) {
            EXPECT_TRUE(p_.read("ro/out.txt") == other);
        }
        EXPECT_TRUE(names_in(tmp).empty());
    }
}

// Whoever owns the directory renames the file away while the copy writes
// it (the run stopped at its second write) and puts another file under the
// name: the copy goes on into the file it opened, but the name does not
// hold the result, so the whole result is kept in the temporary directory
// and named, the run ends with a non-zero status, and the new file under
// the name is not touched.
TEST_F(Unwritable, ANameReplacedDuringTheCopyKeepsTheResult)
{
    const Bytes big = e2e::text_lines(100000, 36);
    p_.write("big.txt", big);
    ASSERT_EQ(p_.run({"compress", "zarkin=" + p_.path("big.txt"), "zarkfile=" + p_.path("big.zrk"), "show=none"})
                  .status,
              0);
    const Bytes other = fiotest::bytes("another file under the name\n");
    const std::string tmp = p_.path("tmp");
    e2e::Child child(spec({"decompress", "zarkfile=big.zrk", "zarkout=ro/out.txt"}, tmp,
                          e2e::file_faults(p_.path("ro/out.txt"), {"ZK_FAULT_AT=2", "ZK_FAULT_SIGNAL=" + std::to_string(SIGSTOP)})));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(e2e::stopped(child));
    ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0755), 0);
    ASSERT_EQ(::rename(p_.path("ro/out.txt").c_str(), p_.path("ro/was.txt").c_str()), 0);
    p_.write("ro/out.txt", other);
    if (!drop_) {
        ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0555), 0);
    }
    child.signal(SIGCONT);
    const Outcome o = outcome(child);
    EXPECT_EQ(o.status, ESTALE) << o.err;
    EXPECT_NE(o.err.find("File replaced during the copy over it: ro/out.txt"), std::string::npos) << o.err;
    EXPECT_TRUE(p_.read("ro/out.txt") == other);
    const std::string said = "Its whole new content is kept as ";
    const std::size_t at = o.err.find(said);
    ASSERT_NE(at, std::string::npos) << o.err;
    const std::size_t from = at + said.size();
    const std::string kept = o.err.substr(from, o.err.find('\n', from) - from);
    EXPECT_EQ(kept.rfind(tmp + "/out.txt.zark-", 0), 0u) << kept;
    EXPECT_TRUE(fiotest::read_file(kept) == big);
    EXPECT_EQ(names_in(tmp).size(), 1u);
}

// The name swapped for a FIFO right before the run opens the file to copy
// over (the run stopped at that open): the open does not wait for a
// reader; the run ends with a non-zero status naming the file, and nothing
// is written.
TEST_F(Unwritable, ANameSwappedForAFifoBeforeTheOpenIsRefused)
{
    const std::string tmp = p_.path("tmp");
    e2e::Child child(spec({"decompress", "zarkfile=good.zrk", "zarkout=ro/out.txt"}, tmp,
                          e2e::file_faults(p_.path("ro/out.txt"),
                                 {"ZK_FAULT_OPEN=ro/out.txt", "ZK_FAULT_SIGNAL=" + std::to_string(SIGSTOP)})));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(e2e::stopped(child));
    ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0755), 0);
    ASSERT_EQ(::rename(p_.path("ro/out.txt").c_str(), p_.path("ro/was.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(p_.path("ro/out.txt").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(p_.path("ro/out.txt").c_str(), 0666), 0);
    if (!drop_) {
        ASSERT_EQ(::chmod(p_.path("ro").c_str(), 0555), 0);
    }
    child.signal(SIGCONT);
    // A run that waits on the FIFO is ended here, and the test fails.
    const bool ended = e2e::eventually([&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == child.pid();
    });
    EXPECT_TRUE(ended) << "the run waits on the FIFO";
    if (!ended) child.signal(SIGKILL);
    const Outcome o = outcome(child);
    EXPECT_EQ(o.status, ESTALE) << o.err;
    EXPECT_NE(o.err.find("File replaced during the run, not written over: ro/out.txt"), std::string::npos) << o.err;
    struct stat st {};
    ASSERT_EQ(::lstat(p_.path("ro/out.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(names_in(tmp).empty());
}

}  // namespace
