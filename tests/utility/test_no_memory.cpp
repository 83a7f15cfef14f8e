// No memory inside a call of the library: the utility's C functions answer
// their no-memory code instead of letting std::bad_alloc (or anything else
// thrown below them) out. This program replaces the C++ allocation
// operators with ones that fail the n-th allocation once armed; zarkup
// itself is run with each of its allocations failing in turn, and the
// per-file routines, the file list and the message file calls are called
// on their own the same way.
#include <gtest/gtest.h>

#include <glob.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "msgmod.h"
#include "zark_e2e.h"
#include "zark_install.h"
#include "zarkup.h"
#include "utility/zkupmod_run.h"
#include "zkupmod.h"

namespace {

// The allocation operators' switch: armed, they count, and the one
// numbered fail_at (from 1) throws std::bad_alloc (nothrow forms: null).
std::atomic<bool> g_armed{false};
std::atomic<long> g_count{0};
std::atomic<long> g_fail_at{0};

bool failing()
{
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    const long n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    return n == g_fail_at.load(std::memory_order_relaxed);
}

void *allocate(std::size_t n)
{
    void *p = std::malloc(n != 0 ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void *allocate_aligned(std::size_t n, std::align_val_t a)
{
    const auto align = static_cast<std::size_t>(a);
    void *p = std::aligned_alloc(align, (n + align - 1) / align * align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// The memory of every allocation operator above goes back to malloc's
// free (kept out of line: the compiler would take the pairing for a
// mismatch).
[[gnu::noinline]] void release(void *p) noexcept { std::free(p); }

// Counts the allocations of f (armed), failing the one numbered fail_at.
template <class F>
long counted(long fail_at, F &&f)
{
    g_count = 0;
    g_fail_at = fail_at;
    g_armed = true;
    f();
    g_armed = false;
    return g_count;
}

}  // namespace

void *operator new(std::size_t n)
{
    if (failing()) throw std::bad_alloc();
    return allocate(n);
}

void *operator new[](std::size_t n)
{
    if (failing()) throw std::bad_alloc();
    return allocate(n);
}

void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    if (failing()) return nullptr;
    return std::malloc(n != 0 ? n : 1);
}

void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    if (failing()) return nullptr;
    return std::malloc(n != 0 ? n : 1);
}

void *operator new(std::size_t n, std::align_val_t a)
{
    if (failing()) throw std::bad_alloc();
    return allocate_aligned(n, a);
}

void *operator new[](std::size_t n, std::align_val_t a)
{
    if (failing()) throw std::bad_alloc();
    return allocate_aligned(n, a);
}

void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

using fiotest::Bytes;

// The names (and bytes) of the files in a directory.
std::vector<std::pair<std::string, Bytes>> files_in(const std::string &dir)
{
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        out.emplace_back(e.path().filename().string(), e.is_regular_file() ? fiotest::read_file(e.path()) : Bytes{});
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the ZARKFILE at path restores text.
bool restores(const std::string &path, const Bytes &text)
{
    const std::string back = path + ".back";
    const ztest::Outcome r = ztest::zarkup_run("decompress,zarkfile=" + path + ",zarkout=" + back + ",show=none");
    const bool same = r.rc == 0 && fiotest::read_file(back) == text;
    std::filesystem::remove(back);
    return same;
}

struct Call {
    int32_t rc = -99;
    bool threw = false;
    bool cell_empty = true;
};

// zarkup with params, the allocation fail_at failing.
Call zarkup_failing(const std::string &params, long fail_at, long *count = nullptr)
{
    Call c;
    (void)ztest::stderr_of([&] {
        UtilityControl *work = nullptr;
        const auto len = static_cast<int32_t>(params.size());
        const long n = counted(fail_at, [&] {
            try {
                zarkup(&work, &c.rc, params.data(), &len);
            } catch (...) {
                c.threw = true;
            }
        });
        c.cell_empty = work == nullptr;
        if (count != nullptr) *count = n;
    });
    return c;
}

// Every allocation of a compression and of a decompression fails in turn:
// zarkup answers -1 (or, where the failure is absorbed, 0 with the output
// whole), never throws, empties its work cell, and leaves the directory as
// it was.
TEST(NoMemoryInZarkup, EachAllocationOfARunAnswersMinusOne)
{
    const ztest::Installation inst;
    const fiotest::TempDir dir;
    const std::string in = dir.path() + "/in.txt";
    const std::string zrk = dir.path() + "/z.zrk";
    const std::string out = dir.path() + "/out.txt";
    const Bytes text = e2e::text_lines(30, 7);
    fiotest::write_file(in, text);
    ASSERT_EQ(ztest::zarkup_run("compress,zarkin=" + in + ",zarkfile=" + dir.path() + "/good.zrk,show=none").rc, 0);
    const Bytes good = fiotest::read_file(dir.path() + "/good.zrk");

    struct Run {
        const char *name;
        std::string params;
        std::string output;  // the file the run writes over
    };
    const Run runs[] = {
        {"compress", "compress,zarkin=" + in + ",zarkfile=" + zrk, zrk},
        {"decompress", "decompress,zarkfile=" + dir.path() + "/good.zrk,zarkout=" + out, out},
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.name);
        fiotest::write_file(r.output, fiotest::bytes("an earlier run's file\n"));
        long count = 0;
        const Call clean = zarkup_failing(r.params, 0, &count);
        ASSERT_EQ(clean.rc, 0);
        ASSERT_GT(count, 5);
        int stopped = 0;
        for (long n = 1; n <= count; ++n) {
            SCOPED_TRACE(n);
            fiotest::write_file(r.output, fiotest::bytes("an earlier run's file\n"));
            const auto before = files_in(dir.path());
            const Call c = zarkup_failing(r.params, n);
            EXPECT_FALSE(c.threw);
            EXPECT_TRUE(c.cell_empty);
            if (c.rc == 0) {
                // Absorbed: the run's output is whole.
                if (r.output == out) {
                    EXPECT_TRUE(fiotest::read_file(out) == text);
                }
                continue;
            }
            ++stopped;
            EXPECT_EQ(c.rc, -1);
            // The file as it was, or whole where the run had completed it
            // before the memory ran out (a display after its close).
            const auto after = files_in(dir.path());
            if (after != before) {
                EXPECT_EQ(after.size(), before.size());
                EXPECT_TRUE(r.output == out ? fiotest::read_file(out) == text : restores(zrk, text));
            }
        }
        EXPECT_GT(stopped, 0);
    }
    EXPECT_TRUE(fiotest::read_file(dir.path() + "/good.zrk") == good);
}

// The file loops and the displays report -1 in the status of the run's
// control block, and the file list answers -1, where an allocation below
// them fails; none of them throws (each is a boundary of its own, not
// only zarkup).
TEST(NoMemoryInZarkup, TheUtilitysCallsAnswerTheirNoMemoryCode)
{
    const ztest::Installation inst;
    const fiotest::TempDir dir;
    fiotest::write_file(dir.path() + "/a.txt", fiotest::bytes("a\n"));
    fiotest::write_file(dir.path() + "/b.txt", fiotest::bytes("b\n"));

    // A control block as a run has it before its file loop: the stored
    // defaults, messages on, the input list naming both files.
    UtilityControl *u = static_cast<UtilityControl *>(std::calloc(1, sizeof(UtilityControl)));
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(set_defaults(&u), 0);
    u->msg_mode = ZK_MSG_MODE_RUN;
    u->msg_max = ZK_MSG_HIGHEST;
    msgopn(&u->msg_slot, &u->status, &u->msg_mode, &u->msg_user, nullptr, &u->msg_max, &u->msg_min);
    ASSERT_EQ(u->status, 0);
    const std::string list = dir.path() + "/*.txt";
    const std::string zarkfile = dir.path() + "/z.zrk";
    ASSERT_EQ(zk_name_set(&u->zarkin_name, list.data(), static_cast<int32_t>(list.size())), 0);
    ASSERT_EQ(zk_name_set(&u->zarkfile_name, zarkfile.data(), static_cast<int32_t>(zarkfile.size())), 0);
    u->direction = 1;
    u->show = ZK_SHOW_ALL;

    using Step = void (*)(UtilityControl **);
    struct Named {
        const char *name;
        Step step;
    };
    const Named steps[] = {{"msg_komp_zarkfile", msg_komp_zarkfile}, {"komp_loop", komp_loop}};
    for (const Named &s : steps) {
        SCOPED_TRACE(s.name);
        int stopped = 0;
        for (long n = 1;; ++n) {
            u->status = 0;
            bool threw = false;
            long count = 0;
            (void)ztest::stderr_of([&] {
                count = counted(n, [&] {
                    try {
                        s.step(&u);
                    } catch (...) {
                        threw = true;
                    }
                });
            });
            // What a failed run closes and removes (zarkup's end).
            zark::run::abandon_files(*u);
            std::filesystem::remove(zarkfile);
            EXPECT_FALSE(threw) << n;
            if (count < n) break;  // no allocation left to fail
            EXPECT_TRUE(u->status == -1 || u->status == 0) << n << ": " << u->status;
            if (u->status == -1) ++stopped;
        }
        EXPECT_GT(stopped, 0);
    }
    int32_t rc = 0;
    msgcls(&u->msg_slot, &rc);
    std::free(u);

    // The file list of a pattern.
    const std::string pattern = dir.path() + "/*.txt";
    for (long n = 1;; ++n) {
        glob_t names{};
        int32_t answer = 0;
        bool threw = false;
        const long count = counted(n, [&] {
            try {
                answer = build_namelist(&names, pattern.c_str());
            } catch (...) {
                threw = true;
            }
        });
        if (names.gl_pathv != nullptr) globfree(&names);
        EXPECT_FALSE(threw) << n;
        if (count < n) break;
        EXPECT_EQ(answer, -1) << n;
    }
}

}  // namespace
