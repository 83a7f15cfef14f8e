// cmake --install lays out an installation as the README says: the program
// in bin/, the data files and the deliverable objects in lib/, every C
// header of include/ in include/; the installed program finds its data
// files through ZARK_PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fio_test_util.h"
#include "zark_install.h"

namespace {

int shell(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool executable(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

}  // namespace

TEST(Install, BinLibAndIncludeHoldWhatAProgramNeeds)
{
    const char *cmake = std::getenv("ZARK_TEST_CMAKE");
    ASSERT_TRUE(cmake != nullptr && *cmake != '\0');
    const std::string build = ztest::build_install();
    const fiotest::TempDir prefix;
    ASSERT_EQ(shell("'" + std::string(cmake) + "' --install '" + build + "' --prefix '" + prefix.path() +
                    "' >/dev/null"),
              0);
    const std::string dir = prefix.path();

    EXPECT_TRUE(executable(dir + "/bin/zark"));
    for (const char *data : {"zark_msg.dat", "zark_def.dat"})
        EXPECT_TRUE(fiotest::read_file(dir + "/lib/" + data) == ztest::shipped(data)) << data;
    for (const char *object :
         {"zarklib_full.o", "zarklib_core.o", "zarkup_full.o", "zarkup_core.o", "usr_default.o", "exit_default.o"})
        EXPECT_TRUE(fiotest::read_file(dir + "/lib/" + object) == fiotest::read_file(build + "/" + object)) << object;

    // Every header of the source tree's include/, byte for byte.
    const std::filesystem::path include = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                                          "include";
    int headers = 0;
    for (const auto &e : std::filesystem::directory_iterator(include)) {
        if (e.path().extension() != ".h") continue;
        ++headers;
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(fiotest::read_file(dir + "/include/" + name) == fiotest::read_file(e.path().string())) << name;
    }
    EXPECT_GT(headers, 0);

    EXPECT_EQ(shell("ZARK_PATH='" + dir + "' '" + dir + "/bin/zark' -list=mode 2>/dev/null"), 0);
}
