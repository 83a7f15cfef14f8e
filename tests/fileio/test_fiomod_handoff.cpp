// A write open into a file its caller made: while a WriteInto lives, the
// next write open of a named file writes into the descriptor handed over
// (the name is not opened); the open after it, and every open once the
// hand-over has ended, opens its name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fileio/fiomod_handoff.h"
#include "fio_test_util.h"

namespace {

using fiotest::Bytes;

bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Writes the records through a write open of the name (stream format).
void write_lines(const std::string &name, const std::vector<std::string> &lines)
{
    FioControl *h = nullptr;
    fiotest::OpenArgs a = fiotest::writer(name, 3);
    ASSERT_EQ(a.open(&h), 0);
    for (const std::string &l : lines) ASSERT_EQ(fiotest::put(&h, fiotest::bytes(l)), 0);
    ASSERT_EQ(fiotest::close(&h), 0);
}

TEST(FioHandoff, TheNextWriteOpenWritesIntoTheDescriptorHandedOver)
{
    fiotest::TempDir dir;
    const std::string made = dir.file("made");
    const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        const zark::fio::WriteInto into(fd);
        write_lines(dir.file("named"), {"first", "second"});
        // One open only: the next one opens its name.
        write_lines(dir.file("after"), {"third"});
    }
    EXPECT_TRUE(fiotest::read_file(made) == fiotest::bytes("first\nsecond\n"));
    EXPECT_FALSE(exists(dir.file("named")));
    EXPECT_TRUE(fiotest::read_file(dir.file("after")) == fiotest::bytes("third\n"));
    // The caller's descriptor stays open and its own.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
    ::close(fd);

    // An open refused before the file (fix without a record size) takes
    // nothing; once the hand-over has ended, the name is opened.
    const int fd2 = ::open(dir.file("made2").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd2, 0);
    {
        const zark::fio::WriteInto into(fd2);
        FioControl *h = nullptr;
        fiotest::OpenArgs a = fiotest::writer(dir.file("fix"), 1, 0);
        EXPECT_EQ(a.open(&h), 35);
        EXPECT_EQ(h, nullptr);
    }
    write_lines(dir.file("later"), {"fourth"});
    EXPECT_TRUE(fiotest::read_file(dir.file("later")) == fiotest::bytes("fourth\n"));
    EXPECT_TRUE(fiotest::read_file(dir.file("made2")).empty());
    EXPECT_FALSE(exists(dir.file("fix")));
    ::close(fd2);

    // A descriptor that is not open: the open fails with the system's code.
    {
        const zark::fio::WriteInto into(fd2);
        FioControl *h = nullptr;
        fiotest::OpenArgs a = fiotest::writer(dir.file("bad"), 3);
        EXPECT_EQ(a.open(&h), static_cast<int32_t>(zk_rc_system(EBADF)));
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_FALSE(exists(dir.file("bad")));
}

}  // namespace
