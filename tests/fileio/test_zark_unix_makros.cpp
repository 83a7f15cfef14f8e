// Data-file lookup under ZARK_PATH, /usr/bin and PWD.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "fio_test_util.h"

using namespace fiotest;

namespace {

// Creates every prefix that ends before a '/', then the whole path, ignoring mkdir failures such
// as an existing directory. For "/t/a/b" that is "/t", "/t/a", "/t/a/b"; starting at 1 skips the
// empty prefix before the leading slash.
void make_dirs(const std::string &path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
    }
}

// The mode is set only after the byte is written, so it does not depend on how write_file creates
// the file.
void make_file(const std::string &path, mode_t mode)
{
    make_dirs(path.substr(0, path.rfind('/')));
    write_file(path, bytes("x"));
    ::chmod(path.c_str(), mode);
}

bool system_install_present()
{
    // The lookup also searches /usr/bin, so an installed zark or ZARK could turn the expected 53
    // answers into finds; the tests skip instead.
    return ::access("/usr/bin/zark", X_OK) == 0 || ::access("/usr/bin/ZARK", X_OK) == 0;
}

// Sets or unsets (null) the two variables for one lookup.
struct Env {
    Env(const char *zark_path, const char *pwd)
    {
        set("ZARK_PATH", zark_path);
        set("PWD", pwd);
    }
    ~Env()
    {
        set("ZARK_PATH", saved_zark.empty() ? nullptr : saved_zark.c_str());
        set("PWD", saved_pwd.empty() ? nullptr : saved_pwd.c_str());
    }
    static void set(const char *name, const char *value)
    {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    }
    // Default member initialisers run before the constructor body, so these hold the values from
    // before the set calls. A variable that was set but empty is restored as unset.
    std::string saved_zark = std::getenv("ZARK_PATH") ? std::getenv("ZARK_PATH") : "";
    std::string saved_pwd = std::getenv("PWD") ? std::getenv("PWD") : "";
};

struct Lookup {
    int rc;
    std::string path;
    bool tail_zero;
};

// The area is one byte larger than FIO_RESULT_AREA and is filled with 0x55, so the last byte
// guards against writes past the area. On success every byte from the terminator to the end of the
// area must be zero. When nothing is found, the area must be left as filled.
Lookup lookup(char kind)
{
    char area[FIO_RESULT_AREA + 1];
    std::memset(area, 0x55, sizeof area);
    Lookup l;
    l.rc = get_filename(nullptr, area, kind);
    l.path = l.rc == 0 ? std::string(area) : std::string();
    l.tail_zero = true;
    if (l.rc == 0) {
        for (std::size_t i = l.path.size(); i < FIO_RESULT_AREA; ++i) l.tail_zero &= area[i] == 0;
    } else {
        // Untouched when not found.
        for (int i = 0; i < FIO_RESULT_AREA; ++i) l.tail_zero &= area[i] == 0x55;
    }
    // The guard byte must survive in both cases.
    EXPECT_EQ(area[FIO_RESULT_AREA], 0x55);
    return l;
}

}  // namespace

TEST(DataFileLookup, Places)
{
    if (system_install_present()) GTEST_SKIP() << "an installation in /usr/bin";
    TempDir dir;
    // The expected paths keep ".." unresolved: a's zark finds root/lib through a/../lib, and 53 is
    // the not-found answer. Kind 'm' picks zark_msg.dat, 'h' zark_hlp.dat and 'd' zark_def.dat.
    const std::string root = dir.path();
    // a: executable zark beside lib.  b: installation root with bin/zark.
    // c: only ZARK.  d: zark not executable, bin/ZARK executable.
    // e: executable but no data files in its lib.
    make_file(root + "/a/zark", 0700);
    make_file(root + "/lib/zark_msg.dat", 0600);
    make_file(root + "/lib/zark_hlp.dat", 0600);
    make_file(root + "/b/bin/zark", 0700);
    make_file(root + "/b/lib/zark_def.dat", 0600);
    make_file(root + "/c/ZARK", 0700);
    make_file(root + "/d/zark", 0600);
    make_file(root + "/d/bin/ZARK", 0700);
    make_file(root + "/d/lib/zark_msg.dat", 0600);
    make_file(root + "/e/zark", 0700);
    const std::string a = root + "/a", b = root + "/b", c = root + "/c", d = root + "/d",
                      e = root + "/e";
    struct Case {
        const char *name;
        const char *zark_path;
        const char *pwd;
        char kind;
        int rc;
        std::string path;
    } cases[] = {
        {"zark_path", a.c_str(), nullptr, 'm', 0, a + "/../lib/zark_msg.dat"},
        {"bin below zark_path", b.c_str(), nullptr, 'd', 0, b + "/bin/../lib/zark_def.dat"},
        {"upper case", c.c_str(), nullptr, 'm', 0, c + "/../lib/zark_msg.dat"},
        {"not executable", d.c_str(), nullptr, 'm', 0, d + "/bin/../lib/zark_msg.dat"},
        {"help file", a.c_str(), nullptr, 'h', 0, a + "/../lib/zark_hlp.dat"},
        {"unknown kind", a.c_str(), nullptr, 'x', 53, ""},
        {"no data file, then PWD", e.c_str(), b.c_str(), 'd', 0, b + "/bin/../lib/zark_def.dat"},
        {"nothing anywhere", root.c_str(), nullptr, 'm', 53, ""},
        {"both unset", nullptr, nullptr, 'm', 53, ""},
        {"empty ZARK_PATH is unset", "", a.c_str(), 'm', 0, a + "/../lib/zark_msg.dat"},
        {"empty PWD is unset", nullptr, "", 'm', 53, ""},
    };
    for (const auto &cs : cases) {
        // Each case gets its own Env, and the destructor at the end of the iteration restores both
        // variables before the next case.
        Env env(cs.zark_path, cs.pwd);
        const Lookup l = lookup(cs.kind);
        EXPECT_EQ(l.rc, cs.rc) << cs.name;
        EXPECT_EQ(l.path, cs.path) << cs.name;
        EXPECT_TRUE(l.tail_zero) << cs.name;
    }
    {
        // With only ZARK_PATH set to a, just the ZARK_PATH search answers 1; the PWD and /usr/bin
        // searches answer 0.
        Env env(a.c_str(), nullptr);
        char area[FIO_RESULT_AREA] = {};
        EXPECT_EQ(get_from_zark_path(area, 'm'), 1);
        EXPECT_EQ(get_from_work_dir(area, 'm'), 0);
        EXPECT_EQ(get_from_usr_path(area, 'm'), 0);
    }
}

// Paths that do not fit their areas are not found, never cut.
TEST(DataFileLookup, LongPathsCountAsNotFound)
{
    if (system_install_present()) GTEST_SKIP() << "an installation in /usr/bin";
    TempDir dir;
    // A real installation whose data path is 256 characters or more.
    std::string deep = dir.path();
    while (deep.size() < 250) deep += "/dddddddddddddddddddddddddddddd";
    make_file(deep + "/zark", 0700);
    make_file(deep + "/../lib/zark_msg.dat", 0600);
    // The data file exists and is readable, so the 53 below comes from the length and not from a
    // missing file.
    ASSERT_EQ(::access((deep + "/../lib/zark_msg.dat").c_str(), R_OK), 0);
    {
        Env env(deep.c_str(), nullptr);
        const Lookup l = lookup('m');
        EXPECT_EQ(l.rc, 53);
        EXPECT_TRUE(l.tail_zero);
    }
    // A value longer than the path area.
    const std::string huge = dir.path() + std::string(600, '/');
    // Both variables are 600 slashes past the directory, longer than the path area; env restores
    // them when the test ends.
    Env env(huge.c_str(), huge.c_str());
    EXPECT_EQ(lookup('d').rc, 53);
}
