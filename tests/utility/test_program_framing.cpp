// The program's ZARKFILE framing: fix ZARKFILEs of every record size read
// back with every method, a ZARKFILE of every framing read by the name of a
// pipe, and neither a fix ZARKFILE nor an encrypted one costs much more
// than the plain variable adc file. A file that begins with NUL bytes, where
// a ZARKFILE's first record stands, is refused from its first bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zark_child.h"
#include "zark_e2e.h"
#include "zark_install.h"
#include "zarkup.h"

namespace {

using e2e::Program;

std::size_t compressed_size(const Program &p, const std::vector<std::string> &args)
{
    std::vector<std::string> c = {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"};
    c.insert(c.end(), args.begin(), args.end());
    const auto r = p.run(c);
    EXPECT_EQ(r.status, 0) << r.err;
    return p.read("z").size();
}

std::string err_of(const Program &p)
{
    const fiotest::Bytes e = p.read("zark.err");
    return std::string(e.begin(), e.end());
}

// Ignores SIGPIPE while it lives: a run that ends before it has read
// all a test writes into its pipe does not end the test.
class PipeSignalIgnored {
public:
    PipeSignalIgnored() : old_(::signal(SIGPIPE, SIG_IGN)) {}
    ~PipeSignalIgnored() { ::signal(SIGPIPE, old_); }
    PipeSignalIgnored(const PipeSignalIgnored &) = delete;
    PipeSignalIgnored &operator=(const PipeSignalIgnored &) = delete;

private:
    sighandler_t old_;
};

// Writes data into the FIFO at path once a reader has opened it (false when
// none does within the wait of eventually, or the write fails).
bool feed_fifo(const std::string &path, const fiotest::Bytes &data)
{
    int fd = -1;
    if (!e2e::eventually([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
        return false;
    bool ok = ::fcntl(fd, F_SETFL, 0) == 0;
    for (std::size_t at = 0; ok && at < data.size();) {
        const ssize_t w = ::write(fd, data.data() + at, data.size() - at);
        ok = w > 0;
        if (ok) at += static_cast<std::size_t>(w);
    }
    ::close(fd);
    return ok;
}

} // namespace

TEST(ProgramFraming, FixZarkfilesOfEveryMethodReadBack)
{
    Program p;
    p.write("in", e2e::text_lines(4000, 21));
    const struct {
        std::vector<std::string> mode;
        int32_t most; // largest record size
    } methods[] = {{{"mode=cx8"}, 32760},
                   {{"mode=cx7"}, 4095},
                   {{"mode=vr8"}, 32760},
                   {{"mode=adc"}, 32760},
                   {{"mode=aes", "password=Pass word"}, 32760}};
    for (const auto &m : methods) {
        for (int32_t recsize : {100, 333, 1000, 4095, 32760}) {
            if (recsize > m.most) continue;
            const std::string what = m.mode[0] + " " + std::to_string(recsize);
            std::vector<std::string> c = {"recformat=fix", "recsize=" + std::to_string(recsize)};
            c.insert(c.end(), m.mode.begin(), m.mode.end());
            const std::size_t size = compressed_size(p, c);
            EXPECT_EQ(size % static_cast<std::size_t>(recsize), 0u) << what;
            std::vector<std::string> d = {"decompress", "zarkfile=" + p.path("z"), "zarkout=" + p.path("r"),
                                          "show=none"};
            if (m.mode.size() > 1) d.push_back(m.mode[1]);
            const auto r = p.run(d);
            ASSERT_EQ(r.status, 0) << what << r.err;
            EXPECT_TRUE(p.read("r") == p.read("in")) << what;
        }
    }
}

TEST(ProgramFraming, FixAndEncryptedZarkfilesCostAboutWhatThePlainOneCosts)
{
    Program p;
    p.write("in", e2e::text_lines(20000, 5));
    const std::size_t plain = compressed_size(p, {"mode=adc"});
    const std::size_t fix = compressed_size(p, {"mode=adc", "recformat=fix", "recsize=32760"});
    const std::size_t aes = compressed_size(p, {"mode=aes", "password=Pass word"});
    const std::size_t kind1 = compressed_size(p, {"mode=adc", "password=Pass word"});
    EXPECT_LT(fix, plain + 32760) << plain;
    EXPECT_LT(aes, plain + plain / 50 + 200) << plain;
    EXPECT_LT(kind1, plain + plain / 50 + 200) << plain;

    // A short text: a few records, not 32760-byte ones.
    p.write("in", e2e::text_lines(20, 9));
    EXPECT_LT(compressed_size(p, {"mode=aes", "password=Pass word"}), 2000u);
}

// A ZARKFILE read by a name that opens a pipe (a FIFO, /dev/stdin on a
// pipe, a shell's <(...)) cannot be read again from its start: its framing
// is recognised from the bytes read once, as on standard input. Every
// framing: binary records, variable and fix, and printable ones, stream
// and fix, with each method.
TEST(ProgramFraming, ZarkfilesReadByTheNameOfAPipe)
{
    Program p;
    // More than a pipe holds, so that the run reads while the test writes.
    p.write("in", e2e::text_lines(20000, 23));
    const std::vector<std::vector<std::string>> framings = {
        {"mode=adc"},
        {"mode=adc", "recformat=fix", "recsize=2000"},
        {"mode=cx8", "recformat=fix", "recsize=512"},
        {"mode=vr8"},
        {"mode=cx7"},
        {"mode=cx7", "recformat=fix", "recsize=100"},
        {"mode=aes", "password=pipe word"},
    };
    const PipeSignalIgnored ignored;
    for (const auto &f : framings) {
        std::string what;
        for (const std::string &a : f) what += a + " ";
        SCOPED_TRACE(what);
        std::vector<std::string> c = {"compress", "zarkin=" + p.path("in"), "zarkfile=" + p.path("z"), "show=none"};
        c.insert(c.end(), f.begin(), f.end());
        ASSERT_EQ(p.run(c).status, 0);
        const fiotest::Bytes z = p.read("z");
        ASSERT_GT(z.size(), 70000u);
        std::vector<std::string> d = {"decompress", "zarkout=" + p.path("r"), "show=error"};
        if (f.size() == 2 && f[1].rfind("password=", 0) == 0) d.push_back(f[1]);

        // /dev/stdin on a pipe.
        {
            e2e::InputPipe in;
            std::vector<std::string> args = d;
            args.push_back("zarkfile=/dev/stdin");
            e2e::Child run(e2e::ChildSpec{args, p.dir(), in.read_end(), p.path("zark.out"), p.path("zark.err"), {}, {},
                                          false});
            ASSERT_TRUE(run.started());
            in.close_read();
            in.put(z.data(), z.size());
            in.close_write();
            const int status = run.wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << err_of(p);
            EXPECT_TRUE(p.read("r") == p.read("in"));
            std::remove(p.path("r").c_str());
        }
        // A FIFO.
        {
            ASSERT_EQ(::mkfifo(p.path("fifo").c_str(), 0600), 0);
            std::vector<std::string> args = d;
            args.push_back("zarkfile=" + p.path("fifo"));
            e2e::Child run(e2e::ChildSpec{args, p.dir(), -1, p.path("zark.out"), p.path("zark.err"), {}, {}, false});
            ASSERT_TRUE(run.started());
            EXPECT_TRUE(feed_fifo(p.path("fifo"), z));
            const int status = run.wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << err_of(p);
            EXPECT_TRUE(p.read("r") == p.read("in"));
            std::remove(p.path("r").c_str());
            std::remove(p.path("fifo").c_str());
        }
    }
}

// NUL bytes where a ZARKFILE's first record must begin: no ZARKFILE (10),
// said from the first bytes, not after the file was read to its end, nor
// read for ever when it has none (/dev/zero): by name, on standard input,
// a file of 10 MB of them on standard input (the run leaves the offset
// of the descriptor well before its end). Nothing is written. The runs
// call zarkup in a child process that a watchdog ends, so a run that
// reads on fails the test instead of hanging it.
TEST(ProgramFraming, AFileOfNulBytesIsNoZarkfileFromItsFirstBytes)
{
    const ztest::Installation inst;
    const fiotest::TempDir dir;
    const std::string zeros = dir.file("zeros");
    {
        const int fd = ::open(zeros.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 10 << 20), 0);
        ::close(fd);
    }
    const auto runs = [&]() -> int {
        alarm(60);
        const std::string out = ",zarkout=" + dir.file("o") + ",show=error";
        const struct {
            std::string params;
            std::string in;
        } cases[] = {{"decompress,zarkfile=/dev/zero" + out, "/dev/null"},
                     {"decompress" + out, "/dev/zero"},
                     {"decompress" + out, zeros},
                     {"decompress,zarkfile=" + zeros + out, "/dev/null"}};
        int failed = 0;
        for (const auto &c : cases) {
            const int bit = 1 << static_cast<int>(&c - cases);
            // The death test holds standard error: the run's goes to a file.
            if (std::freopen(dir.file("err").c_str(), "w", stderr) == nullptr) return 100;
            if (std::freopen(c.in.c_str(), "r", stdin) == nullptr) return 101;
            UtilityControl *work = nullptr;
            int32_t rc = 0;
            const auto len = static_cast<int32_t>(c.params.size());
            zarkup(&work, &rc, c.params.data(), &len);
            std::fflush(stderr);
            const fiotest::Bytes err = fiotest::read_file(dir.file("err"));
            const std::string said(err.begin(), err.end());
            if (ztest::exit_status(rc) != 10 || said.find(">>> Not a ZARKFILE") == std::string::npos) failed |= bit;
            if (::lseek(0, 0, SEEK_CUR) > (1 << 20)) failed |= bit << 8;
            if (::access(dir.file("o").c_str(), F_OK) == 0) failed |= bit << 16;
        }
        return failed;
    };
    EXPECT_EXIT(std::_Exit(runs()), testing::ExitedWithCode(0), "");
}

// The same file of 10 MB of NUL bytes by name: refused after the first of
// its reads (a read after it fails, which would end the run with EIO).
TEST(ProgramFraming, AFileOfNulBytesByNameIsRefusedAtItsFirstRead)
{
    Program p;
    {
        const int fd = ::open(p.path("zeros").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 10 << 20), 0);
        ::close(fd);
    }
    e2e::Child run(e2e::ChildSpec{{"decompress", "zarkfile=zeros", "zarkout=o", "show=error"},
                                  p.dir(),
                                  -1,
                                  p.path("zark.out"),
                                  p.path("zark.err"),
                                  e2e::preloaded("zkfault.so", {"ZK_FAULT_READ=/zeros", "ZK_FAULT_READ_AT=2"}),
                                  {},
                                  false});
    ASSERT_TRUE(run.started());
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << status << " " << err_of(p);
    EXPECT_NE(err_of(p).find(">>> Not a ZARKFILE, or its first record cannot be read\n"), std::string::npos)
        << err_of(p);
    EXPECT_FALSE(p.exists("o"));
}
