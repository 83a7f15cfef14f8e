// The time zone after no memory, in a program that links the utility and
// calls zarkup twice, as a user program does: this test program runs itself
// again as a child (ZK_ZONE_CHILD set) with the allocation wrapper
// preloaded (tests/utility/shlib_zkmem.c) and a time zone that is not UTC,
// and fails each allocation of the child's first call in turn, the one
// where the C library loads the time zone among them. The C library does
// not load the zone again after such a failure: its later conversions are
// in UTC, with no word of it. The second call must date its title in the
// zone, or fail as the first did (-1, "Out of memory (-1)"); it dated it
// in UTC and ended with 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "fio_test_util.h"
#include "zark_child.h"
#include "zark_e2e.h"
#include "zark_install.h"
#include "zarkup.h"

namespace {

constexpr const char *kChild = "ZK_ZONE_CHILD";
constexpr const char *kChildDir = "ZK_ZONE_DIR";

// A zone that is never UTC: Berlin where the system has its file, else
// the same rule as a POSIX string, which needs no file.
std::string zone()
{
    return std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin") ? "Europe/Berlin"
                                                                         : "CET-1CEST,M3.5.0,M10.5.0/3";
}

// The child: at "begin" it ends at once (the allocations before its calls
// are counted), at "first" after the first call, at "both" after the
// second. It writes the code of each call, and the time before the
// second, into the file "codes" of its directory, and a line between the
// calls on standard error. Nothing but the calls allocates before the
// second one (the allocations failed are those of the first call).
int32_t call_zarkup(const char *dir, const char *zarkfile)
{
    static char params[4096];
    const int n = std::snprintf(params, sizeof params, "compress,zarkin=%s/in.txt,zarkfile=%s/%s,show=all", dir, dir,
                                zarkfile);
    const int32_t len = n;
    UtilityControl *work = nullptr;
    int32_t rc = -99;
    zarkup(&work, &rc, params, &len);
    return rc;
}

TEST(ZoneChild, TwoCallsOfZarkup)
{
    const char *mode = std::getenv(kChild);
    if (mode == nullptr) GTEST_SKIP() << "the child of TimeZone.AfterNoMemoryALaterCallDatesInTheZoneOrFails";
    if (std::strcmp(mode, "begin") == 0) std::exit(0);
    const char *dir = std::getenv(kChildDir);
    const int32_t first = call_zarkup(dir, "one.zrk");
    if (std::strcmp(mode, "first") == 0) std::exit(0);
    std::fputs("=== the second call\n", stderr);
    const long before = static_cast<long>(std::time(nullptr));
    const int32_t second = call_zarkup(dir, "two.zrk");
    char codes[4096];
    std::snprintf(codes, sizeof codes, "%s/codes", dir);
    if (FILE *f = std::fopen(codes, "w"); f != nullptr) {
        std::fprintf(f, "%d %d %ld\n", first, second, before);
        std::fclose(f);
    }
    std::exit(0);
}

struct Child {
    int status = -1;
    int32_t first = -99;   // the codes of the two calls
    int32_t second = -99;
    long before = 0;       // the time before the second call
    std::string err;       // standard error
    std::string trace;     // the stack of the failed allocation
};

class TimeZone : public ::testing::Test {
protected:
    // This program as the child, in mode, with the environment entries more
    // and the wrapper preloaded.
    Child run(const char *mode, std::vector<std::string> more)
    {
        std::filesystem::remove(path("codes"));
        std::filesystem::remove(path("trace"));
        std::filesystem::remove(path("one.zrk"));
        std::filesystem::remove(path("two.zrk"));
        more.push_back(std::string(kChild) + "=" + mode);
        more.push_back(std::string(kChildDir) + "=" + dir_.path());
        more.push_back("TZ=" + zone());
        more.push_back("ZK_MEM_TRACE=" + path("trace"));
        more = e2e::preloaded("zkmem.so", std::move(more));
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string &m : more) replaced = replaced || m.substr(0, m.find('=')) == name;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), more.begin(), more.end());
        std::vector<char *> envp;
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=ZoneChild.TwoCallsOfZarkup";
        char *argv[] = {self.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        Child c;
        const int spawned = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) return c;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        c.err = text("err");
        c.trace = text("trace");
        if (const std::string codes = text("codes"); !codes.empty())
            (void)std::sscanf(codes.c_str(), "%d %d %ld", &c.first, &c.second, &c.before);
        return c;
    }

    // The allocations the child counts in mode.
    long count(const char *mode)
    {
        const Child c = run(mode, {"ZK_MEM_COUNT=" + path("count")});
        EXPECT_EQ(c.status, 0) << c.err;
        return std::strtol(text("count").c_str(), nullptr, 10);
    }

    // The second call's title as seconds from UTC's midnight of its date
    // (timegm), less the time before the call, to the quarter hour: the
    // zone's offset from UTC; kNoTitle when the call showed none.
    static constexpr long kNoTitle = -999999;
    static long title_offset(const Child &c)
    {
        const std::size_t second = c.err.find("=== the second call\n");
        const std::size_t at = c.err.find("Run of ", second == std::string::npos ? 0 : second);
        if (second == std::string::npos || at == std::string::npos) return kNoTitle;
        std::tm t{};
        if (std::sscanf(c.err.c_str() + at, "Run of %d.%d.%d %d:%d:%d", &t.tm_mday, &t.tm_mon, &t.tm_year,
                        &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
            return kNoTitle;
        t.tm_mon -= 1;
        t.tm_year -= 1900;
        const long seconds = static_cast<long>(::timegm(&t)) - c.before;
        return (seconds + (seconds >= 0 ? 450 : -450)) / 900 * 900;
    }

    std::string path(const std::string &name) const { return dir_.path() + "/" + name; }
    std::string text(const std::string &name) const
    {
        if (!std::filesystem::exists(path(name))) return "";
        const fiotest::Bytes b = fiotest::read_file(path(name));
        return std::string(b.begin(), b.end());
    }

    ztest::Installation inst_;
    fiotest::TempDir dir_;
};

TEST_F(TimeZone, AfterNoMemoryALaterCallDatesInTheZoneOrFails)
{
    fiotest::write_file(path("in.txt"), e2e::text_lines(20, 3));
    const long begin = count("begin");
    const long first = count("first");
    if (first <= begin)
        GTEST_SKIP() << "this program defines malloc itself (its sanitizer runtime is linked into it): the "
                        "preloaded allocation wrapper sees no allocation to fail";
    // Without a fault both calls date their titles in the zone.
    const Child clean = run("both", {});
    ASSERT_EQ(clean.first, 0) << clean.err;
    ASSERT_EQ(clean.second, 0) << clean.err;
    const long offset = title_offset(clean);
    ASSERT_NE(offset, kNoTitle) << clean.err;
    ASSERT_NE(offset, 0) << zone() << " is dated as UTC without a fault";

    int zone_failed = 0;  // first calls that failed where the zone loads
    for (long n = begin + 1; n <= first; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of the first call's " + std::to_string(begin + 1) + " to " +
                     std::to_string(first));
        const Child c = run("both", {"ZK_MEM_FAIL=" + std::to_string(n)});
        ASSERT_EQ(c.status, 0) << c.err << c.trace;
        EXPECT_TRUE(c.first == 0 || c.first == -1) << c.first << c.err;
        const bool at_zone = c.trace.find("localtime") != std::string::npos ||
                             c.trace.find("tzset") != std::string::npos;
        if (c.first == -1 && at_zone) ++zone_failed;
        if (c.second == 0) {
            EXPECT_EQ(title_offset(c), offset) << "the second call dated in another zone\n" << c.err << c.trace;
        } else {
            EXPECT_EQ(c.second, -1) << c.err;
            EXPECT_NE(c.err.find(">>> Out of memory (-1)", c.err.find("=== the second call")), std::string::npos)
                << c.err;
        }
    }
    EXPECT_GT(zone_failed, 0) << "no allocation of the zone's load failed";
}

}  // namespace
