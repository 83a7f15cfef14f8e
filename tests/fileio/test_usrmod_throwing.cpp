// A user I/O module of the program that throws (std::bad_alloc, as a
// module that found no memory, or anything else) in one of its calls: the
// record file call that reached it answers -1, its no-memory code, and
// lets nothing out into a caller that may be C. The five functions below
// take the place of the default module.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "fio_test_util.h"
#include "usrmod.h"

using namespace fiotest;

namespace {

enum class Thrown { Nothing, NoMemory, Other };

// The module call that throws, by name, and what it throws.
std::string g_call;
Thrown g_thrown = Thrown::Nothing;
int g_open_files = 0;

void maybe_throw(const char *call)
{
    if (g_thrown == Thrown::Nothing || g_call != call) return;
    if (g_thrown == Thrown::NoMemory) throw std::bad_alloc();
    throw std::runtime_error("the module failed");
}

}  // namespace

extern "C" {

void usropn(void **slot, int32_t *rc, int32_t * /*openmode*/, char * /*filename*/, int32_t * /*organisation*/,
            int32_t * /*recformat*/, int32_t * /*recsize*/, int32_t * /*blksize*/, void * /*uio_parm3*/,
            int32_t * /*accessmode*/, DelimiterCode * /*delim*/, PadSpec * /*pad*/, void * /*uio_parm4*/,
            int32_t * /*uio_parm2*/, void * /*uio_parm1*/, int32_t * /*namelen*/, char * /*filename_again*/)
{
    maybe_throw("usropn");
    *slot = &g_open_files;
    ++g_open_files;
    *rc = 0;
}

void usrget(void ** /*slot*/, int32_t *rc, int32_t *reclen, void *buffer, int32_t * /*bufsize*/)
{
    maybe_throw("usrget");
    std::memcpy(buffer, "record", 6);
    *reclen = 6;
    *rc = 0;
}

void usrput(void ** /*slot*/, int32_t *rc, int32_t * /*reclen*/, void * /*record*/)
{
    maybe_throw("usrput");
    *rc = 0;
}

void usrpos(void ** /*slot*/, int32_t *rc, int32_t * /*position*/)
{
    maybe_throw("usrpos");
    *rc = 0;
}

void usrcls(void **slot, int32_t *rc)
{
    --g_open_files;
    *slot = nullptr;
    maybe_throw("usrcls");
    *rc = 0;
}

}  // extern "C"

namespace {

// Opens a file of the module for openmode; the answer of fiopen.
int32_t open_module(FioControl *&h, int32_t openmode)
{
    int32_t rc = -5, uio_parm2 = 0, namelen = 0, organisation = 0, recformat = 0, recsize = 100, blksize = 0,
            accessmode = 7, attrlen = 0;
    PadSpec pad{' ', 0};
    DelimiterCode delim = 0;
    uint8_t sysid[2] = {0, 0};
    int p1 = 0, p3 = 0, p4 = 0;
    char name[] = "module file";
    fiopen(&h, &rc, &openmode, &p1, &uio_parm2, &pad, "", &namelen, name, &organisation, &recformat, &recsize,
           &delim, &p3, &blksize, &p4, &accessmode, &attrlen, nullptr, sysid);
    return rc;
}

TEST(ThrowingUserModule, TheRecordFileCallAnswersMinusOne)
{
    struct Case {
        const char *call;   // the module call that throws
        int32_t openmode;
    };
    const Case cases[] = {{"usropn", 0}, {"usrget", 0}, {"usrput", 1}, {"usrpos", 0}, {"usrcls", 1}};
    for (const Thrown thrown : {Thrown::NoMemory, Thrown::Other}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.call) + (thrown == Thrown::NoMemory ? " bad_alloc" : " other"));
            g_call = c.call;
            g_thrown = thrown;
            FioControl *h = nullptr;
            int32_t rc = 0;
            EXPECT_NO_THROW(rc = open_module(h, c.openmode));
            if (g_call == "usropn") {
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(h, nullptr);
                continue;
            }
            ASSERT_EQ(rc, 0);
            uint8_t buf[128] = {};
            int32_t len = 6;
            int32_t size = sizeof buf;
            int32_t position = 1;
            int32_t answer = -99;
            EXPECT_NO_THROW({
                if (g_call == "usrget") fioget(&h, &answer, &len, buf, &size);
                if (g_call == "usrput") fioput(&h, &answer, &len, buf);
                if (g_call == "usrpos") fiopos(&h, &answer, &position);
                if (g_call == "usrcls") fiocls(&h, &answer);
            });
            EXPECT_EQ(answer, -1);
            // A close that threw still closed the handle, once.
            if (g_call == "usrcls") {
                EXPECT_EQ(h, nullptr);
            }
            g_thrown = Thrown::Nothing;
            if (h != nullptr) {
                int32_t crc = 0;
                fiocls(&h, &crc);
            }
            EXPECT_EQ(g_open_files, 0);
        }
    }
    g_thrown = Thrown::Nothing;
}

}  // namespace
