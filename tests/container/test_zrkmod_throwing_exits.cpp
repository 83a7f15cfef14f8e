// Code of the calling program that throws inside a call of the record
// interface: the container exits of this program throw std::bad_alloc
// (an exit that found no memory) or another exception at a chosen
// physical record. The call that was running answers -1, its no-memory
// code, instead of letting the exception out into a caller that may be C;
// the handle is then closed or discarded as after any failure (no leak,
// nothing read or written out of place).
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <stdexcept>
#include <string>

#include "zarkexit.h"
#include "zrk_test_util.h"

using namespace zrktest;

namespace {

enum class Thrown { Nothing, NoMemory, Other };

// The exception the exits throw at their call numbered at (counted from 1
// over both exits and every function: open, each physical record, close).
Thrown g_thrown = Thrown::Nothing;
int g_at = 0;
int g_seen = 0;

void maybe_throw(int32_t)
{
    if (++g_seen != g_at || g_thrown == Thrown::Nothing) return;
    if (g_thrown == Thrown::NoMemory) throw std::bad_alloc();
    throw std::runtime_error("an exit of the program failed");
}

void throw_at(Thrown thrown, int at)
{
    g_thrown = thrown;
    g_at = at;
    g_seen = 0;
}

}  // namespace

extern "C" void exk20(int32_t *function, int32_t *answer, uint8_t ** /*record*/, int32_t * /*length*/,
                      uint8_t * /*work*/)
{
    *answer = 0;
    maybe_throw(*function);
}

extern "C" void exd20(int32_t *function, int32_t *answer, uint8_t ** /*record*/, int32_t * /*length*/,
                      uint8_t * /*work*/)
{
    *answer = 0;
    maybe_throw(*function);
}

namespace {

// Writes a file of two members with small blocks (each block its own
// physical records); the first code that is not 0 (or 2, the end).
int32_t write_members(const std::string &path, const OpenArgs &args)
{
    Handle w;
    OpenArgs a = args;
    int32_t rc = w.open(path, a);
    for (int file = 0; file < 2 && rc == 0; ++file) {
        if ((rc = w.phd(FileHeader{}, 1)) != 0) break;
        if ((rc = w.puh(Bytes{})) != 0) break;
        std::mt19937 rng(static_cast<uint32_t>(file));
        for (int i = 0; i < 20 && rc == 0; ++i) {
            Bytes record(90);
            for (uint8_t &b : record) b = static_cast<uint8_t>(rng());
            rc = w.put(record);
        }
        if (rc == 0) rc = w.flu().rc;
    }
    if (rc == 0) rc = w.cls().rc;
    return rc;
}

// Reads the file through; the first code that is not 0, 2 or 6.
int32_t read_members(const std::string &path, const OpenArgs &args)
{
    Handle r;
    OpenArgs a = args;
    a.openmode = ZK_OPEN_READ;
    a.recsize = 0;
    int32_t rc = r.open(path, a);
    for (int k = 0; k < 100 && rc == 0; ++k) {
        FileHeader f;
        Bytes rec;
        rc = r.ghd(f);
        if (rc == 0) rc = r.get(rec);
        while (rc == 0) rc = r.get(rec);
        if (rc == ZK_RC_NEXT_MEMBER) rc = 0;
    }
    if (rc != ZK_RC_EOF) return rc;
    rc = r.flu().rc;
    return rc == 0 ? r.cls().rc : rc;
}

// Each call of an exit, at the open, a physical record or the close, of a
// write and of a read in turn throws (no memory, anything else): the call
// answers -1, nothing escapes it and nothing is left allocated.
TEST(ZrkThrowingExits, TheCallAnswersMinusOne)
{
    const TempDir dir;
    const std::string path = dir.path() + "/z.zrk";
    OpenArgs a;
    a.mode = ZK_METHOD_CX8;
    a.recsize = 256;
    a.maxrecords = 4;
    a.exk20 = "exk20";
    a.exd20 = "exd20";
    throw_at(Thrown::Nothing, 0);
    ASSERT_EQ(write_members(path, a), 0);
    const int written = g_seen;
    throw_at(Thrown::Nothing, 0);
    ASSERT_EQ(read_members(path, a), 0);
    const int read = g_seen;
    ASSERT_GT(written, 4);
    ASSERT_GT(read, 4);

    for (const Thrown thrown : {Thrown::NoMemory, Thrown::Other}) {
        for (const bool writing : {true, false}) {
            SCOPED_TRACE(std::string(writing ? "write" : "read") + (thrown == Thrown::NoMemory ? " bad_alloc" : " other"));
            for (int at = 1; at <= (writing ? written : read); ++at) {
                SCOPED_TRACE(at);
                const std::string file = writing ? dir.path() + "/w" + std::to_string(at) + ".zrk" : path;
                throw_at(thrown, at);
                int32_t rc = 0;
                EXPECT_NO_THROW(rc = writing ? write_members(file, a) : read_members(file, a));
                EXPECT_EQ(rc, ZK_RC_FAIL);
                EXPECT_GE(g_seen, at);
                throw_at(Thrown::Nothing, 0);
            }
        }
    }
}

}  // namespace
